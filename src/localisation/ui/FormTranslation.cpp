/*
 * Translates a window's widget tree in place from the loaded language file. TranslateForm pushes
 * the window's section name on a shared stack and walks its children. TranslateComponent chooses
 * which text properties to set from the widget's class, and it recurses through WalkChildren.
 * TranslateText looks each key up in the innermost section and keeps the current text when there
 * is no entry. A frame with a tag of 63 or less opens its own section through TranslateFrame, so
 * lookups inside it resolve against that section until its scope ends. TranslateAllWindows walks
 * every window that RegisterTranslatedWindow recorded and that still exists.
 */
#include "localisation/ui/FormTranslation.h"

#include "localisation/Language.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace tavrel {

namespace {

// The top entry is the section TranslateText reads. Entries are pushed and popped only through
// SectionScope, so nested walks (a form, then a frame inside it) see the innermost section.
std::vector<std::string> sectionStack;
// QPointer turns a destroyed window into null, so later passes skip or prune it instead of
// touching freed memory.
std::vector<QPointer<QWidget>> translatedWindows;

// Tag bit 128: the component keeps its own texts. LanguagePage sets it on lvLangs so the language
// rows stay as listed, while the column headers are still translated.
constexpr int kNoTranslation = 0x80;
// Tag bit 64 keeps a combo box's items as they are. On a frame, a tag from 64 to 127 instead means
// its controls are translated inline.
constexpr int kKeepComboItems = 0x40;

// The destructor pops even while an exception unwinds, for example one that TranslateFrame catches
// per child, so the stack stays balanced.
struct SectionScope {
    explicit SectionScope(std::string name) { sectionStack.push_back(std::move(name)); }
    ~SectionScope() { sectionStack.pop_back(); }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;
};

std::string NameOf(const QObject* o) {
    return o->objectName().toStdString();
}

// Qt's own helper children ("qt_tabwidget_stackedwidget", ...) and unnamed widgets have no keys.
bool HasKeys(const QObject* o) {
    const QString n = o->objectName();
    return !n.isEmpty() && !n.startsWith(QLatin1String("qt_"));
}

void SetCharset(QObject* o) {
    o->setProperty("charset", int(LanguageCharset()));
}

// A widget with no "showHint" property has its hint translated. Only an explicit false value skips
// it.
bool HintShown(const QObject* o) {
    const QVariant v = o->property("showHint");
    return !v.isValid() || v.toBool();
}

// The key is the prefix, the name, then ".hint". For example, prefix "" and widget "btnOk" give
// "btnOk.hint".
void HintStep(QWidget* w, const std::string& prefix) {
    if (HasKeys(w) && HintShown(w))
        w->setToolTip(TranslateText(w->toolTip(), prefix + NameOf(w) + ".hint"));
}

void WalkChildren(QObject* parent, const std::string& prefix) {
    // Counted before the loop: translating does not add children, but a handler might.
    const QObjectList children = parent->children();
    for (QObject* child : children) {
        auto* w = qobject_cast<QWidget*>(child);
        // Other windows (dialogs parented to this one) translate themselves; menus belong here.
        if (w && w->isWindow() && !qobject_cast<QMenu*>(w))
            continue;
        // The prefix is passed on unchanged, so nested controls use flat keys unless a frame or
        // notebook page adds one.
        TranslateComponent(child, prefix);
    }
}

// Menu items and tool-bar commands share the ".caption"/".hint" keys. When no hint comes out, a
// command outside every menu falls back to its caption as its tool tip.
void TranslateAction(QAction* a, const std::string& prefix) {
    if (a->isSeparator() || !HasKeys(a))
        return;
    const std::string key = prefix + NameOf(a);
    bool inMenu = false;
    for (QObject* o : a->associatedObjects())
        inMenu = inMenu || qobject_cast<QMenu*>(o) != nullptr;
    a->setText(TranslateText(a->text(), key + ".caption"));
    a->setToolTip(TranslateText(a->toolTip(), key + ".hint"));
    if (!inMenu && a->toolTip().isEmpty())
        a->setToolTip(a->text());
}

// Items take the keys "<name>.item0", "<name>.item1", and so on. The current index is read before
// the texts change and set again afterwards.
template <typename List>
void TranslateItems(List* list, const std::string& key, int count) {
    const int selected = list->currentIndex();
    for (int i = 0; i < count; ++i)
        list->setItemText(i, TranslateText(list->itemText(i), key + ".item" + std::to_string(i)));
    list->setCurrentIndex(selected);
}

} // namespace

