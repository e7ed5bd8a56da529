#include <vireonixviewerapp/VireonixViewerApp.h>
#include <vireonixviewerappcore/ViewerAppCore.h>

#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <commonconfig/CommonConfig.h>
#include <freespacechecker/FreeSpaceChecker.h>
#include <platform/Folders.h>
#include <transactionlogger/TransactionLogger.h>

#include <QDir>
#include <QMessageBox>
#include <QtDebug>

#include <exception>

VireonixViewerApp::VireonixViewerApp(int& argc, char** argv) : QApplication(argc, argv)
{
    registerCrossThreadTypes();
    mainWin = nullptr;
    freeSpaceChecker = FreeSpaceChecker::startChecking(nullptr, false);
}

VireonixViewerApp::~VireonixViewerApp()
{
    delete mainWin;
    mainWin = nullptr;
    FreeSpaceChecker::stopChecking();
}

int VireonixViewerApp::start()
{
    QDir::setCurrent(applicationDirPath());
    const QString dataFolder = vx::machineDataFolder() + QStringLiteral("/Velk");

    writeViewerConfigDefaults();
    {
        auto common = openCommonSettings(QString::fromLatin1(kCommonConfigName));
        writeCommonConfigDefaults(*common);
    }

    mainWin = new VireonixWindow(dataFolder, nullptr);
    if (!mainWin->init(DBConnectionArgs())) {
        QMessageBox::critical(mainWin, tr("Critical error"), tr("Initialization of main window failed."),
                              QMessageBox::Ok);
        return -1;
    }
    // Bound to the connection the window finally opened (after a first-start configuration or
    // a changed database), so its audit rows reach the database in use.
    TransactionLogger::useDatabase(mainWin->connectionArgs());
    mainWin->show();
    return 0;
}

bool VireonixViewerApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCritical().noquote() << "Exception catched in VelkApplication::notify : " + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << "Exception catched in VelkApplication::notify : ";
    }
    return false;
}
