#pragma once
// The maximised description editor: a text field taken out of its window into a maximised window
// of its own with the menu mMenu_Edit ("Edit": Copy, Cut, Paste, Load from file..., Save to
// file..., Stop editing; "View": Font...). Escape or closing the window puts the field back in its
// place, with its former position and size.
#include <QDialog>
#include <QPlainTextEdit>

namespace tavrel {

// Runs the editor modally for memo; returns when it is closed.
void EditMemoMaximized(QPlainTextEdit* memo);
// The field being edited in the maximised editor, or none.
QPlainTextEdit* MaximizedMemo();
// The editor's window while it is open, or none.
QDialog* MaximizedEditorWindow();

} // namespace tavrel
