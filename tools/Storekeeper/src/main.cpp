/*
 * Starts the tool's window on the event loop and returns the window's exitCode, not the loop's own
 * result.
 */
#include "Storekeeper.h"

#include <applicationlogger/ApplicationLogger.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Its window needs a display; without one the toolkit would abort.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Storekeeper: no display; its window needs one (or QT_QPA_PLATFORM=offscreen).\n");
        return 1;
    }
    ApplicationLogger logger(QStringLiteral("Storekeeper"));
    logger.init(false);
    QApplication app(argc, argv);
    Storekeeper window;
    window.start(&app);
    // Comes before init, which start left to the event loop, so it cannot hide a window init
    // shows.
    window.hide();
    app.exec();
    return window.exitCode;
}
