#pragma once
// The "Lended Discs" page of the main window (tsHolders). Its list of lent discs is filled by the
// lending view; this class builds the page's frame.
#include <QWidget>

namespace tavrel {

class LendingPage : public QWidget {
    Q_OBJECT
public:
    explicit LendingPage(QWidget* parent = nullptr);
};

} // namespace tavrel
