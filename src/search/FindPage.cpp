/*
 * Builds the Find Files page's frame: a named widget whose vertical layout holds only a stretch.
 */
#include "search/FindPage.h"

#include <QVBoxLayout>

namespace tavrel {

FindPage::FindPage(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tsFind"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
}

} // namespace tavrel