// A missing "tag" property converts to 0, so components that were never tagged count as tag 0.
int ComponentTag(const QObject* component) {
    return component->property("tag").toInt();
}
void SetComponentTag(QObject* component, int tag) {
    component->setProperty("tag", tag);
}

TFrame::TFrame(QWidget* parent)
    : QWidget(parent) {}

TNotebook::TNotebook(QWidget* parent)
    : QStackedWidget(parent) {}

// The name is stored on the page widget itself, so it moves with the page. The returned value is
// the index from addWidget.
int TNotebook::AddPage(QWidget* page, const QString& pageName) {
    page->setProperty("pageName", pageName);
    return addWidget(page);
}

// An index outside the pages gives a null widget and so an empty name.
QString TNotebook::PageName(int index) const {
    const QWidget* p = widget(index);
    return p ? p->property("pageName").toString() : QString();
}

void TNotebook::SetPageName(int index, const QString& name) {
    if (QWidget* p = widget(index))
        p->setProperty("pageName", name);
}

const std::vector<std::string>& SectionStack() {
    return sectionStack;
}

// Between walks the stack is empty and the text comes back unchanged. Inside a walk, a key with no
// entry in the top section also keeps the current text.
QString TranslateText(const QString& current, const std::string& key) {
    if (sectionStack.empty())
        return current;
    const auto value = LanguageText(sectionStack.back(), key);
    if (!value)
        return current;
    return QString::fromStdString(*value);
}

// Nothing changes when no language is loaded or the form has tag bit 128. The form's own keys,
// "caption" and "hint", carry no prefix.
void TranslateForm(QWidget* form, bool withCaption) {
    if (!LanguageLoaded() || (ComponentTag(form) & kNoTranslation))
        return;
    SectionScope scope(NameOf(form));
    if (withCaption)
        form->setWindowTitle(TranslateText(form->windowTitle(), "caption"));
    form->setToolTip(TranslateText(form->toolTip(), "hint"));
    SetCharset(form);
    WalkChildren(form, "");
}

// Unlike TranslateForm, this does not check LanguageLoaded itself. It is reached from
// TranslateComponent during a form walk.
void TranslateFrame(TFrame* frame) {
    SectionScope scope(frame->FrameClassName().toStdString());
    frame->setToolTip(TranslateText(frame->toolTip(), "hint"));
    SetCharset(frame);
    const QObjectList children = frame->children();
    for (QObject* child : children) {
        try {
            TranslateComponent(child, "");
        } catch (const std::exception&) {
            // One control that cannot be translated does not stop the rest of the frame.
        }
    }
}

