#pragma once
// The application object. Errors that no operation caught end at the event-loop boundary here:
// they go to the error handler (the main window's ApplicationEventsException), never out of the
// loop, so no error ends the program.
#include <QApplication>
#include <functional>

namespace tavrel {

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Receives the text of an error that reached the loop; without one it goes to stderr.
    std::function<void(const QString&)> OnException;

    // Fusion with a blue accent palette.
    static void ApplyLook();
};

} // namespace tavrel
