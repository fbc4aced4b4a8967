// tavrel-search-provider [--catalogue FILE]: answers the desktop's search (GNOME Shell, KRunner)
// while the desktop program is not running. Started by the session bus when a search needs it
// (org.tavrel.Tavrel.SearchProvider.service); no window. It ends after five quiet minutes, or
// when the desktop program takes the bus name over.

#include "catalogue/Base.h"
#include "desktop/CatalogueFolders.h"
#include "desktop/ui/SearchProviderService.h"
#include "platform/Paths.h"
#include "shell/Settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstring>

using namespace tavrel;

namespace {

// The catalogue with every disc's content in memory, read again when base.cdb or a content file
// changed. Searches get the catalogue as it was when they began.
class LoadedCatalogue {
public:
    explicit LoadedCatalogue(std::string path)
        : path_(std::move(path)) {}

    std::shared_ptr<TCDCBase> Snapshot() {
        std::vector<FileStamp> stamps = Stamps();
        if (base_ && stamps == stamps_)
            return base_;
        std::shared_ptr<TCDCBase> base = TCDCBase::Create(path_);
        for (const auto& disc : base->Discs) {
            try {
                disc->EnsureContent();
            } catch (const std::exception&) {
                // Searched by its name and description only, as the search does.
            }
        }
        base_ = std::move(base);
        stamps_ = Stamps();
        return base_;
    }

private:
    std::vector<FileStamp> Stamps() const {
        std::vector<FileStamp> s{StampOf(path_)};
        if (base_)
            for (const auto& disc : base_->Discs)
                s.push_back(StampOf(disc->ContentFile()));
        return s;
    }

    std::string path_;
    std::shared_ptr<TCDCBase> base_;
    std::vector<FileStamp> stamps_;
};

// The desktop program beside this one, started without a shell.
void StartProgram(const QStringList& arguments) {
    QProcess::startDetached(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel"),
                            arguments);
}

} // namespace

int main(int argc, char** argv) {
    std::string catalogue;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--catalogue") == 0 && i + 1 < argc) {
            catalogue = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: tavrel-search-provider [--catalogue FILE]\n"
                        "Answers the desktop's search (GNOME Shell, KRunner) on the session bus "
                        "as org.tavrel.Tavrel.SearchProvider.\n");
            return 0;
        } else {
            std::fprintf(stderr, "tavrel-search-provider: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (catalogue.empty()) {
        std::string location = Settings(SettingsFilePath()).BaseLocation();
        catalogue = location.empty() ? DefaultCatalogueFile() : location;
    }

    QCoreApplication app(argc, argv);
    LoadedCatalogue loaded(catalogue);
    SearchProviderService::Hooks hooks;
    hooks.Snapshot = [&loaded] { return loaded.Snapshot(); };
    // "--" ends the options: the identifier is never read as one.
    hooks.Activate = [](const QString& id) {
        StartProgram({QStringLiteral("--show-entry"), QStringLiteral("--"), id});
    };
    hooks.LaunchSearch = [](const QString&) { StartProgram({}); };
    SearchProviderService service(hooks);

    QDBusConnection bus = QDBusConnection::sessionBus();
    QString error;
    if (!service.Register(bus, false, &error)) {
        std::fprintf(stderr, "tavrel-search-provider: %s\n", error.toLocal8Bit().constData());
        return 1;
    }

    // The desktop program took the name: it answers from now on.
    QDBusServiceWatcher watcher(QString::fromLatin1(SearchProviderService::kBusName), bus,
                                QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged,
                     [&](const QString&, const QString&, const QString& newOwner) {
                         if (newOwner != bus.baseService())
                             QCoreApplication::quit();
                     });
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(5 * 60 * 1000);
    QObject::connect(&idle, &QTimer::timeout, &app, &QCoreApplication::quit);
    QObject::connect(&service, &SearchProviderService::Used, &idle,
                     static_cast<void (QTimer::*)()>(&QTimer::start));
    idle.start();
    return app.exec();
}
