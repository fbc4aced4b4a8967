#pragma once

// The desktop's search providers on the session bus (Qt Core and D-Bus only, no widgets), used
// by the desktop program and by the stand-alone tavrel-search-provider:
//   bus name     org.tavrel.Tavrel.SearchProvider
//   /org/tavrel/Tavrel/SearchProvider   org.gnome.Shell.SearchProvider2
//       GetInitialResultSet(as terms) -> as ids
//       GetSubsearchResultSet(as previous, as terms) -> as ids   (a new search: same rules)
//       GetResultMetas(as ids) -> aa{sv}   id, name, description, gicon
//       ActivateResult(s id, as terms, u timestamp)
//       LaunchSearch(as terms, u timestamp)
//   /runner   org.kde.krunner1
//       Actions() -> a(sss)   none: the default action opens the entry
//       Match(s query) -> a(sssida{sv})   id, text, icon, type 30, relevance, {subtext}
//       Run(s matchId, s actionId)
//       Teardown()
// Hits, texts and identifiers are those of ProviderSearch.h. Searches run on a worker thread and
// answer with a delayed reply, so the thread that owns the service (the desktop program's window
// thread) never waits for one.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tavrel {

class TCDCBase;
struct ProviderHit;

struct RemoteMatch {
    QString Id;
    QString Text;
    QString IconName;
    int Type = 30; // a possible match
    double Relevance = 0;
    QVariantMap Properties;
};
struct RemoteAction {
    QString Id;
    QString Text;
    QString IconName;
};
using RemoteMatches = QList<RemoteMatch>;
using RemoteActions = QList<RemoteAction>;
using ResultMetas = QList<QVariantMap>;

QDBusArgument& operator<<(QDBusArgument& a, const RemoteMatch& m);
const QDBusArgument& operator>>(const QDBusArgument& a, RemoteMatch& m);
QDBusArgument& operator<<(QDBusArgument& a, const RemoteAction& m);
const QDBusArgument& operator>>(const QDBusArgument& a, RemoteAction& m);

class SearchProviderService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kBusName = "org.tavrel.Tavrel.SearchProvider";
    static constexpr const char* kGnomePath = "/org/tavrel/Tavrel/SearchProvider";
    static constexpr const char* kKRunnerPath = "/runner";

    struct Hooks {
        // The catalogue to search, taken on the service's thread; the worker only reads it, and
        // the caller must not change it afterwards (hand a snapshot). Null: nothing to search.
        std::function<std::shared_ptr<TCDCBase>()> Snapshot;
        // An entry was picked (its identifier, one of the hits this service handed out; any
        // other is dropped); on the service's thread.
        std::function<void(const QString& id)> Activate;
        // "Show more": the program with the words typed.
        std::function<void(const QString& words)> LaunchSearch;
    };

    explicit SearchProviderService(Hooks hooks, QObject* parent = nullptr);
    ~SearchProviderService() override;

    // Exports both objects and asks for the bus name. takeOver: the desktop program takes the
    // name from a running stand-alone provider; the stand-alone one lets itself be replaced.
    // False (and error set) when the objects cannot be exported or the name is taken.
    bool Register(QDBusConnection bus, bool takeOver, QString* error);

    // Runs a search on a worker thread and replies to message (delayed) with build(hits).
    void Answer(const QString& words, const QDBusMessage& message, QDBusConnection bus,
                std::function<QVariant(const std::vector<ProviderHit>&)> build);
    ResultMetas Metas(const QStringList& ids);
    void Activate(const QString& id) const;
    void LaunchSearch(const QString& words) const;
    void Forget();

signals:
    void Used(); // any call (the stand-alone provider ends after a quiet while)

private:
    struct Meta {
        QString Name;
        QString Description;
    };
    Hooks hooks_;
    std::shared_ptr<std::mutex> metasMutex_;         // shared with the workers
    std::shared_ptr<std::map<QString, Meta>> metas_; // the latest hits, by identifier
};

} // namespace tavrel

Q_DECLARE_METATYPE(tavrel::RemoteMatch)
Q_DECLARE_METATYPE(tavrel::RemoteAction)
