// The "Category" page: a category or sub-category with its totals, and the sub-categories.
#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserPictures.h"
#include "browser/BrowserRules.h"
#include "browser/ui/BrowserText.h"
#include "browser/ui/UserDialogs.h"
#include "catalogue/Base.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavrel {

// Creates the header (picture, name, totals, create button) and the sub-category list with its
// delete button, then wires the two buttons. ShowCategoryPage and the click handlers work on the
// widgets made here.
void BasePage::BuildCategoryPage() {
    auto* layout = new QVBoxLayout(tsCategory);
    auto* head = new QHBoxLayout;
    imCurCategory = new QLabel(tsCategory);
    imCurCategory->setObjectName(QStringLiteral("imCurCategory"));
    imCurCategory->setFixedSize(128, 131);
    imCurCategory->setAttribute(Qt::WA_TranslucentBackground);
    head->addWidget(imCurCategory);
    auto* texts = new QVBoxLayout;
    lblCurCategory = new QLabel(tsCategory);
    lblCurCategory->setObjectName(QStringLiteral("lblCurCategory"));
    SetComponentTag(lblCurCategory, 128);
    QFont f = lblCurCategory->font();
    f.setBold(true);
    f.setPixelSize(15);
    lblCurCategory->setFont(f);
    lblCat_Total = new QLabel(tsCategory);
    lblCat_Total->setObjectName(QStringLiteral("lblCat_Total"));
    SetComponentTag(lblCat_Total, 128);
    btnCat_CreateSub = new QPushButton(tr("Create category"), tsCategory);
    btnCat_CreateSub->setObjectName(QStringLiteral("btnCat_CreateSub"));
    texts->addWidget(lblCurCategory);
    texts->addWidget(lblCat_Total);
    texts->addWidget(btnCat_CreateSub, 0, Qt::AlignLeft);
    texts->addStretch(1);
    head->addLayout(texts, 1);
    layout->addLayout(head);

    GroupBox1 = new QGroupBox(tr("Categories"), tsCategory);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* group = new QHBoxLayout(GroupBox1);
    lbSubcat = new QListWidget(GroupBox1);
    lbSubcat->setObjectName(QStringLiteral("lbSubcat"));
    // The tag starts at 0, and ShowCategoryPage sets it to the shown category's number. The create
    // and delete handlers read its low byte as the category.
    SetComponentTag(lbSubcat, 0);
    btnDelSubCat = new QToolButton(GroupBox1);
    btnDelSubCat->setObjectName(QStringLiteral("btnDelSubCat"));
    btnDelSubCat->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    btnDelSubCat->setToolTip(tr("Delete the selected sub-category"));
    group->addWidget(lbSubcat, 1);
    group->addWidget(btnDelSubCat, 0, Qt::AlignTop);
    layout->addWidget(GroupBox1, 1);

    connect(btnCat_CreateSub, &QPushButton::clicked, this, [this] { btnCat_CreateSubClick(); });
    connect(btnDelSubCat, &QToolButton::clicked, this, [this] { btnDelSubCatClick(); });
}

void BasePage::ShowCategoryPage(QTreeWidgetItem* node) {
    if (!node)
        return;
    const bool isCategory = KindOf(node) == kCategoryNode;
    lblCurCategory->setText(node->text(0));
    // A sub-category node has no number of its own and gets large picture 11.
    const int category = isCategory ? node->data(0, Qt::UserRole + 1).toInt() : 11;
    imCurCategory->setPixmap(LargeCategoryPicture(category));
    std::int64_t bytes = 0;
    // Only disc children add to the byte total, while the count passed is every child. The bytes
    // are divided into gibibytes, so 3221225472 bytes give 3.0.
    for (int i = 0; i < node->childCount(); ++i)
        if (const TCDCDisc* d = DiscOf(node->child(i)); d && KindOf(node->child(i)) == kDiscNode)
            bytes += d->Size;
    lblCat_Total->setText(MsgFormat("cat_total", node->childCount(),
                                    static_cast<double>(bytes) / 1048576.0 / 1024.0));
    GroupBox1->setVisible(isCategory);
    btnCat_CreateSub->setVisible(isCategory);
    // A sub-category stops here and leaves the hidden list as it was.
    if (!isCategory)
        return;
    SetComponentTag(lbSubcat, category);
    lbSubcat->clear();
    if (TCDCBase* base = Catalogue())
        for (const std::string& name : GetCategoryNames(base->CategoriesFull, category))
            lbSubcat->addItem(ShowBytes(name));
}

void BasePage::btnCat_CreateSubClick() {
    const std::optional<QString> name =
        Dialogs().InputText(this, QString(), QStringLiteral("Category name:"));
    if (!name)
        return;
    const std::string stored = StoredText(*name);
    // The new name goes before the first row that sorts after it, ignoring case, or else at the
    // end; with rows Alpha and Gamma, beta goes to row 1. A name equal to an existing row,
    // ignoring case, only selects that row and creates nothing.
    int position = lbSubcat->count();
    for (int i = 0; i < lbSubcat->count(); ++i) {
        const std::string other = StoredText(lbSubcat->item(i)->text());
        const int c = CompareTextNoCase(stored, other);
        if (c == 0) {
            lbSubcat->setCurrentRow(i);
            return;
        }
        // The position check keeps the first greater row, not a later one.
        if (c < 0 && position == lbSubcat->count())
            position = i;
    }
    lbSubcat->insertItem(position, *name);
    // The catalogue is changed after the list, and only when one is open.
    if (TCDCBase* base = Catalogue())
        CreateSubCategory(*base, ComponentTag(lbSubcat) & 0xFF, stored);
}

void BasePage::btnDelSubCatClick() {
    // Acts only on a current item that is also selected. The list row is removed first, then the
    // catalogue entry.
    if (QListWidgetItem* item = lbSubcat->currentItem(); item && item->isSelected()) {
        const std::string name = StoredText(item->text());
        delete lbSubcat->takeItem(lbSubcat->row(item));
        if (TCDCBase* base = Catalogue())
            DeleteSubCategory(*base, ComponentTag(lbSubcat) & 0xFF, name);
    }
    // Refreshes even when nothing was deleted.
    RefreshAll();
}

} // namespace tavrel
