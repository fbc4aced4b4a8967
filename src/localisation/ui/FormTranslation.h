#pragma once
// Translation of windows from the loaded language file.
//
// Every window carries English texts as built; the walk replaces them with the entries of the
// window's section (its objectName, e.g. "frmMain") under keys made of a prefix, the widget's
// objectName and a suffix (".caption", ".hint", ".item<i>", ".Page<i>"). Frames translated on
// their own use the section of their class name (e.g. "TframeBottom").
//
// How the Windows component kinds map onto Qt:
//   action            QAction not placed in a menu (tool-bar commands)
//   menu item         QAction placed in a QMenu (its parent widget is a QMenu)
//   frame             TFrame (below)
//   tool bar          QToolBar (caption = windowTitle)
//   tool button       QToolButton (action fallback through defaultAction())
//   check box         QCheckBox
//   label             QLabel
//   button            QPushButton
//   group box         QGroupBox (caption = title)
//   notebook          TNotebook (below); its pages' names are the "pageName" property
//   list box          QListWidget
//   combo box         QComboBox
//   list view         QTreeWidget: column headers "<name>.column<i>", also where the control
//                     keeps its own texts (its rows)
//   page control      QTabWidget (page captions = tab texts)
//   tab sheet         a page of a QTabWidget
//   other control     any other QWidget: the hint step only
// A control whose tag has bit 7 keeps its own texts; the controls it merely contains are still
// walked, as they belong to the window (a frame's controls belong to the frame and are skipped
// with it). Hints are tool tips. Widgets without an objectName (and Qt's own "qt_" children) are
// not translated themselves, but their children are walked.
//
// A component's integer tag is the dynamic property "tag" (ComponentTag/SetComponentTag). The font
// character set of the language has no meaning for Unicode fonts: it is recorded as the dynamic
// property "charset" so that what the walk reached stays visible.
#include <QStackedWidget>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

namespace tavrel {

int ComponentTag(const QObject* component);
void SetComponentTag(QObject* component, int tag);

// A frame: a reusable group of controls with a section of its own in the language file. The
// section is the frame's class name (FrameClassName) when its tag is 63 or less; with a tag of 64
// to 127 its controls are translated inline with the prefix "<frame name>.".
class TFrame : public QWidget {
    Q_OBJECT
public:
    explicit TFrame(QWidget* parent = nullptr);
    virtual QString FrameClassName() const = 0;
};

// A notebook: pages shown one at a time, each with a name (the property "pageName").
class TNotebook : public QStackedWidget {
    Q_OBJECT
public:
    explicit TNotebook(QWidget* parent = nullptr);
    int AddPage(QWidget* page, const QString& pageName);
    QString PageName(int index) const;
    void SetPageName(int index, const QString& name);
};

// The section names of the walks running now, innermost last; empty between walks.
const std::vector<std::string>& SectionStack();

// The entry key of the section on top of the stack, decoded, when it exists and is not empty;
// else current.
QString TranslateText(const QString& current, const std::string& key);
void TranslateForm(QWidget* form, bool withCaption = true);
void TranslateFrame(TFrame* frame);
void TranslateComponent(QObject* component, const std::string& prefix);

// The windows of the program that exist now, in the order they were created, for the language
// Apply command. Windows register themselves when created.
void RegisterTranslatedWindow(QWidget* window);
// TranslateForm on every registered window that still exists.
void TranslateAllWindows();

} // namespace tavrel
