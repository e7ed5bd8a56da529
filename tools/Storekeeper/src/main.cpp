#include "Storekeeper.h"

#include <applicationlogger/ApplicationLogger.h>

#include <QApplication>

int main(int argc, char* argv[])
{
    ApplicationLogger logger(QStringLiteral("Storekeeper"));
    logger.init(false);
    QApplication app(argc, argv);
    Storekeeper window;
    window.start(&app);
    window.hide();
    app.exec();
    return window.exitCode;
}
