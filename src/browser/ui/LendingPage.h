#pragma once
// The "Lended Discs" page of the main window (tsHolders): the button "Update lended discs list"
// over the list lvHolders of lent discs (disc, holder, return date, "expired" note). The list is
// a snapshot rebuilt at every refresh of the disc views and by the button; a rebuild that is not
// the button's reports overdue discs in a message box.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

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

    // The overdue notice ("lend_info") comes once the program is up (ShowOverdueNoticeNow at the
    // first activation), after Open (ForgetOverdue before the rebuild), and after a rebuild only
    // when the set of overdue discs has changed; never before the window or tray icon is up.
    void ShowOverdueNoticeNow();
    void ForgetOverdue() { overdue_.clear(); }

    // Today's date as a day count; replaceable for tests.
    std::function<double()> Today;

    QWidget* pnlHoldersTop = nullptr; // Not owned (children).
    QPushButton* btnUpdateHoldersList = nullptr;
    QTreeWidget* lvHolders = nullptr;

private:
    std::vector<std::shared_ptr<TCDCDisc>> rowDiscs_; // the discs the rows refer to
    // The overdue discs of the last rebuild, by address (kept alive, so no other disc can take
    // an address in the set).
    std::vector<std::shared_ptr<TCDCDisc>> overdue_;
    bool up_ = false; // the program is up: notices may be shown
};

} // namespace tavrel
