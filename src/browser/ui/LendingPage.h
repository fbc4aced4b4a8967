#pragma once
// The "Lended Discs" page of the main window (tsHolders): the button "Update lended discs list"
// over the list lvHolders of lent discs (disc, holder, return date, "expired" note). The list is
// a snapshot rebuilt at every refresh of the disc views and by the button; a rebuild that is not
// the button's reports overdue discs in a message box.
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QPushButton;
class QTreeWidget;

namespace tavrel {

class TCDCBase;
class TCDCDisc;

class LendingPage : public QWidget {
    Q_OBJECT
public:
    explicit LendingPage(QWidget* parent = nullptr);

    // Rebuilds the list from the open catalogue. sender: who asked (btnUpdateHoldersList, or the
    // main window for a refresh of the disc views).
    void btnUpdateHoldersListClick(QObject* sender);
    // The same from a given catalogue (the open one is frmMain->Catalogue()).
    void Rebuild(const TCDCBase& base, QObject* sender);
    // Goes to the disc of the selected row: the disc views select it and its "Disc Info" page
    // comes forward.
    void lvHoldersDblClick();
    // The disc of a row; nullptr outside the list.
    TCDCDisc* RowDisc(int row) const;

    // The overdue notice ("lend_info" and the overdue discs, each with its holder and due date)
    // comes once the program is up (ShowOverdueNoticeNow at the first activation, once a run),
    // after Open (ForgetOverdue before the rebuild), and after a rebuild only when a disc has
    // become overdue that was not before; never before the window or tray icon is up. A disc is
    // known by its number: an Apply or a rescan that replaces the disc object is no news.
    void ShowOverdueNoticeNow();
    void ForgetOverdue() { overdue_.clear(); }
    // The text of the notice for the last rebuild's overdue discs.
    QString OverdueNoticeText() const;

    // Today's date as a day count; replaceable for tests.
    std::function<double()> Today;

    QWidget* pnlHoldersTop = nullptr; // Not owned (children).
    QPushButton* btnUpdateHoldersList = nullptr;
    QTreeWidget* lvHolders = nullptr;
    QMenu* pmHolders = nullptr; // the list's pop-up menu

private:
    std::vector<std::shared_ptr<TCDCDisc>> rowDiscs_; // the discs the rows refer to
    // The numbers of the overdue discs of the last rebuild (sorted), and their lines in the
    // notice.
    std::vector<std::int32_t> overdue_;
    QStringList overdueLines_;
    bool up_ = false;          // the program is up: notices may be shown
    bool startNotice_ = false; // the notice of the start was given
};

} // namespace tavrel
