#pragma once
// What the window tests share: a private home for settings, data and the catalogue (set before
// the main window exists), a program folder without languages (messages show their keys unless a
// test loads a language file), and scripted answers for message boxes and file dialogs.
#include "platform/Paths.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Prompts.h"
#include "shell/ui/UiInput.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::uitest {

struct PrivateHome {
    QTemporaryDir dir;
    PrivateHome() {
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        QDir(dir.path()).mkpath(QStringLiteral("program"));
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (dir.path() + QStringLiteral("/run")).toUtf8());
        SetProgramFolder((dir.path() + QStringLiteral("/program")).toStdString());
    }
    // A fresh folder below the home, ending with "/".
    std::string Folder(const QString& name) const {
        QDir(dir.path()).mkpath(name);
        return (dir.path() + QLatin1Char('/') + name + QLatin1Char('/')).toStdString();
    }
};

// Answers the questions in order; a question without a scripted answer gets No (or OK).
struct PromptScript {
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<MessageRequest> asked;
    std::deque<QString> files;
    std::vector<FileRequest> fileRequests;

    PromptScript() {
        Prompts().Message = [this](const MessageRequest& r) {
            asked.push_back(r);
            if (!answers.empty()) {
                const auto a = answers.front();
                answers.pop_front();
                return a;
            }
            return (r.Buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
        };
        Prompts().FileName = [this](const FileRequest& r) {
            fileRequests.push_back(r);
            if (files.empty())
                return QString();
            const QString f = files.front();
            files.pop_front();
            return f;
        };
    }
    ~PromptScript() { Prompts() = PromptHooks(); }
    bool AskedText(const QString& text) const {
        for (const auto& r : asked)
            if (r.Text == text)
                return true;
        return false;
    }
};

inline std::unique_ptr<TfrmMain> MakeMainWindow() {
    StartOptions options;
    auto w = std::make_unique<TfrmMain>(options);
    w->CreateSharedWindows();
    return w;
}

inline bool Exists(const std::string& path) {
    return QFileInfo::exists(QString::fromStdString(path));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

} // namespace tavrel::uitest
