#pragma once
// The progress window shared by scanning, searching and recompressing: a bar, a percentage, an
// information line, a caption the running operation sets, and Cancel. Always on top, created
// once and kept for the program's life; the operations drive it (see the members).
//
// How an operation uses it: Cancelled = false; set the bar to 0 and lblProgress to empty; set
// ProgressCaptionPrefix and the caption; show() (not modal; the caller disables its own window);
// update lblInfo and call SetProgress between steps, letting events run
// (QCoreApplication::processEvents) and testing Cancelled; hide() at the end.
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavrel {

// The first part of the progress window's caption, set by the operation using the window.
extern QString ProgressCaptionPrefix;

class TfrmProgress : public QWidget {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    // Shows the window for the operation of owner's window: usable whoever opened it (a window
    // of its own, enabled while its owner is disabled, above the owner and any modal dialog
    // that asked for it), with owner's window as its transient parent.
    void ShowFor(QWidget* owner);

    // Bar := percent; lblProgress := "%3d %%" of percent.
    void SetProgress(int percent);
    // Cancel: Cancelled := true, hide.
    void btnCancelClick();
    // A close request: allowed when Cancelled already was true; Cancelled := true and the window
    // hides either way.
    bool FormCloseQuery();

    bool Cancelled = false;
    QLabel* lblWait = nullptr; // Not owned (children).
    QProgressBar* pbProgress = nullptr;
    QLabel* lblProgress = nullptr;
    QLabel* lblInfo = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool activateWhenExposed_ = false; // ShowFor before the window was on screen
};

} // namespace tavrel
