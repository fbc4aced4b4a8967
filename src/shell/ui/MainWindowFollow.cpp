// The main window follows what other programs change in the open catalogue.
#include "localisation/Language.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProgressDialog>

namespace tavrel {

namespace {

QString Text(const char* key, const char* english) {
    const std::string text = GetMsg(key);
    return text == key ? QString::fromUtf8(english) : QString::fromStdString(text);
}

} // namespace

void TfrmMain::WatchCatalogue() {
    if (!followTimer_) {
        followTimer_ = new QTimer(this);
        followTimer_->setInterval(2000);
        connect(followTimer_, &QTimer::timeout, this, &TfrmMain::FollowCatalogue);
        catalogueWatcher_ = new QFileSystemWatcher(this);
        // Notices come in bursts (a temporary file, then the rename): one look shortly after.
        auto soon = [this] {
            catalogueFolderChanged_ = true;
            QTimer::singleShot(300, this, &TfrmMain::FollowCatalogue);
        };
        connect(catalogueWatcher_, &QFileSystemWatcher::fileChanged, this, soon);
        connect(catalogueWatcher_, &QFileSystemWatcher::directoryChanged, this, soon);
        followTimer_->start();
    }
    TCDCBase* base = session_ ? session_->Catalogue() : nullptr;
    followed_ = base;
    if (!catalogueWatcher_->files().isEmpty())
        catalogueWatcher_->removePaths(catalogueWatcher_->files());
    if (!catalogueWatcher_->directories().isEmpty())
        catalogueWatcher_->removePaths(catalogueWatcher_->directories());
    if (!base || base->Filename.empty())
        return;
    // The views were built from the catalogue as it was read: whatever a refresh found since
    // is news to them.
    seenGeneration_ = 0;
    // The catalogue's paths are the user's file names, bytes on the file system.
    const QString file = QFile::decodeName(QByteArray::fromStdString(base->Filename));
    catalogueWatcher_->addPath(QFileInfo(file).absolutePath());
    if (QFileInfo::exists(file))
        catalogueWatcher_->addPath(file);
    // While another program holds the catalogue's lock the window stays live: a window with a
    // busy bar and Cancel says what is waited for; Cancel gives the change up (nothing is
    // written), the rest of the window takes no clicks meanwhile (the wait runs inside a change).
    base->LockOptions.Waiting = [this](bool waiting) {
        const QString text = waiting ? Text("base.waiting", "Waiting for another program to "
                                                            "finish changing the catalogue...")
                                     : QString();
        if (StatusPanel0)
            StatusPanel0->setText(text);
        if (waiting) {
            delete lockWait_;
            lockWait_ = new QProgressDialog(text, Text("base.waiting_cancel", "Cancel"), 0, 0,
                                            DialogOwner());
            lockWait_->setObjectName(QStringLiteral("dlgLockWait"));
            lockWait_->setWindowTitle(AppTitle());
            lockWait_->setWindowModality(Qt::ApplicationModal);
            lockWait_->setMinimumDuration(0);
            lockWait_->setAutoClose(false);
            lockWait_->setAutoReset(false);
            lockWait_->show();
            QApplication::setOverrideCursor(Qt::BusyCursor);
        } else if (lockWait_) {
            QApplication::restoreOverrideCursor();
            lockWait_->hide();
            lockWait_->deleteLater();
            lockWait_ = nullptr;
        }
        QApplication::processEvents();
    };
    base->LockOptions.KeepWaiting = [this] {
        QApplication::processEvents();
        if (Hooks.LockWaitLook)
            Hooks.LockWaitLook();
        return lockWait_ && !lockWait_->wasCanceled();
    };
    base->LockOptions.Warn = [](const std::string& text) { Log(text, 1, false); };
}

void TfrmMain::FollowCatalogue() {
    TCDCBase* base = session_ ? session_->Catalogue() : nullptr;
    if (base != followed_)
        WatchCatalogue(); // New or Open made another catalogue the open one
    if (!base || base->Filename.empty())
        return;
    // Never in the middle of an operation or a dialog: the next look comes soon enough.
    if (busy_ > 0 || QApplication::activeModalWidget() != nullptr)
        return;
    const bool look = catalogueFolderChanged_ || StampOf(base->Filename) != base->Stamp;
    catalogueFolderChanged_ = false;
    if (look) {
        try {
            base->Refresh();
        } catch (const std::exception& e) {
            Log(e.what(), 2, false);
            return;
        }
        // A replaced file is a new inode: watch it again.
        const QString file = QFile::decodeName(QByteArray::fromStdString(base->Filename));
        if (!catalogueWatcher_->files().contains(file) && QFileInfo::exists(file))
            catalogueWatcher_->addPath(file);
    }
    if (base->Generation == seenGeneration_)
        return;
    if (Hooks.HasUnappliedEdits && Hooks.HasUnappliedEdits())
        return;
    seenGeneration_ = base->Generation;
    Log(Text("base.changed", "The catalogue was changed by another program; the disc lists "
                             "follow it.")
            .toStdString(),
        0, false);
    TCDCDisc* shown = Hooks.CurrentDisc ? Hooks.CurrentDisc() : nullptr;
    const std::int32_t number = shown ? shown->Number : 0;
    const std::uint32_t check = shown ? shown->CheckValue : 0;
    BaseRefresh();
    if (shown && Hooks.GotoDisc)
        if (std::shared_ptr<TCDCDisc> again = base->FindDisc(number, check))
            Hooks.GotoDisc(again->Index);
    // The discs new to this program get their content loaded too.
    session_->StartLoader();
}

} // namespace tavrel
