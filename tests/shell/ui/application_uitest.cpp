// Errors that reach the event loop end in the handler, never the program.
#include "platform/Error.h"
#include "shell/ui/Application.h"

#include <QTest>
#include <QTimer>

using namespace tavrel;

namespace {

// Throws Error on a User event and passes every other event to QObject.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw Error("the disc is gone");
        return QObject::event(e);
    }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void errorsReachTheHandler() {
        // This cast relies on main creating a TApplication.
        auto* app = static_cast<TApplication*>(QCoreApplication::instance());
        QStringList seen;
        app->OnException = [&seen](const QString& m) { seen << m; };
        Thrower t;
        // Two events are posted, so the handler must keep the loop running after the first throw
        // to see the second.
        QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.front(), QStringLiteral("the disc is gone"));
        // A throwing timer slot too.
        QTimer::singleShot(0, &t, [] { throw std::runtime_error("timer"); });
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen.back(), QStringLiteral("timer"));
        // Clearing the handler keeps it from writing to seen after that list is gone.
        app->OnException = {};
    }
};

// The test has its own main so the application instance is the TApplication that the test casts
// to.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "application_uitest.moc"
