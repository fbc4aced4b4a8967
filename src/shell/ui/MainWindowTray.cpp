// The notification-area icon: its menu, show and hide, balloons and the disc-arrival poll.
#include "acquisition/TrayControl.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "localisation/Format.h"
#include "localisation/Language.h"
#include "platform/DriveTable.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Pictures.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <cctype>

namespace tavrel {

namespace {

// Sets up the notification-area icon and the timers behind it, and reacts to what happens on it.
// Two timers drive the icon. One acts on a single click 100 ms later, either showing or minimising
// the window. The other polls the optical drives every 5 seconds and shows a balloon when a disc's
// serial changes. Balloons fall back to the status panel when the icon is not shown. The drive
// entries of the tray menu are rebuilt on each call and placed before a kept separator. Drive and
// path hand-overs bring the window forward and then run their work through RunHandOverWhenFree.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Creates the members that the other methods use without checking: tmrShowHide, Timer1, pmTray,
// traySep1 and TrayIcon. It has to run before any of them. Timer1 is only created here;
// Timer1Timer restarts it after each pass.
void TfrmMain::BuildTray() {
    tmrShowHide = new QTimer(this);
    tmrShowHide->setObjectName(QStringLiteral("tmrShowHide"));
    tmrShowHide->setSingleShot(true);
    tmrShowHide->setInterval(100);
    connect(tmrShowHide, &QTimer::timeout, this, &TfrmMain::tmrShowHideTimer);
    handOverRetry_ = new QTimer(this);
    handOverRetry_->setObjectName(QStringLiteral("tmrHandOver"));
    handOverRetry_->setSingleShot(true);
    handOverRetry_->setInterval(300);
    connect(handOverRetry_, &QTimer::timeout, this, &TfrmMain::RunPendingHandOver);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);
    connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);

    pmTray = new QMenu(this);
    pmTray->setObjectName(QStringLiteral("pmTray"));
    // Each entry is owned by the window and appended in call order, so the order of the calls
    // below is the order of the menu.
    auto item = [this](const char* name, const QString& caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        pmTray->addAction(a);
        return a;
    };
    auto separator = [this](const char* name) {
        QAction* a = pmTray->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QAction* show1 = item("Show1", tr("Show"));
    pmTray->setDefaultAction(show1);
    connect(show1, &QAction::triggered, this, &TfrmMain::Show1Click);
    separator("mi_tray_sep0");
    connect(item("Find2", tr("Find File...")), &QAction::triggered, this, &TfrmMain::tbtnFindClick);
    connect(item("Addnewdisc1", tr("Scan New Disc...")), &QAction::triggered, this, [this] {
        if (TMenuItem* add = MenuItem(QStringLiteral("AddnewCD1")))
            add->Click();
    });
    connect(item("miTrayLog", tr("Log")), &QAction::triggered, this, [this] {
        Show1Click();
        SelectPage(4);
    });
    // Kept so SetUpDriveItems can insert the drive entries before it, between "Log" and "Exit".
    traySep1 = separator("mi_tray_sep1");
    miExit = item("miExit", tr("E&xit"));
    connect(miExit, &QAction::triggered, this, &TfrmMain::ExitClick);

    TrayIcon = new QSystemTrayIcon(AppIcon(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setContextMenu(pmTray);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &TfrmMain::TrayIconActivated);
}

void TfrmMain::SetTrayTip(const QString& text) {
    // The tip is cut to 127 characters.
    TrayIcon->setToolTip(text.left(127));
}

void TfrmMain::ShowBalloon(int kind, const QString& text, const QString& title) {
    // The kind indexes the icons table below; kinds outside 0..2 leave the stored kind unchanged,
    // so the index stays what it was.
    if (kind >= 0 && kind <= 2)
        lastBalloon_.Kind = kind; // any other kind keeps the previous one
    // Text is cut to 255 characters and the title to 63.
    lastBalloon_.Text = text.left(255);
    lastBalloon_.Title = title.left(63);
    ++balloonCount_;
    static const QSystemTrayIcon::MessageIcon icons[] = {
        QSystemTrayIcon::Information, QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
    // Shown at least 5 seconds (notification servers may keep it longer).
    if (HasTray() && TrayIcon->isVisible())
        TrayIcon->showMessage(lastBalloon_.Title, lastBalloon_.Text, icons[lastBalloon_.Kind],
                              5000);
    else if (StatusPanel0)
        StatusPanel0->setText(
            (lastBalloon_.Title.isEmpty() ? QString() : lastBalloon_.Title + QStringLiteral(": ")) +
            lastBalloon_.Text.section(QLatin1Char('\n'), 0, 0));
}

void TfrmMain::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // Clicks are ignored until the first activation has been handled.
    if (FirstActivationPending)
        return;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // The choice is fixed at click time: 1 (minimised or hidden) shows the window, 0 minimises
        // it when the timer fires 100 ms later.
        tmrShowHide->setProperty("tag", (isMinimized() || !isVisible()) ? 1 : 0);
        tmrShowHide->start();
        break;
    case QSystemTrayIcon::DoubleClick:
        tbtnFindClick();
        break;
    default:
        break; // the context menu opens by itself
    }
}

void TfrmMain::tmrShowHideTimer() {
    tmrShowHide->stop();
    if (tmrShowHide->property("tag").toInt() != 0)
        Show1Click();
    else
        ApplicationEventsMinimize();
}

void TfrmMain::Show1Click() {
    // Clearing the minimised flag before showNormal() lets a hidden, minimised window come back at
    // its normal size.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    showNormal();
    raise();
    activateWindow();
}

void TfrmMain::ApplicationEventsMinimize() {
    // Without a notification area the minimised window stays in the task bar.
    if (!HasTray())
        return;
    // No taskbar button while minimised: only the icon stays.
    hide();
    if (!DisableNotifyInTray)
        ShowBalloon(0, Q(GetMsg("dc.min")), AppTitle());
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The hide waits for the next event-loop turn and checks the state again, because the state
    // can change before then. Nothing is hidden while the program is exiting.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible() && !Exiting)
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && isVisible())
                ApplicationEventsMinimize();
        });
}

