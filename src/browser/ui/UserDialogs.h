#pragma once
// The questions and notes the "Base" page puts to the user, as replaceable functions: the
// program shows real dialogs, tests answer without a window.
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tavrel {

struct UserDialogs {
    // A message box with these buttons; returns the button pressed.
    std::function<QMessageBox::StandardButton(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)>
        Question;
    // A plain information box.
    std::function<void(QWidget* parent, const QString& text)> Information;
    // An information box showing a picture beside the text (a file's thumbnail).
    std::function<void(QWidget* parent, const QString& text, const QPixmap& picture)>
        InformationWithPicture;
    // A one-line input box; none when the user cancels.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& prompt)>
        InputText;
    // A file chosen to open with this filter; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& filter)> OpenFile;
    // A file chosen to save with this filter and default suffix; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& filter, const QString& suffix)> SaveFile;
};

// The dialogs in use; starts with the real ones.
UserDialogs& Dialogs();
// Puts the real dialogs back.
void ResetDialogs();

} // namespace tavrel
