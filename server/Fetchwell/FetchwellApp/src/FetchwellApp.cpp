/*
 * Brings the server up in one fixed sequence and ties its parts together with signals. Each step
 * of init() feeds the next: the configuration yields the database arguments, the database yields
 * the host address and user name, and these go to the downloader, the marker sender and the log
 * manager. dbArgs, hostURL and serverUserName are shared state and must be filled before those
 * objects are created. A failed step ends init() with false, but marker scheduling and the links
 * to the error senders may fail without stopping the start. Afterwards timers and queued signals
 * drive the work until the stop signal ends the event loop.
 */
#include <fetchwellapp/FetchwellApp.h>

#include <fetchwellapp/FetchwellMarkerSender.h>
#include <fetchwellapp/FetchwellPipeManager.h>
#include <fetchwellapp/HaldenServerLogManager.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <fetchwell/HaldenSpy.h>
#include <filedownloader/FileDownloader.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <vireonixservercommon/ConfigReader.h>

#include <QDebug>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <cmath>
#include <exception>
#include <new>

namespace {
// Sent with every message that goes through report(); the title also serves as the instance text
// there.
const QString kReportType = QStringLiteral("critical");
const QString kReportTitle = QStringLiteral("HTTP file manager application");
} // namespace

FetchwellApp::FetchwellApp(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
    dbArgs.trustServerCertificate = false;
    dbArgs.windowsAuthenticationFallback = true;
    // Stays false until readConfigFile() has found a non-empty host.
    dbArgs.valid = false;
}

FetchwellApp::~FetchwellApp()
{
    // The threads are stopped before the objects below are deleted, because the spy's signal leads
    // into the log manager. A null pointer means that init() ended before that object was made.
    for (QThread* thread : {static_cast<QThread*>(pipeManager), static_cast<QThread*>(haldenSpy),
                            static_cast<QThread*>(fileDownloader)}) {
        if (thread) {
            // quit() ends only a thread that runs an event loop. The pipe thread runs none and
            // leaves run() after the stop token, and wait() has no time limit, so the destructor
            // returns only when each thread has finished.
            thread->quit();
            thread->wait();
        }
    }
    delete configReader;
    delete markerSender;
    logManager.reset();
}

QString FetchwellApp::configFilePath()
{
    return commonConfigFilePath();
}

// Both date-times keep the time spec of now, so the difference is real elapsed time even across a
// clock change. At 14:00 with a sending time of 13:30 the target is tomorrow and the result is
// 23.5 hours, 84600000 ms. At 13:30 sharp the comparison already picks tomorrow, so the result is
// never 0.
qint64 FetchwellApp::markerStartDelay(const QDateTime& now, const QTime& sendingTime)
{
    QDateTime target(now.date(), sendingTime, now.timeSpec());
    if (now.time() >= sendingTime)
        target = QDateTime(now.date().addDays(1), sendingTime, now.timeSpec());
    return now.msecsTo(target);
}

int FetchwellApp::markerRepeatMs(double intervalHours)
{
    // Written as a negated comparison so that NaN is refused too. The upper bound is the largest
    // int, because QTimer takes its interval as int milliseconds: about 596.5 hours. An interval
    // of 0.5 gives 1800000, while 600 would need 2160000000 and gives -1.
    if (!(intervalHours > 0.0) || intervalHours * 3600000.0 > 2147483647.0)
        return -1;
    return int(intervalHours * 3600000.0);
}

// Qt does not support exceptions that pass through its event loop, so whatever an event handler
// throws is caught and logged here, and the loop goes on with the next event. The false returned
// then tells the sender that the event was not handled.
bool FetchwellApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& exception) {
        qCritical().noquote() << QStringLiteral("Exception caught in FetchwellApp::notify : ")
                + QString::fromLocal8Bit(exception.what());
    } catch (...) {
        qCritical().noquote() << "Exception caught in FetchwellApp::notify : ";
    }
    return false;
}

// Only emits a signal; the delivery is queued by the connection made in init(). A message reported
// before that connection exists reaches nobody, which is why startPipeManager() writes to the log
// alone.
void FetchwellApp::report(const QString& message)
{
    emit sig_sendHTTPError(kReportType, kReportTitle, message, kReportTitle);
}

bool FetchwellApp::init(HTTPErrorSender* sender)
{
    errorSender = sender;
    // Comes first so that the watchdog can reach the process while the rest is still starting. A
    // stop token that arrives during init() waits as a queued call until the main thread handles
    // events.
    if (!startPipeManager()) {
        qCritical().noquote() << "FetchwellApp::init - unable to start HaldenSpyPipeManager.";
        return false;
    }
    // Log messages go to the sender passed in, errors to the separate instance fetched below. A
    // missing sender or a failed connection costs only the remote messages, so the start continues
    // with a warning.
    if (!errorSender
        || !connect(this, SIGNAL(sig_sendHTTPLog(QString)), errorSender, SLOT(slot_sendHTTPLog(QString)),
                    Qt::QueuedConnection))
        qWarning().noquote() << "HaldenSpy - unable to connect signal sig_sendHTTPLog.";
    HTTPErrorSender* serverSender = HTTPErrorSender::getInstance(true);
    if (!serverSender
        || !connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), serverSender,
                    SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection))
        qWarning().noquote() << "FetchwellApp - unable to connect signal sig_sendHTTPError.";

    configReader = new (std::nothrow) ConfigReader(configFilePath());
    if (!configReader) {
        qCritical().noquote() << "FetchwellApp::init() - unable to instantiate ConfigReader.";
        report(QStringLiteral("Unable to instantiate ConfigReader."));
        return false;
    }
    // Must precede everything below: it fills dbArgs and fileCachePath, and also the marker
    // interval and the request size used by the later steps.
    if (!readConfigFile(dbArgs, fileCachePath)) {
        qCritical().noquote() << "FetchwellApp::init - unable to read Corvane database settings from config file.";
        return false;
    }
    if (!readHostURLAndUserNameFromDatabase()) {
        qCritical().noquote()
            << "FetchwellApp::init - unable to read Halden host url and Halden host user name from database.";
        return false;
    }
    // The spy has to exist before the downloader and the log manager are started, since both
    // connect to its signals.
    if (!startHaldenSpy()) {
        qCritical().noquote() << "FetchwellApp::init - unable to start HaldenSpy.";
        return false;
    }
    if (!startFileDownloader()) {
        qCritical().noquote() << "FetchwellApp::init - unable to start FileDownloader.";
        return false;
    }
    // Returns nothing on purpose of the sequence: without a valid sending time or interval the
    // server still runs, only without marker uploads.
    startMarkerSending();
    if (!startLogSendingManager()) {
        qCritical().noquote() << "FetchwellApp::init - unable to start Log sending.";
        return false;
    }
    // Needs all three thread objects, so it can only follow the start steps above.
    if (!connect(haldenSpy, SIGNAL(finished()), fileDownloader, SLOT(deleteLater()), Qt::QueuedConnection)
        || !connect(fileDownloader, SIGNAL(finished()), pipeManager, SLOT(deleteLater()), Qt::QueuedConnection)
        || !connect(pipeManager, SIGNAL(finished()), this, SLOT(deleteLater()), Qt::QueuedConnection)) {
        qCritical().noquote() << "HaldenSpyApp::init - unable to connect signals.";
        report(QStringLiteral("Initializing of Fetchwell has failed."));
        return false;
    }
    return true;
}

bool FetchwellApp::startPipeManager()
{
    pipeManager = new (std::nothrow) FetchwellPipeManager(this);
    if (!pipeManager) {
        qCritical().noquote() << "FetchwellApp::startPipeManager - unable to instantiate HaldenSpyPipeManager.";
        return false;
    }
    // The signal is emitted from the pipe thread's run(), so the queued connection moves the call
    // to the main thread. It is made before start(), otherwise a stop token read at once could be
    // emitted with no receiver.
    if (!connect(pipeManager, SIGNAL(sig_watchdogStop()), this, SLOT(slot_listenToPipeManager()),
                 Qt::QueuedConnection)) {
        qCritical().noquote() << "HaldenSpyApp::startPipeManager - unable to connect signals.";
        return false;
    }
    pipeManager->start(QThread::InheritPriority);
    return true;
}

// Fills more than its two output parameters: the marker interval and the request size go straight
// into members. An empty host does not make it return false; that result is carried by args.valid.
bool FetchwellApp::readConfigFile(DBConnectionArgs& args, QString& cachePath)
{
    if (!configReader->loadConfigFile()) {
        qCritical().noquote() << "HaldenSpyApp::readConfigFile - unable to load server's config file.";
        report(QStringLiteral("Unable to load server's config file."));
        return false;
    }
    const QString hostname = configReader->getDatabaseHostname();
    const QString name = configReader->getDatabaseName();
    const QString port = configReader->getDatabasePort();
    const QString user = configReader->getDatabaseUser();
    const QString password = configReader->getDatabasePassword();
    const QString location = configReader->getDatabaseLocation();
    const bool trust = configReader->getTrustServerCertificate();
    // A configured location takes precedence; the host name is used only when the location is
    // empty.
    args.host = location.isEmpty() ? hostname : location;
    args.databaseName = name;
    args.port = port;
    args.user = user;
    args.password = password;
    args.trustServerCertificate = trust;
    args.windowsAuthenticationFallback = true;
    args.valid = !args.host.isEmpty();
    cachePath = configReader->getFileCachePath();
    markerSendingInterval = configReader->getMarkerSendingInterval();
    maxServerRequestSize = configReader->getMaxServerRequestSize();
    return true;
}

// Opens the connection just for these three settings and closes it again whether or not they could
// be read. The reads stop at the first failure, and true means that the address and the user name
// are both set.
bool FetchwellApp::readHostURLAndUserNameFromDatabase()
{
    if (!connection.openDatabase(dbArgs, QStringLiteral("FetchwellApp"), false)) {
        qCritical().noquote() << "FetchwellApp::readHostURLAndUserNameFromDatabase - openDatabase() returned with error.";
        return false;
    }
    QString hostName;
    QString hostPort;
    bool done = false;
    if (!fetchHaldenHostName(hostName))
        qCritical().noquote() << "FetchwellApp::readHostURLAndUserNameFromDatabase - unable to read values from database.";
    else if (!fetchHaldenHostPort(hostPort))
        qCritical().noquote() << "FetchwellApp::readHostURLFromDatabase - unable to read values from database.";
    else {
        // Plain joining: "halden" and "8443" become "halden:8443". No scheme is added, so it has
        // to be part of the stored host name; the marker upload refuses an address that fails its
        // HTTPS check.
        hostURL = hostName + QLatin1Char(':') + hostPort;
        done = fetchHaldenServerUserNme(serverUserName);
        if (!done)
            qCritical().noquote() << "FetchwellApp::readHostURLFromDatabase - unable to read values from database.";
    }
    connection.closeDatabase();
    return done;
}

