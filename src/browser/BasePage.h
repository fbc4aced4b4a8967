#pragma once
// The "Base" page of the main window (tsBase): the tool bar of catalogue commands, the disc
// views on the left (nbDiscs: page 0 the category tree trDiscs, page 1 the flat list lvDiscs)
// and the disc pages on the right (pcData: "Disc Info", "Disc Content", "Category").
// The views and pages are filled by the browser; this class builds their frame.
#include "localisation/FormTranslation.h"

#include <QWidget>

class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavrel {

class BasePage : public QWidget {
    Q_OBJECT
public:
    explicit BasePage(QWidget* parent = nullptr);

    // The ten fixed categories, in their fixed order (a disc's category is the position).
    static const QStringList& CategoryCaptions();
    // The ten category nodes of trDiscs, created once.
    void CreateCategoryNodes();
    QTreeWidgetItem* CategoryNode(int category) const;

    // All children below are owned by this page through Qt's parent chain.
    QToolBar* tbBase = nullptr;
    QToolButton* tbtnNewBase = nullptr;
    QToolButton* tbtnOpen = nullptr;
    QToolButton* tbtnAddDisc = nullptr;
    QMenu* pmAddDisc = nullptr; // the drop-down of tbtnAddDisc
    QToolButton* tbtnDiscsView = nullptr;
    QMenu* pmDiscsView = nullptr;
    QToolButton* tbtnSettings = nullptr;
    QToolButton* tbtnExport = nullptr;
    QToolButton* tbtnExit = nullptr;

    TNotebook* nbDiscs = nullptr;
    QTreeWidget* trDiscs = nullptr;
    QTreeWidget* lvDiscs = nullptr;

    QTabWidget* pcData = nullptr;
    QWidget* tbDiscInfo = nullptr;
    QWidget* tsContent = nullptr;
    QWidget* tsCategory = nullptr;

private:
    QToolButton* AddToolButton(const char* name, const QString& caption, const QString& icon);
    std::vector<QTreeWidgetItem*> categoryNodes_; // Not owned (items of trDiscs).
};

} // namespace tavrel
