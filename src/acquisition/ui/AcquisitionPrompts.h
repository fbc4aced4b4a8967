#pragma once
// The questions, notes, file choosers and modal showings of the add-disc path and the media
// types dialog, as replaceable functions: the program uses real dialogs, tests answer without a
// window. Everything runs on the user-interface thread.
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace tavrel {

struct AcquisitionPrompts {
    // A Yes/No warning box with "No" as the default button; true for "Yes".
    std::function<bool(QWidget* parent, const QString& caption, const QString& text)> AskYesNo;
    std::function<void(QWidget* parent, const QString& caption, const QString& text)> Warning;
    std::function<void(QWidget* parent, const QString& caption, const QString& text)> Information;
    // A file to open with this filter; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter)> OpenFile;
    // An existing folder; empty when cancelled.
    // start: the folder to open in; empty: the folder chosen last.
    std::function<QString(QWidget* parent, const QString& caption, const QString& start)> Folder;
    // Shows the dialog modally and returns its result (QDialog::Accepted or Rejected).
    std::function<int(QDialog& dialog)> ExecDialog;
    // Opens the tray of a drive after a scan (letter as chosen, 0: the current drive).
    std::function<void(char letter, char currentDrive)> Eject;
};

// The prompts in use; starts with the real ones.
AcquisitionPrompts& AddDiscPrompts();
// Puts the real ones back.
void ResetAddDiscPrompts();

} // namespace tavrel
