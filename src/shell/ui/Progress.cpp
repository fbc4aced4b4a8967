#include "shell/ui/Progress.h"

#include "localisation/ui/FormTranslation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace tavrel {

QString ProgressCaptionPrefix;

TfrmProgress::TfrmProgress(QWidget* parent)
    // A tool window: no task-bar entry of its own.
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(tr("Progress..."));
    auto* layout = new QVBoxLayout(this);
    QFont bold = font();
    bold.setBold(true);
    lblWait = new QLabel(tr("Please wait..."), this);
    lblWait->setObjectName(QStringLiteral("lblWait"));
    lblWait->setFont(bold);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setRange(0, 100);
    pbProgress->setTextVisible(false);
    lblProgress = new QLabel(QStringLiteral("0 %"), this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setFont(bold);
    SetComponentTag(lblProgress, 128);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lblInfo->setMinimumWidth(360);
    SetComponentTag(lblInfo, 128);
    btnCancel = new QPushButton(tr("Can&cel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setDefault(true);
    layout->addWidget(lblWait);
    layout->addWidget(pbProgress);
    layout->addWidget(lblProgress);
    layout->addWidget(lblInfo);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmProgress::btnCancelClick);

    TranslateForm(this, true);
    RegisterTranslatedWindow(this);
    Cancelled = false;
}

void TfrmProgress::ShowFor(QWidget* owner) {
    QWidget* top = owner ? owner->window() : nullptr;
    if (top == this)
        top = parentWidget();
    if (top && parentWidget() != top) {
        // Over the window that asked (a modal dialog blocks every window but its own).
        const bool visible = isVisible();
        if (visible)
            hide();
        setParent(top, windowFlags());
    }
    // Over a modal dialog (the settings) the window is modal too, so that the dialog does not
    // block its Cancel; otherwise it is not modal (the window that asked is disabled anyway).
    if (!isVisible())
        setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
    setEnabled(true);
    if (!isVisible()) {
        // Centred over the window that asked (or the screen when none did).
        adjustSize();
        const QRect over = top && top->isVisible() ? top->frameGeometry()
                           : screen()              ? screen()->availableGeometry()
                                                   : QRect();
        if (over.isValid())
            move(over.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    // Activated once on screen: asked for before, X asks for it when the window maps, which after
    // a short scan is after the window went again, and every later key would go to the hidden
    // window.
    activateWhenExposed_ = false;
    if (windowHandle() && windowHandle()->isExposed()) {
        activateWindow();
    } else if (windowHandle()) {
        activateWhenExposed_ = true;
        windowHandle()->installEventFilter(this);
    }
}

bool TfrmProgress::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && activateWhenExposed_ && watched == windowHandle() &&
        isVisible() && windowHandle()->isExposed()) {
        activateWhenExposed_ = false;
        activateWindow();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmProgress::hideEvent(QHideEvent* event) {
    activateWhenExposed_ = false;
    QWidget::hideEvent(event);
}

void TfrmProgress::SetProgress(int percent) {
    pbProgress->setValue(std::clamp(percent, 0, 100));
    lblProgress->setText(QStringLiteral("%1 %").arg(percent, 3));
}

void TfrmProgress::btnCancelClick() {
    Cancelled = true;
    hide();
}

bool TfrmProgress::FormCloseQuery() {
    const bool canClose = Cancelled;
    Cancelled = true;
    hide();
    return canClose;
}

void TfrmProgress::changeEvent(QEvent* event) {
    // An activation that comes after the window is gone (the window system acting late on a
    // request or a show): every later key would go to this hidden window. The window that asked
    // gets it back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isVisible()) {
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (owner && owner->isVisible())
            owner->activateWindow();
    }
    QWidget::changeEvent(event);
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
    // The window is kept for the program's life: either answer only hides it.
    FormCloseQuery();
    event->ignore();
}

void TfrmProgress::keyPressEvent(QKeyEvent* event) {
    // Escape is the cancel button's key.
    if (event->key() == Qt::Key_Escape) {
        btnCancelClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavrel
