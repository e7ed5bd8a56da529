/*
 * Carries the viewer from construction through start-up to its end. The configuration defaults are
 * written before the main window is created and initialised, and the transaction log is bound to
 * the window's connection before the window is shown. Termination signals pass from the handler
 * through a socket pair into the event loop, where the window is closed or the loop is left.
 */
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
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes the signal's number to [0] (async-signal-safe); the GUI thread reads it from [1].
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int signalNumber)
{
    // The handler can interrupt code that is about to read errno, and write() may change it, so
    // the value is put back.
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

VireonixViewerApp::VireonixViewerApp(int& argc, char** argv) : QApplication(argc, argv)
{
    registerCrossThreadTypes();
    mainWin = nullptr;
    freeSpaceChecker = FreeSpaceChecker::startChecking(nullptr, false);
    watchTerminationSignals();
}

void VireonixViewerApp::watchTerminationSignals()
{
    // A second call keeps the socket pair and notifier and only installs the handlers again. If
    // the pair could not be made, no handler is installed and a later call tries anew.
    if (!signalNotifier) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
            qWarning().noquote() << "VireonixViewerApp - no socket pair for the termination signals: "
                                        + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        ::fcntl(signalPipe[0], F_SETFL, ::fcntl(signalPipe[0], F_GETFL) | O_NONBLOCK);
        signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
        connect(signalNotifier, &QSocketNotifier::activated, this, &VireonixViewerApp::endOnSignal);
    }
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT})
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            qWarning().noquote() << "VireonixViewerApp - the handler of signal " + QString::number(signalNumber)
                                        + " could not be installed.";
}

void VireonixViewerApp::endOnSignal()
{
    char byte = 0;
    // The byte is read before the flag is checked: left unread, it would make the notifier fire
    // again and again. A second signal is therefore consumed but ignored.
    if (::read(signalPipe[1], &byte, 1) != 1 || endingOnSignal)
        return;
    endingOnSignal = true;
    qInfo().noquote() << "VireonixViewerApp - signal " + QString::number(static_cast<int>(byte))
                             + " received, the viewer ends.";
    if (mainWin && mainWin->isVisible())
        mainWin->closeConfirmed();
    else
        quit();
}

VireonixViewerApp::~VireonixViewerApp()
{
    // The window must go here, while the application object still exists, since widgets can't
    // outlive it.
    delete mainWin;
    mainWin = nullptr;
    FreeSpaceChecker::stopChecking();
}

int VireonixViewerApp::start()
{
    // Relative paths now resolve against the program's folder, wherever the viewer was started
    // from.
    QDir::setCurrent(applicationDirPath());
    const QString dataFolder = vx::machineDataFolder() + QStringLiteral("/Velk");

    writeViewerConfigDefaults();
    {
        auto common = openCommonSettings(QString::fromLatin1(kCommonConfigName));
        writeCommonConfigDefaults(*common);
    }

    mainWin = new VireonixWindow(dataFolder, nullptr);
    // On failure the window stays in mainWin as the parent of the message box, and the destructor
    // deletes it.
    if (!mainWin->init(DBConnectionArgs())) {
        QMessageBox::critical(mainWin, tr("Critical error"), tr("Initialization of main window failed."),
                              QMessageBox::Ok);
        return -1;
    }
    // Bound to the connection the window finally opened (after a first-start configuration or
    // a changed database), so its audit rows reach the database in use.
    TransactionLogger::useDatabase(mainWin->connectionArgs());
    mainWin->show();
    watchTerminationSignals();
    return 0;
}

bool VireonixViewerApp::notify(QObject* receiver, QEvent* event)
{
    // Qt does not support exceptions passing through its event loop, so they stop here: the event
    // counts as unhandled and the viewer runs on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCritical().noquote() << "Exception catched in VelkApplication::notify : " + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << "Exception catched in VelkApplication::notify : ";
    }
    return false;
}