void TfrmMain::SetUpDriveItems() {
    // The previous drive entries are taken out of the menu and deleted later, so each call starts
    // from an empty set.
    for (QAction* a : driveItems_) {
        pmTray->removeAction(a);
        a->deleteLater();
    }
    driveItems_.clear();
    const DriveMenuSetup setup = SetUpDriveMenu(CurrentDrives(), CurrentDrive);
    // SetUpDriveMenu may choose a different current drive, and that choice is stored back.
    CurrentDrive = setup.CurrentDrive;
    for (const DriveMenuItem& d : setup.Items) {
        QAction* a = nullptr;
        // An item with no action becomes a separator.
        if (d.action == DriveMenuItem::Action::None) {
            a = new QAction(pmTray);
            a->setSeparator(true);
        } else {
            QString caption;
            // If formatting with the drive text fails, the caption falls back to the unformatted
            // message.
            try {
                caption = Q(GetMsgFormat(d.messageKey, d.driveText));
            } catch (const std::exception&) {
                caption = Q(GetMsg(d.messageKey));
            }
            a = new QAction(caption, pmTray);
            // For example, drive tag 'd' with Eject gives the name "miDrive_d_eject".
            a->setObjectName(
                QStringLiteral("miDrive_%1_%2")
                    .arg(QChar(d.tag))
                    .arg(d.action == DriveMenuItem::Action::Eject ? "eject" : "inject"));
            a->setEnabled(d.enabled);
            // The letter and direction are copied into the handler. CurrentDrive is read when the
            // entry is clicked, not when it is built.
            const char letter = d.tag;
            const bool eject = d.action == DriveMenuItem::Action::Eject;
            connect(a, &QAction::triggered, this, [this, letter, eject] {
                const std::string failure =
                    eject ? EjectCD(letter, CurrentDrive) : InjectCD(letter, CurrentDrive);
                if (!failure.empty())
                    Log(failure, 2, true);
            });
        }
        SetComponentTag(a, 128); // captions are built here, not translated by the walk
        // Inserted before traySep1, in the order the setup lists the items.
        pmTray->insertAction(traySep1, a);
        driveItems_.push_back(a);
    }
    // "Add new disc..." (Ctrl+Insert) stays usable without an optical drive: its dialog offers
    // a folder, an image file or a disc by hand then.
    if (TMenuItem* add = MenuItem(QStringLiteral("AddnewCD1")))
        add->setEnabled(true);
}

