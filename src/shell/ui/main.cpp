// The desktop program: process start, the message loop, and the end.
#include "acquisition/ui/AddDiscCommands.h"
#include "browser/ui/BrowserText.h"
#include "localisation/Language.h"
#include "shell/Log.h"
#include "shell/ui/Application.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Pictures.h"
#include "shell/ui/Progress.h"
#include "shell/ui/SingleInstance.h"
#include "shell/ui/Splash.h"

#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <unistd.h>

using namespace tavrel;

int main(int argc, char** argv) {
    // 1. A random start from the clock.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    TApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();

    // 2. One copy per user: a later start hands over its argument and ends.
    if (TSingleInstance::HandOver(arguments))
        return 0;
    TSingleInstance instance;
    if (!instance.Listen())
        std::fprintf(stderr, "tavrel: cannot listen for later starts; running anyway\n");
    RemoveRunOnceEntry();

    // 3. The application object.
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AppIcon());
    TApplication::ApplyLook();

    // 4. and 5.
    SetAppLanguage(kDefaultLanguage);
    LoadLanguage(kDefaultLanguage);
    StartOptions options;
    options.Arguments = arguments;
    options.MinimisedStart = !arguments.isEmpty() && arguments.front() == QLatin1String("/min");

    // 6. The splash.
    auto splash = std::make_unique<TfrmSplash>(options.MinimisedStart);
    splash->FadeIn();
    options.SplashProgress = [&splash](int percent, const std::string& name) {
        if (splash)
            splash->SplashProgress(percent, ShowBytes(name));
    };

    // 7. The windows made once.
    auto* mainWindow = new TfrmMain(options);
    app.OnException = [mainWindow](const QString& message) {
        mainWindow->ApplicationEventsException(message);
    };
    mainWindow->CreateSharedWindows();
    new TAddDiscCommands(*mainWindow); // child of the main window
    QObject::connect(&instance, &TSingleInstance::HandOverReceived, mainWindow,
                     &TfrmMain::ReceiveHandOver);
    QObject::connect(&instance, &TSingleInstance::HandOverPathReceived, mainWindow,
                     &TfrmMain::ReceivePathHandOver);
    QObject::connect(mainWindow, &TfrmMain::Exited, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The end of the session: start once, minimised, at the next one.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
        try {
            WriteRunOnceEntry(QCoreApplication::applicationFilePath());
        } catch (const std::exception&) {
            // The session ends anyway.
        }
    });

    // 8. The splash goes.
    splash->FadeOut();
    splash.reset();
    if (!options.MinimisedStart)
        mainWindow->show();

    // For automated runs only: the Exit command after the given time.
    const QByteArray exitAfter = qgetenv("TAVREL_TEST_EXIT_AFTER_MS");
    if (!exitAfter.isEmpty())
        QTimer::singleShot(exitAfter.toInt(), mainWindow, &TfrmMain::ExitClick);

    // 9. The message loop.
    const int code = app.exec();

    // 10. Settings written, language released, and the end without waiting for the loader.
    mainWindow->FormDestroy();
    UnloadLanguage();
    instance.Close();
    std::fflush(nullptr);
    ::_exit(code);
}
