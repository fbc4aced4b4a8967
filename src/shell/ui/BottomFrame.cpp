/*
 * Builds the right-aligned OK/Cancel strip. A stretch pushes both buttons to the right edge, and
 * OK is the default button for Enter. Each button accepts or rejects the top-level window when
 * that window is a dialog.
 */
#include "shell/ui/BottomFrame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace tavrel {

TframeBottom::TframeBottom(QWidget* parent)
    : TFrame(parent) {
    setObjectName(QStringLiteral("frameBottom"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addStretch(1);
    btnOK = new QPushButton(tr("O&K"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(btnOK);
    layout->addWidget(btnCancel);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Outside a dialog the click does nothing here.
        if (auto* d = qobject_cast<QDialog*>(window()))
            d->accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (auto* d = qobject_cast<QDialog*>(window()))
            d->reject();
    });
}

} // namespace tavrel
