/*
 * Builds the empty frame of the page named tsHolders: a vertical layout holding only a stretch.
 */
#include "browser/LendingPage.h"

#include <QVBoxLayout>

namespace tavrel {

LendingPage::LendingPage(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tsHolders"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
}

} // namespace tavrel
