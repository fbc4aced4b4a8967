#pragma once
// Helpers of the window tests: a private home (configuration, data and runtime folders) and a
// program folder with language files written by the test.
#include "platform/Paths.h"
#include "shell/ui/UiInput.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <string>

namespace tavrel::uitest {

inline void WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

inline QByteArray ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A language folder resources/<id>/ with interface.lang, lang.name and a 16 x 16 lang.bmp.
inline void WriteLanguage(const QString& programFolder, const QString& id, const QString& name,
                          const QByteArray& interfaceLang) {
    const QString dir = programFolder + QStringLiteral("/resources/") + id;
    WriteText(dir + QStringLiteral("/interface.lang"), interfaceLang);
    WriteText(dir + QStringLiteral("/lang.name"),
              (name + QStringLiteral("\nA. Translator\n")).toUtf8());
    QImage bmp(16, 16, QImage::Format_RGB888);
    bmp.fill(Qt::red);
    bmp.save(dir + QStringLiteral("/lang.bmp"), "BMP");
}

// Points the XDG folders and the program folder into a fresh temporary folder.
class PrivateHome {
public:
    PrivateHome() {
        root = dir.path();
        qputenv("HOME", root.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit());
        programFolder = root + QStringLiteral("/program");
        QDir().mkpath(programFolder + QStringLiteral("/resources"));
        SetProgramFolder(programFolder.toStdString());
    }
    QString SettingsFile() const { return root + QStringLiteral("/config/tavrel/tavrel.ini"); }
    QString DefaultCatalogue() const {
        return root + QStringLiteral("/data/tavrel/tavrel_base/base.cdb");
    }

    QTemporaryDir dir;
    QString root;
    QString programFolder;
};

} // namespace tavrel::uitest
