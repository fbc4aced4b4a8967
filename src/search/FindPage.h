#pragma once
// The "Find Files" page of the main window (tsFind). The search input and the result list are
// the search view's; this class builds the page's frame.
#include <QWidget>

namespace tavrel {

class FindPage : public QWidget {
    Q_OBJECT
public:
    explicit FindPage(QWidget* parent = nullptr);
};

} // namespace tavrel