void TfrmMain::RefreshCDDriveSnapshot() {
    // The last scan becomes the previous one. The moved-from vector is cleared explicitly before
    // it is refilled.
    previousCdSnapshot_ = std::move(cdSnapshot_);
    cdSnapshot_.clear();
    const DriveTable drives = CurrentDrives();
    // Drives are scanned from 'c' to 'z' in order, and only optical drives are kept. Slots in the
    // two snapshots line up only while the set of drives stays the same.
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        if (!IsCDDrive(drives, letter))
            continue;
        recDriveInfo info;
        try {
            GetDriveInfo(drives, letter, info);
        } catch (const std::exception&) {
            // A drive that cannot be read counts as serial 0, which Timer1Timer never reports.
            info.Serial = 0;
            info.Size = 0;
        }
        info.Drive = letter;
        cdSnapshot_.push_back(info);
    }
}

void TfrmMain::Timer1Timer() {
    RefreshCDDriveSnapshot();
    // The timer is stopped for the pass and restarted at the end, so the next poll comes 5 seconds
    // after this one finishes.
    Timer1->stop();
    QString title, text;
    // Slots are compared by position. A slot that is new since the last scan, an unchanged serial,
    // or a serial of 0 is skipped. Each later arrival overwrites the title and text, so only the
    // last one is shown.
    for (std::size_t i = 0; i < cdSnapshot_.size(); ++i) {
        if (i >= previousCdSnapshot_.size())
            continue;
        const recDriveInfo& c = cdSnapshot_[i];
        const recDriveInfo& p = previousCdSnapshot_[i];
        if (c.Serial == p.Serial || c.Serial == 0)
            continue;
        // The size is in MiB. For example, 734003200 bytes gives "700.0".
        const double mb = double(c.Size) / 1048576.0;
        const std::string drive(1, char(std::toupper(static_cast<unsigned char>(c.Drive))));
        title = QStringLiteral("\"") + ShowBytes(c.VolumeLabel).left(255) + Q(GetMsg("s_in")) +
                QStringLiteral(" ") + Q(drive) + Q(GetMsg("s_found")) +
                QStringLiteral(" (%1 Mb)").arg(mb, 0, 'f', 1);
        text.clear();
        std::shared_ptr<TCDCDisc> found;
        // The first catalogue disc with the same volume serial replaces the generic title with its
        // name, category and description.
        for (const auto& disc : Catalogue().Discs)
            if (disc && disc->VolumeSerial == c.Serial) {
                found = disc;
                break;
            }
        if (found) {
            const int cat = found->GetCategory();
            const std::string catName = StoredText(BasePage::CategoryCaption(cat));
            try {
                // If formatting fails, the bare message is used as the title.
                title = Q(GetMsgFormat("ds_found", DisplayUtf8(found->Name), catName, drive, mb));
            } catch (const std::exception&) {
                title = Q(GetMsg("ds_found"));
            }
            text = ShowBytes(found->Description);
            if (text.isEmpty())
                text = Q(GetMsg("descr_na"));
        } else {
            text = Q(GetMsg("no_inf"));
        }
    }
    text = text.left(255);
    // With no arrival the title stays empty and no balloon is shown.
    if (!title.isEmpty())
        ShowBalloon(0, text, title);
    Timer1->start();
}

void TfrmMain::ReceiveHandOver(char letter) {
    Show1Click();
    // Anything but a drive letter ("/min", an option, nothing) only brings the window forward.
    if (!std::isalpha(static_cast<unsigned char>(letter)))
        return;
    // For example, letter 'd' gives "drive D:".
    const QString what = QStringLiteral("drive %1:").arg(QChar::fromLatin1(letter).toUpper());
    RunHandOverWhenFree(what, [this, letter] {
        // HandOverDrive is set before the hook runs, so the hook can read it.
        HandOverDrive = letter;
        if (Hooks.DriveHandOver)
            Hooks.DriveHandOver(letter);
        else
            Log(Format("Drive hand-over: %s (adding discs is not available yet)",
                       std::string(1, letter)),
                0, false);
    });
}

void TfrmMain::ReceivePathHandOver(const QString& path) {
    Show1Click();
    // The path is copied into the task, which may run after this call returns.
    RunHandOverWhenFree(path, [this, path] {
        if (Hooks.PathHandOver)
            Hooks.PathHandOver(path);
        else
            Log("Hand-over of " + path.toStdString() + " (adding discs is not available yet)", 0,
                false);
    });
}

} // namespace tavrel