// Order matters here. Tree headers come before the tag check, so a list tagged 128 still gets its
// headers. QAction is tested before the QWidget cast because it is not a widget. Frames are tested
// before the generic widget case.
void TranslateComponent(QObject* component, const std::string& prefix) {
    const int tag = ComponentTag(component);
    // A list's column headers are the window's texts, even where its rows are its own.
    if (auto* tree = qobject_cast<QTreeWidget*>(component); tree && HasKeys(tree)) {
        QTreeWidgetItem* header = tree->headerItem();
        const std::string key = prefix + NameOf(tree) + ".column";
        for (int i = 0; i < tree->columnCount(); ++i)
            header->setText(i, TranslateText(header->text(i), key + std::to_string(i)));
    }
    if (tag & kNoTranslation) {
        // The control keeps its texts. What it merely contains belongs to the window and is
        // walked; a frame owns its controls, so they stay as they are too.
        if (!qobject_cast<TFrame*>(component))
            WalkChildren(component, prefix);
        return;
    }
    const std::string key = prefix + NameOf(component);
    const bool keys = HasKeys(component);

    if (auto* a = qobject_cast<QAction*>(component)) {
        TranslateAction(a, prefix);
        return;
    }
    if (auto* frame = qobject_cast<TFrame*>(component)) {
        // With tag 0 the frame looks its keys up in its class-name section, for example
        // "TframeBottom". With tag 64 its controls use the window's section under "<frame name>."
        // keys.
        if (tag <= 63)
            TranslateFrame(frame);
        else
            WalkChildren(frame, key + ".");
        return;
    }
    auto* w = qobject_cast<QWidget*>(component);
    if (!w) {
        WalkChildren(component, prefix); // timers, action groups: only what they hold
        return;
    }
    if (auto* tb = qobject_cast<QToolBar*>(w)) {
        SetCharset(tb);
        if (keys)
            tb->setWindowTitle(TranslateText(tb->windowTitle(), key + ".caption"));
        HintStep(tb, prefix);
        WalkChildren(tb, prefix);
        return;
    }
    // A named tool button falls back to its default action's text and tool tip when translation
    // leaves them empty. Its children are not walked.
    if (auto* b = qobject_cast<QToolButton*>(w)) {
        if (!keys)
            return;
        QAction* act = b->defaultAction();
        b->setText(TranslateText(b->text(), key + ".caption"));
        if (act && b->text().isEmpty())
            b->setText(act->text());
        b->setToolTip(TranslateText(b->toolTip(), key + ".hint"));
        if (act && b->toolTip().isEmpty())
            b->setToolTip(act->toolTip());
        return;
    }
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        SetCharset(c);
        if (keys)
            c->setText(TranslateText(c->text(), key + ".caption"));
        HintStep(c, prefix);
        return;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        SetCharset(l);
        // Any nonzero tag, not only bit 128, keeps a label's text and hint, though its charset is
        // still recorded.
        if (tag > 0)
            return;
        if (keys)
            l->setText(TranslateText(l->text(), key + ".caption"));
        HintStep(l, prefix);
        return;
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        SetCharset(b);
        if (keys)
            b->setText(TranslateText(b->text(), key + ".caption"));
        HintStep(b, prefix);
        return;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        if (keys)
            g->setTitle(TranslateText(g->title(), key + ".caption"));
        HintStep(g, prefix);
        WalkChildren(g, prefix);
        return;
    }
    // Pages are walked with the window's prefix, and each page's hint key gets the notebook's name
    // as prefix, for example "nb.pg.hint". Page names use "<name>.Page<i>" and are skipped when
    // the notebook has any nonzero tag.
    if (auto* nb = qobject_cast<TNotebook*>(w)) {
        SetCharset(nb);
        const int count = nb->count();
        for (int i = 0; i < count; ++i) {
            QWidget* page = nb->widget(i);
            if (ComponentTag(page) & kNoTranslation)
                continue;
            HintStep(page, key + ".");
            WalkChildren(page, prefix);
        }
        if (tag > 0)
            return;
        for (int i = 0; i < count; ++i)
            nb->SetPageName(i, TranslateText(nb->PageName(i), key + ".Page" + std::to_string(i)));
        HintStep(nb, prefix);
        return;
    }
    // Rows use "<name>.item<i>". The current row is read first and set again after the texts
    // change.
    if (auto* lb = qobject_cast<QListWidget*>(w)) {
        SetCharset(lb);
        if (keys) {
            const int selected = lb->currentRow();
            const int count = lb->count();
            for (int i = 0; i < count; ++i) {
                QListWidgetItem* item = lb->item(i);
                item->setText(TranslateText(item->text(), key + ".item" + std::to_string(i)));
            }
            lb->setCurrentRow(selected);
        }
        HintStep(lb, prefix);
        return;
    }
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        SetCharset(cb);
        if (keys && !(tag & kKeepComboItems))
            TranslateItems(cb, key, cb->count());
        HintStep(cb, prefix);
        return;
    }
    // Tab texts are translated only when the tab widget is named, but its sheets are walked either
    // way. A sheet tagged 128 is skipped entirely, including its hint.
    if (auto* pc = qobject_cast<QTabWidget*>(w)) {
        SetCharset(pc);
        const int count = pc->count();
        if (keys) {
            for (int i = 0; i < count; ++i)
                pc->setTabText(i, TranslateText(pc->tabText(i), key + ".item" + std::to_string(i)));
        }
        HintStep(pc, prefix);
        for (int i = 0; i < count; ++i) {
            QWidget* sheet = pc->widget(i);
            if (ComponentTag(sheet) & kNoTranslation)
                continue;
            SetCharset(sheet);
            HintStep(sheet, prefix);
            WalkChildren(sheet, prefix);
        }
        return;
    }
    // Any other widget gets only its hint, and its children are walked with the same prefix.
    HintStep(w, prefix);
    WalkChildren(w, prefix);
}

// Windows that have been destroyed are removed before the new one is appended, so the list does
// not keep growing with null entries.
void RegisterTranslatedWindow(QWidget* window) {
    std::erase_if(translatedWindows, [](const QPointer<QWidget>& p) { return p.isNull(); });
    translatedWindows.emplace_back(window);
}

void TranslateAllWindows() {
    // The loop runs over a copy, so a window registered during a walk does not disturb the
    // iteration.
    const auto windows = translatedWindows;
    for (const auto& w : windows)
        if (w)
            TranslateForm(w, true);
}

} // namespace tavrel
