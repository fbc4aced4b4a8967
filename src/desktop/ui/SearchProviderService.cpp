/*
 * Implements the service's two bus objects and the search that both of them share. A GNOME or
 * KRunner search slot marks its reply as delayed and calls Answer. Answer takes a catalogue
 * snapshot on the calling thread, runs FindProviderHits on the global thread pool, records each
 * hit's name and description in the shared metas map under its mutex, and then sends the reply
 * that the caller's builder makes from the hits. Metas and Activate read that map, so only
 * identifiers a search has returned can be described or activated, and Forget empties it. Every
 * slot except Teardown emits Used.
 */
#include "desktop/ui/SearchProviderService.h"

#include "catalogue/Base.h"
#include "desktop/ProviderSearch.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QStringList>
#include <QThreadPool>

namespace tavrel {

// The fields go out in the order of the krunner1 match signature (sssida{sv}); the reader below
// must use the same order.
QDBusArgument& operator<<(QDBusArgument& a, const RemoteMatch& m) {
    a.beginStructure();
    a << m.Id << m.Text << m.IconName << m.Type << m.Relevance << m.Properties;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, RemoteMatch& m) {
    a.beginStructure();
    a >> m.Id >> m.Text >> m.IconName >> m.Type >> m.Relevance >> m.Properties;
    a.endStructure();
    return a;
}

// Marshalled as (sss), the element type of Actions' a(sss) reply.
QDBusArgument& operator<<(QDBusArgument& a, const RemoteAction& m) {
    a.beginStructure();
    a << m.Id << m.Text << m.IconName;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, RemoteAction& m) {
    a.beginStructure();
    a >> m.Id >> m.Text >> m.IconName;
    a.endStructure();
    return a;
}

namespace {

// Catalogue words arrive as UTF-8 text; the search takes bytes.
QString WordsOf(const QStringList& terms) {
    // Each term becomes UTF-8 bytes for ProviderPattern; the pattern comes back as a QString,
    // which Answer turns back into UTF-8.
    std::vector<std::string> words;
    for (const QString& t : terms) {
        QByteArray b = t.toUtf8();
        words.emplace_back(b.constData(), std::size_t(b.size()));
    }
    std::string pattern = ProviderPattern(words);
    return QString::fromUtf8(pattern.data(), qsizetype(pattern.size()));
}

// Identifiers are converted as Latin-1, the same conversion Answer uses for the keys of metas, so
// an identifier GNOME sends back finds its entry.
QStringList Ids(const std::vector<ProviderHit>& hits) {
    QStringList ids;
    for (const auto& h : hits)
        ids << QString::fromLatin1(h.Id.data(), qsizetype(h.Id.size()));
    return ids;
}

} // namespace

class GnomeSearchProvider : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    explicit GnomeSearchProvider(SearchProviderService* service)
        : QObject(service)
        , service_(service) {}

public slots:
    // The empty list is never sent, because Search has set a delayed reply; the worker answers
    // with the hit identifiers. The subsearch below ignores previous and runs a fresh search.
    QStringList GetInitialResultSet(const QStringList& terms) {
        Search(terms);
        return {};
    }
    QStringList GetSubsearchResultSet(const QStringList& previous, const QStringList& terms) {
        Q_UNUSED(previous);
        Search(terms);
        return {};
    }
    // Only identifiers recorded by an earlier search are described; unknown ones are left out, so
    // the list can be shorter than ids.
    tavrel::ResultMetas GetResultMetas(const QStringList& ids) {
        emit service_->Used();
        return service_->Metas(ids);
    }
    void ActivateResult(const QString& id, const QStringList& terms, uint timestamp) {
        Q_UNUSED(terms);
        Q_UNUSED(timestamp);
        emit service_->Used();
        service_->Activate(id);
    }
    void LaunchSearch(const QStringList& terms, uint timestamp) {
        Q_UNUSED(timestamp);
        emit service_->Used();
        service_->LaunchSearch(WordsOf(terms));
    }

private:
    // message() and connection() are only valid inside the slot call, so they are handed to Answer
    // here, after the reply has been marked as delayed.
    void Search(const QStringList& terms) {
        emit service_->Used();
        setDelayedReply(true);
        service_->Answer(WordsOf(terms), message(), connection(),
                         [](const std::vector<ProviderHit>& hits) { return QVariant(Ids(hits)); });
    }