// Shared by the three fetch methods below. The key becomes part of the statement text, so pass
// only fixed literals as they do. If several rows match, the first one counts; if none does, value
// is left unchanged and the result is false.
bool FetchwellApp::fetchSetting(const QString& key, QString& value)
{
    QSqlQueryModel model;
    QString error;
    // A fixed key without wildcards: LIKE matches it alone.
    if (!connection.executeSelectQueryIntoModel(
            QStringLiteral("SELECT settingValue FROM vireonix_globalSettings WHERE settingKey LIKE '%1'").arg(key), model,
            error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return false;
    }
    // QSqlQueryModel may load a large result in portions, and rowCount() counts only the rows
    // loaded so far.
    while (model.canFetchMore())
        model.fetchMore();
    if (model.rowCount() < 1) {
        // The key selects the method name shown in the log, so the message still points to the
        // caller although the query is shared.
        qCritical().noquote() << QStringLiteral("FetchwellApp::%1 - unable to read %2 from database.")
                                     .arg(key == QLatin1String("HaldenHostName")   ? QStringLiteral("fetchHaldenHostName")
                                          : key == QLatin1String("HaldenHostPort") ? QStringLiteral("fetchHaldenHostPort")
                                                                                   : QStringLiteral("fetchHaldenServerUserNme"),
                                          key);
        return false;
    }
    value = model.record(0).value(0).toString();
    return true;
}

bool FetchwellApp::fetchHaldenHostName(QString& value) { return fetchSetting(QStringLiteral("HaldenHostName"), value); }

bool FetchwellApp::fetchHaldenHostPort(QString& value) { return fetchSetting(QStringLiteral("HaldenHostPort"), value); }

bool FetchwellApp::fetchHaldenServerUserNme(QString& value)
{
    // Cleared first, so a failed read leaves an empty name and not an earlier one.
    value.clear();
    QString stored;
    if (!fetchSetting(QStringLiteral("ServerUserName"), stored))
        return false;
    value = decryptStoredPassword(stored);
    return true;
}

bool FetchwellApp::startHaldenSpy()
{
    haldenSpy = new (std::nothrow) HaldenSpy(errorSender);
    if (!haldenSpy) {
        qCritical().noquote() << "FetchwellApp::startHaldenSpy - unable to instantiate HaldenSpy.";
        report(QStringLiteral("Unable to instantiate HaldenSpy."));
        return false;
    }
    if (!haldenSpy->init(dbArgs, fileCachePath, configFilePath())) {
        qCritical().noquote() << "FetchwellApp::startHaldenSpy - unable to initialize HaldenSpy.";
        return false;
    }
    // Queued like the error reports, so it goes out once the main thread handles events.
    emit sig_sendHTTPLog(QStringLiteral("FetchwellApp::startHaldenSpy()"));
    return true;
}

// Needs hostURL and serverUserName from the database and the running spy. After init() the
// downloader is triggered in three ways: directly at the start, by the spy's signals and by the
// poll timer.
bool FetchwellApp::startFileDownloader()
{
    fileDownloader = new (std::nothrow) FileDownloader(errorSender);
    if (!fileDownloader) {
        qCritical().noquote() << "FetchwellApp::init - unable to allocate a FileDownloader instance.";
        report(QStringLiteral("Unable to instantiate FileDownloader."));
        return false;
    }
    if (!fileDownloader->init(dbArgs, fileCachePath, hostURL, serverUserName)) {
        qCritical().noquote() << "FetchwellApp::init - unable to initialize a FileDownloader instance.";
        return false;
    }
    // 900000 ms are 15 minutes. Starting the timer before it is connected loses no tick, because a
    // timeout is delivered only by the event loop.
    downloadPollTimer.setInterval(900000);
    downloadPollTimer.start();
    // Called once directly, so that work already waiting is picked up without a signal from the
    // spy or the first poll.
    fileDownloader->slot_thereAreNewFilesToDownload();
    fileDownloader->slot_thereAreNewSystemReportToDownload();
    // The poll repeats only the request for new files; system reports depend on the start call and
    // the spy's signal.
    if (!connect(haldenSpy, SIGNAL(sig_thereAreNewFilesToDownload()), fileDownloader,
                 SLOT(slot_thereAreNewFilesToDownload()), Qt::QueuedConnection)
        || !connect(haldenSpy, SIGNAL(sig_thereAreNewSystemReportToDownload()), fileDownloader,
                    SLOT(slot_thereAreNewSystemReportToDownload()), Qt::QueuedConnection)
        || !connect(&downloadPollTimer, SIGNAL(timeout()), fileDownloader, SLOT(slot_thereAreNewFilesToDownload()),
                    Qt::QueuedConnection)) {
        qCritical().noquote() << "FetchwellApp::init - unable to connect signals.";
        report(QStringLiteral("Unable to initialize FileDownloader."));
        return false;
    }
    emit sig_sendHTTPLog(QStringLiteral("FetchwellApp::startFileDownloader()"));
    return true;
}

// Sets up the first upload only; slot_runMarkerSending() adds the repetition. The sender is
// created before the checks, so it exists even when they fail, and then no timer is started that
// would use it.
void FetchwellApp::startMarkerSending()
{
    markerSender = new FetchwellMarkerSender(dbArgs, hostURL, serverUserName, markerSendingInterval,
                                             maxServerRequestSize);
    QTime sendingTime;
    if (!configReader->getMarkerSendingTime(sendingTime) || !sendingTime.isValid()) {
        qWarning().noquote() << "FetchwellApp::startMarkerSending - unable to read marker send time, markers won't be send.";
        report(QStringLiteral("Unable to read marker send time, markers won't be send."));
        return;
    }
    // Checked here so that slot_runMarkerSending() never passes -1 to its timer.
    if (markerRepeatMs(markerSendingInterval) < 0) {
        const QString text = QStringLiteral(
            "FetchwellApp::startMarkerSending - marker sending interval out of range, markers won't be send.");
        qWarning().noquote() << text;
        report(text);
        return;
    }
    const qint64 delay = markerStartDelay(QDateTime::currentDateTime(), sendingTime);
    if (!connect(&markerStartTimer, SIGNAL(timeout()), this, SLOT(slot_runMarkerSending()))) {
        qCritical().noquote()
            << "FetchwellApp::startMarkerSending - unable to connect marker sending, markers will not be sent.";
        report(QStringLiteral("Initializing of Fetchwell FetchwellApp::startMarkerSending has failed."));
        return;
    }
    markerStartTimer.setSingleShot(true);
    // The cast cannot overflow: the delay is about one day at most, 86400000 ms, or 90000000 ms
    // when the clocks go back an hour, far below the int limit of 2147483647.
    markerStartTimer.setInterval(int(delay));
    markerStartTimer.start();
    qInfo().noquote() << QStringLiteral("FetchwellApp::startMarkerSending - first marker upload in %1 ms.").arg(delay);
}

// Runs once, from the single-shot timer. The sender's network signals are connected here, so a
// second call would connect them twice.
void FetchwellApp::slot_runMarkerSending()
{
    if (!markerSender->initServerConnections()) {
        qCritical().noquote()
            << "FetchwellApp::startMarkerSending - unable to initialize marker sending, markers will not be sent.";
        report(QStringLiteral("Initializing of Fetchwell FetchwellApp::startMarkerSending has failed."));
        return;
    }
    // The same interval is the sender's look-back window: with 24 hours the timer repeats every
    // 86400000 ms and each run selects results of the last 86400 seconds. Changing one without the
    // other would leave gaps or send patients twice.
    markerRepeatTimer.setInterval(markerRepeatMs(markerSendingInterval));
    if (!connect(&markerRepeatTimer, SIGNAL(timeout()), markerSender, SLOT(slot_sendMarkers()))) {
        qCritical().noquote()
            << "FetchwellApp::startMarkerSending - unable to connect marker sending, markers will not be sent.";
        report(QStringLiteral("Initializing of Fetchwell FetchwellApp::startMarkerSending has failed."));
        return;
    }
    // Started before the first run, which blocks this thread, so the interval counts from the
    // start of that run and not from its end.
    markerRepeatTimer.start();
    markerSender->slot_sendMarkers();
}

// Runs after startHaldenSpy(), whose object supplies the signal. Unlike the marker setup, a
// failure here makes init() fail.
bool FetchwellApp::startLogSendingManager()
{
    logManager = std::make_unique<HaldenServerLogManager>();
    if (!logManager->init(hostURL, serverUserName, maxServerRequestSize)) {
        qCritical().noquote() << "FetchwellApp::startLogSendingManager - unable to initialize log sending functionality.";
        report(QStringLiteral("Unable to initialize log sending, logs won't be send."));
        return false;
    }
    // With the default connection type, a signal emitted in another thread is queued and the slot
    // runs in the thread that owns the log manager, here the main thread.
    if (!connect(haldenSpy, SIGNAL(sig_sendServerLogFiles()), logManager.get(), SLOT(slot_sendServerLogs()))) {
        const QString text = QStringLiteral(
            "FetchwellApp::startLogSendingManager - unable to connect log files sending, log files will not be sent.");
        qCritical().noquote() << text;
        report(text);
        return false;
    }
    return true;
}

void FetchwellApp::slot_listenToPipeManager()
{
    // Ends the event loop with code 0; the threads are waited for later, in the destructor.
    QCoreApplication::exit(0);
}
