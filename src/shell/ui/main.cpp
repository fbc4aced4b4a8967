// The desktop program: process start, the message loop, and the end.
#include "acquisition/ui/AddDiscCommands.h"
#include "browser/ui/BrowserText.h"
#include "desktop/ui/DesktopCommands.h"
#include "localisation/Language.h"
#include "platform/ui/UDisksDoor.h"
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
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tavrel;

namespace {

void PrintHelp() {
    std::printf(
        "Usage: tavrel [/min | DRIVE | IMAGE | --show-entry [--] ID]\n"
        "\n"
        "Tavrel keeps a catalogue of your CDs and DVDs. One copy runs per user: a later start\n"
        "hands its argument to the running window and ends.\n"
        "\n"
        "  /min           start hidden in the notification area, without the splash window\n"
        "  DRIVE          a drive letter: add the disc in that drive\n"
        "  IMAGE          an ISO image or a folder to scan\n"
        "  --show-entry ID  show a catalogue entry found by the desktop's search\n"
        "  -h, --help     show this help and end\n"
        "      --version  show the version and end\n"
        "\n"
        "Settings: ~/.config/tavrel/tavrel.ini; catalogue: ~/.local/share/tavrel/tavrel_base/.\n"
        "The command line tavrel-cli reaches the catalogue without a window: see tavrel-cli(1).\n");
}

// The window system Qt would connect to, checked before Qt tries: without one, Qt's platform
// plugin aborts the process with a message about plugins that helps nobody.
bool DisplayAvailable(int argc, char** argv) {
    std::string platform;
    if (const char* p = std::getenv("QT_QPA_PLATFORM"))
        platform = p;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    const auto set = [](const char* var) {
        const char* v = std::getenv(var);
        return v != nullptr && *v != '\0';
    };
    const bool x11 = set("DISPLAY");
    const bool wayland = set("WAYLAND_DISPLAY");
    if (platform.empty())
        return x11 || wayland;
    if (platform.rfind("xcb", 0) == 0)
        return x11;
    if (platform.rfind("wayland", 0) == 0)
        return wayland;
    return true; // offscreen, vnc, eglfs...: the user chose it
}

// While the application object connects to the window system: a display that is set but not
// reachable ends the program with a plain message and status 1, not an abort. Qt's first warning
// ("could not connect to display :1") says why; its fatal message only lists plugins.
QString& StartWarning() {
    static QString text;
    return text;
}

void PlatformFailure(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        if (StartWarning().isEmpty())
            StartWarning() = message;
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    const QString why = StartWarning().isEmpty() ? message : StartWarning();
    std::fprintf(stderr, "tavrel: cannot open a window: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

int main(int argc, char** argv) {
    // Help and version need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavrel %d.%d.%d\n", TAVREL_VERSION_MAJOR, TAVREL_VERSION_MINOR,
                        TAVREL_VERSION_PATCH);
            return 0;
        }
    }
    if (!DisplayAvailable(argc, argv)) {
        std::fprintf(stderr,
                     "tavrel: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY "
                     "is set).\nStart it inside a desktop session, or use tavrel-cli.\n");
        return 1;
    }

    // 1. A random start from the clock.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // "--show-entry [--] ID" (the desktop search's activation) is taken out before Qt reads the
    // arguments: an identifier is never one of Qt's own options ("-stylesheet=FILE").
    QString entryId;
    bool entryAsked = false;
    std::vector<char*> qtArgs;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--show-entry") == 0) {
            entryAsked = true;
            if (i + 1 < argc && std::strcmp(argv[i + 1], "--") == 0)
                ++i;
            if (i + 1 < argc)
                entryId = QString::fromLatin1(argv[++i]);
            continue;
        }
        qtArgs.push_back(argv[i]);
    }
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);

    const QtMessageHandler previousHandler = qInstallMessageHandler(PlatformFailure);
    TApplication app(qtArgc, qtArgs.data());
    qInstallMessageHandler(previousHandler);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    if (entryAsked)
        arguments = entryId.isEmpty() ? QStringList()
                                      : QStringList{QStringLiteral("--show-entry"), entryId};

    // 2. One copy per user: a later start hands over its argument and ends.
    if (TSingleInstance::HandOver(arguments))
        return 0;
    TSingleInstance instance;
    if (!instance.Listen()) {
        if (instance.OtherCopyRuns()) {
            // The first copy is still starting (or too busy to answer yet): hand over once it
            // listens; never run a second copy beside it.
            for (int attempt = 0; attempt < 40; ++attempt) {
                ::usleep(250 * 1000);
                if (TSingleInstance::HandOver(arguments))
                    return 0;
            }
            std::fprintf(stderr, "tavrel: another copy is running but does not answer\n");
            return 1;
        }
        std::fprintf(stderr, "tavrel: cannot listen for later starts; running anyway\n");
    }
    RemoveRunOnceEntry();

    // 3. The application object.
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    // The desktop entry's name: Wayland compositors take the window's icon from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tavrel.Tavrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AppIcon());
    TApplication::ApplyLook();

    // Trays open through the desktop's disk service where there is one.
    UDisksDoor::InstallSystemHook();

    // 4. and 5.
    SetAppLanguage(kDefaultLanguage);
    LoadLanguage(kDefaultLanguage);
    StartOptions options;
    // "--show-entry ID" (the desktop search's activation) is no drive or image argument.
    QString showEntry;
    if (arguments.size() > 1 && arguments.front() == QLatin1String("--show-entry"))
        showEntry = arguments[1];
    options.Arguments = showEntry.isEmpty() ? arguments : QStringList();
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
    // The desktop's search and file manager (desktop/ui/DesktopCommands.h).
    auto* desktop = new DesktopCommands(*mainWindow); // child of the main window
    QObject::connect(&instance, &TSingleInstance::HandOverEntryReceived, desktop,
                     &DesktopCommands::ShowEntry);
    if (!showEntry.isEmpty())
        QTimer::singleShot(0, desktop, [desktop, showEntry] { desktop->ShowEntry(showEntry); });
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
    else if (!TfrmMain::HasTray())
        mainWindow->showMinimized(); // no icon to come back from: a task bar button instead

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