    SearchProviderService* service_; // Not owned.
};

class KRunnerProvider : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    explicit KRunnerProvider(SearchProviderService* service)
        : QObject(service)
        , service_(service) {}

public slots:
    tavrel::RemoteActions Actions() {
        emit service_->Used();
        return {};
    }
    tavrel::RemoteMatches Match(const QString& query) {
        emit service_->Used();
        setDelayedReply(true);
        // KRunner's query is only trimmed, while GNOME's terms go through WordsOf.
        service_->Answer(
            query.trimmed(), message(), connection(), [](const std::vector<ProviderHit>& hits) {
                RemoteMatches matches;
                // Relevance falls in hit order: the first hit gets 1.0, the second 0.99, and from
                // about the hundredth hit on it stays at the 0.01 floor.
                double relevance = 1.0;
                for (const auto& h : hits) {
                    RemoteMatch m;
                    m.Id = QString::fromLatin1(h.Id.data(), qsizetype(h.Id.size()));
                    m.Text = QString::fromUtf8(h.Name.data(), qsizetype(h.Name.size()));
                    m.IconName = QStringLiteral("tavrel");
                    m.Relevance = relevance;
                    relevance = std::max(0.01, relevance - 0.01);
                    m.Properties.insert(
                        QStringLiteral("subtext"),
                        QString::fromUtf8(h.Description.data(), qsizetype(h.Description.size())));
                    // An empty list offers no extra actions per match; Run always performs the
                    // default action.
                    m.Properties.insert(QStringLiteral("actions"), QStringList());
                    matches << m;
                }
                return QVariant::fromValue(matches);
            });
        return {};
    }
    void Run(const QString& matchId, const QString& actionId) {
        Q_UNUSED(actionId);
        emit service_->Used();
        service_->Activate(matchId);
    }
    // After this, Run with an identifier from before the teardown does nothing, because Activate
    // no longer finds it. Teardown does not count as use.
    void Teardown() { service_->Forget(); }

private:
    SearchProviderService* service_; // Not owned.
};

SearchProviderService::SearchProviderService(Hooks hooks, QObject* parent)
    : QObject(parent)
    , hooks_(std::move(hooks))
    , metasMutex_(std::make_shared<std::mutex>())
    , metas_(std::make_shared<std::map<QString, Meta>>()) {
    // These must be registered before any of these types is marshalled, so it is done once here
    // rather than per call.
    qDBusRegisterMetaType<RemoteMatch>();
    qDBusRegisterMetaType<RemoteAction>();
    qDBusRegisterMetaType<RemoteMatches>();
    qDBusRegisterMetaType<RemoteActions>();
    qDBusRegisterMetaType<ResultMetas>();
}

SearchProviderService::~SearchProviderService() = default;

bool SearchProviderService::Register(QDBusConnection bus, bool takeOver, QString* error) {
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus: ") + bus.lastError().message();
        return false;
    }
    // Every public slot of both objects becomes a bus method; both objects are children of this
    // service.
    const auto options = QDBusConnection::ExportAllSlots;
    if (!bus.registerObject(QString::fromLatin1(kGnomePath), new GnomeSearchProvider(this),
                            options) ||
        !bus.registerObject(QString::fromLatin1(kKRunnerPath), new KRunnerProvider(this),
                            options)) {
        *error = QStringLiteral("cannot export the search provider objects");
        return false;
    }
    // With takeOver, the name is taken from its current owner and cannot be taken away afterwards.
    // Without it, the call fails rather than queueing, and the name may later be replaced; the
    // stand-alone provider quits when that happens.
    auto reply =
        bus.interface()->registerService(QString::fromLatin1(kBusName),
                                         takeOver ? QDBusConnectionInterface::ReplaceExistingService
                                                  : QDBusConnectionInterface::DontQueueService,
                                         takeOver ? QDBusConnectionInterface::DontAllowReplacement
                                                  : QDBusConnectionInterface::AllowReplacement);
    // Both objects are unexported again, so a later Register on the same connection can export
    // them anew.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        *error = QStringLiteral("the bus name %1 is taken").arg(QString::fromLatin1(kBusName));
        bus.unregisterObject(QString::fromLatin1(kGnomePath));
        bus.unregisterObject(QString::fromLatin1(kKRunnerPath));
        return false;
    }
    return true;
}

