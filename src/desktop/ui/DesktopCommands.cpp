#include "desktop/ui/DesktopCommands.h"

#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "catalogue/Base.h"
#include "desktop/ProviderSearch.h"
#include "desktop/ui/SearchProviderService.h"
#include "localisation/Language.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QUrl>

namespace tavrel {

namespace {

// A copy of the catalogue's disc list for a search off the window thread: the discs' texts and
// their trees (shared, never changed once built); what the window changes later does not reach
// the copy. Every disc is searched, whatever its mark in the window.
std::shared_ptr<TCDCBase> SearchSnapshot(const TCDCBase& base) {
    auto copy = std::make_shared<TCDCBase>(base.Filename);
    for (const auto& d : base.Discs) {
        auto disc = std::make_shared<TCDCDisc>(d->Number, copy.get());
        disc->Index = d->Index;
        disc->Name = d->Name;
        disc->Description = d->Description;
        disc->Holder = d->Holder;
        disc->ReturnDate = d->ReturnDate;
        disc->Size = d->Size;
        disc->Category = d->Category;
        disc->VolumeSerial = d->VolumeSerial;
        disc->CheckValue = d->CheckValue;
        disc->Content = d->Content;
        disc->ContentLoaded = d->ContentLoaded;
        disc->LoadGuard = d->LoadGuard;
        disc->SearchMark = true;
        copy->Discs.push_back(std::move(disc));
    }
    return copy;
}

QString ProgramBeside(const char* name) {
    return QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name);
}

// The line when the discs cannot be shown in the file manager, in the program's language.
std::string MountFailed(const std::string& why) {
    if (GetMsg("desk.mount_failed") != "desk.mount_failed") {
        try {
            return GetMsgFormat("desk.mount_failed", why);
        } catch (const std::exception&) {
        }
    }
    return "The discs cannot be shown in the file manager: " + why;
}

} // namespace

DesktopCommands::DesktopCommands(TfrmMain& main)
    : QObject(&main)
    , main_(main) {
    auto addTo = [this](QMenu* menu) {
        if (menu == nullptr)
            return;
        menu->addSeparator();
        // In the language of now; a change of language translates it with the window.
        QAction* a = menu->addAction(WindowText("frmMain", "miShowDiscsInFileManager.caption",
                                                tr("Show discs in file manager")));
        a->setObjectName(QStringLiteral("miShowDiscsInFileManager"));
        connect(a, &QAction::triggered, this, &DesktopCommands::ShowDiscsInFileManager);
    };
    if (main.tsBase != nullptr)
        addTo(main.tsBase->pmCDList);
    addTo(main.pmTray);

    SearchProviderService::Hooks hooks;
    hooks.Snapshot = [this] { return SearchSnapshot(main_.Catalogue()); };
    hooks.Activate = [this](const QString& id) { ShowEntry(id); };
    hooks.LaunchSearch = [this](const QString&) { main_.ReceiveHandOver(0); };
    service_ = new SearchProviderService(std::move(hooks), this);
    // Without a session bus (a bare X server, a test) there is no desktop search to answer; the
    // bus is not asked for then, so that no bus gets started on the side (X11 autolaunch).
    const bool sessionBus =
        !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"));
    QString error;
    if (sessionBus && QDBusConnection::sessionBus().isConnected() &&
        !service_->Register(QDBusConnection::sessionBus(), true, &error))
        Log("Desktop search: " + error.toStdString());
}

QString DesktopCommands::MountFolder() {
    return TSingleInstance::PrivateFolder() + QStringLiteral("discs");
}

void DesktopCommands::ShowEntry(const QString& id) {
    main_.ReceiveHandOver(0); // to the front
    const QByteArray idBytes = id.toLatin1();
    auto where = DecodeEntryId(std::string_view(idBytes.constData(), std::size_t(idBytes.size())));
    if (!where || !main_.Hooks.ShowContentHit || !main_.Free(tr("showing a search result")))
        return;
    TCDCBase& base = main_.Catalogue();
    for (int i = 0; i < base.Count(); ++i) {
        TCDCDisc& disc = base.Disc(i);
        if (disc.Number != where->DiscNumber)
            continue;
        RecIndex record = kNoRec;
        try {
            disc.EnsureContent();
            record = FindEntry(disc.Tree(), where->Path);
        } catch (const std::exception& e) {
            Log(e.what());
        }
        main_.Hooks.ShowContentHit(i, disc.Content, record);
        return;
    }
    Log("Desktop search: the catalogue has no disc " + std::to_string(where->DiscNumber));
}

void DesktopCommands::ShowDiscsInFileManager() {
    QString folder;
    try {
        folder = MountFolder();
    } catch (const std::exception& e) {
        Log(e.what(), 1, true);
        return;
    }
    QDir().mkpath(folder);
    // A mount of an earlier catalogue (or of a program that ended) goes first.
    QProcess::execute(QStringLiteral("fusermount3"),
                      {QStringLiteral("-u"), QStringLiteral("-z"), folder});
    auto* mount = new QProcess(this);
    connect(mount, &QProcess::finished, this,
            [mount, folder](int code, QProcess::ExitStatus status) {
                mount->deleteLater();
                if (status == QProcess::NormalExit && code == 0) {
                    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
                    return;
                }
                const QByteArray why = mount->readAllStandardError().trimmed();
                Log(MountFailed(why.toStdString()), 1, true);
            });
    connect(mount, &QProcess::errorOccurred, this, [mount](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        mount->deleteLater();
        Log(MountFailed("tavrel-cli cannot be started"), 1, true);
    });
    const QByteArray catalogue = QByteArray::fromStdString(main_.Catalogue().Filename);
    mount->start(ProgramBeside("tavrel-cli"),
                 {QStringLiteral("--catalogue"), QString::fromLocal8Bit(catalogue),
                  QStringLiteral("mount"), folder});
}

} // namespace tavrel
