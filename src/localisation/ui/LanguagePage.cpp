/*
 * Builds the language page and turns the user's choice into a call of OnApplyLanguage.
 * FillLanguageList fills lvLangs from ListLanguages and keeps each language's id as user-role data
 * in the first column. It marks the row of the language in use as current without selecting it.
 * The Apply button and a double-click on a row both go to btnApplyLangClick. That method passes
 * the selected row's id to the callback only when a row is selected and the callback is set.
 */
#include "localisation/ui/LanguagePage.h"

#include "localisation/ui/FormTranslation.h"
#include "localisation/Language.h"

#include <QBitmap>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavrel {

namespace {

constexpr int kIdRole = Qt::UserRole;

// A picture that cannot be loaded gives an empty icon, so the row shows no picture.
QIcon LanguagePicture(const std::string& bitmapPath) {
    QImage img(QString::fromStdString(bitmapPath));
    if (img.isNull())
        return {};
    QPixmap pm = QPixmap::fromImage(img);
    // Black pixels of a language picture are transparent.
    pm.setMask(pm.createMaskFromColor(Qt::black, Qt::MaskInColor));
    return QIcon(pm);
}

} // namespace

LanguagePage::LanguagePage(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tbsLang"));
    auto* layout = new QVBoxLayout(this);
    lbSelLang = new QLabel(tr("Select your language:"), this);
    lbSelLang->setObjectName(QStringLiteral("lbSelLang"));
    layout->addWidget(lbSelLang);
    lvLangs = new QTreeWidget(this);
    lvLangs->setObjectName(QStringLiteral("lvLangs"));
    // With tag 128 the language names and translators stay as listed when the window is
    // translated. The headers below still take the keys "lvLangs.column0" and "lvLangs.column1".
    SetComponentTag(lvLangs, 128);
    lvLangs->setRootIsDecorated(false);
    lvLangs->setHeaderLabels({tr("Language"), tr("Translator(s)")});
    lvLangs->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(lvLangs, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnApplyLang = new QPushButton(tr("Apply"), this);
    btnApplyLang->setObjectName(QStringLiteral("btnApplyLang"));
    row->addWidget(btnApplyLang);
    layout->addLayout(row);
    connect(btnApplyLang, &QPushButton::clicked, this, &LanguagePage::btnApplyLangClick);
    connect(lvLangs, &QTreeWidget::itemDoubleClicked, this, &LanguagePage::btnApplyLangClick);
}

void LanguagePage::FillLanguageList(const std::string& resourcesFolder) {
    lvLangs->clear();
    for (const LanguageInfo& lang : ListLanguages(resourcesFolder)) {
        auto* item = new QTreeWidgetItem(
            lvLangs, {QString::fromStdString(lang.name), QString::fromStdString(lang.translators)});
        item->setIcon(0, LanguagePicture(lang.bitmapPath));
        item->setData(0, kIdRole, QString::fromStdString(lang.id));
    }
    lvLangs->setCurrentItem(nullptr);
    // The language in use becomes the current item with NoUpdate. This places keyboard focus on it
    // without selecting it, so Apply does nothing until the user picks a row.
    lvLangs->clearSelection();
    // The keys start at the language in use (nothing selected: Apply waits for a choice).
    for (int i = 0; i < lvLangs->topLevelItemCount(); ++i)
        if (lvLangs->topLevelItem(i)->data(0, kIdRole).toString().toStdString() ==
            AppLanguage())
            lvLangs->setCurrentItem(lvLangs->topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
}

// Only the first selected row counts.
std::string LanguagePage::SelectedLanguageId() const {
    const auto selected = lvLangs->selectedItems();
    if (selected.isEmpty())
        return {};
    return selected.front()->data(0, kIdRole).toString().toStdString();
}

void LanguagePage::btnApplyLangClick() {
    const std::string id = SelectedLanguageId();
    if (id.empty())
        return;
    if (OnApplyLanguage)
        OnApplyLanguage(id);
}

} // namespace tavrel