void SearchProviderService::Answer(const QString& words, const QDBusMessage& message,
                                   QDBusConnection bus,
                                   std::function<QVariant(const std::vector<ProviderHit>&)> build) {
    std::shared_ptr<TCDCBase> base;
    // A snapshot that throws gets an immediate error reply, and no worker is started.
    try {
        base = hooks_.Snapshot ? hooks_.Snapshot() : nullptr;
    } catch (const std::exception& e) {
        bus.send(message.createErrorReply(QDBusError::Failed, QString::fromUtf8(e.what())));
        return;
    }
    // The worker uses only these copies, the captured message and bus, and build; it never touches
    // the service's members.
    QByteArray pattern = words.toUtf8();
    auto mutex = metasMutex_;
    auto metas = metas_;
    QThreadPool::globalInstance()->start([=] {
        std::vector<ProviderHit> hits;
        try {
            if (base)
                hits = FindProviderHits(*base, std::string(pattern.constData(), pattern.size()));
        } catch (const std::exception&) {
            hits.clear(); // a pattern the engine refuses finds nothing
        }
        {
            std::lock_guard lock(*mutex);
            // More than 5000 entries clears the whole map before this search's hits go in, so
            // identifiers from older searches can then no longer be described or activated.
            if (metas->size() > 5000)
                metas->clear();
            for (const auto& h : hits)
                (*metas)[QString::fromLatin1(h.Id.data(), qsizetype(h.Id.size()))] = {
                    QString::fromUtf8(h.Name.data(), qsizetype(h.Name.size())),
                    QString::fromUtf8(h.Description.data(), qsizetype(h.Description.size()))};
        }
        // The reply is sent from the worker thread, even when there are no hits.
        bus.send(message.createReply(build(hits)));
    });
}

ResultMetas SearchProviderService::Metas(const QStringList& ids) {
    ResultMetas out;
    std::lock_guard lock(*metasMutex_);
    for (const QString& id : ids) {
        auto it = metas_->find(id);
        if (it == metas_->end())
            continue;
        QVariantMap m;
        m.insert(QStringLiteral("id"), id);
        m.insert(QStringLiteral("name"), it->second.Name);
        m.insert(QStringLiteral("description"), it->second.Description);
        m.insert(QStringLiteral("gicon"), QStringLiteral("tavrel"));
        out << m;
    }
    return out;
}

void SearchProviderService::Activate(const QString& id) const {
    // Only an identifier this service handed out (among its latest hits): whatever else a
    // caller sends, even one that begins with "-", starts and shows nothing.
    {
        std::lock_guard lock(*metasMutex_);
        if (metas_->find(id) == metas_->end())
            return;
    }
    // The mutex is released before the hook runs, so the hook can call Metas or Forget without
    // deadlocking.
    if (hooks_.Activate)
        hooks_.Activate(id);
}

void SearchProviderService::LaunchSearch(const QString& words) const {
    if (hooks_.LaunchSearch)
        hooks_.LaunchSearch(words);
}

// Empties the map that Metas and Activate check, under the same mutex the workers use.
void SearchProviderService::Forget() {
    std::lock_guard lock(*metasMutex_);
    metas_->clear();
}

} // namespace tavrel

#include "SearchProviderService.moc"
