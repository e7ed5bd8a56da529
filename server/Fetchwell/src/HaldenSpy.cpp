/*
 * Runs the notification server and ties it to the database. init() builds the request handler, the
 * listener and the database handler and connects them; each announcement then arrives in a slot
 * here, is registered in the database, and its outcome goes back as a signal with the same
 * notification id. Successful announcements also trigger a signal that there is something to
 * download. The object is a thread whose event loop starts in the constructor, but as with every
 * QThread its slots run in the thread the object itself lives in, not automatically in the one
 * executing run().
 */
#include <fetchwell/HaldenSpy.h>

#include "HTTPServerRequestHandler.h"
#include "HttpConnectionHandlerPool.h"
#include "HttpListener.h"

#include <fetchwell/HaldenSpyDatabaseHandler.h>
#include <fetchwell/RecordingStates.h>

#include <httperrorsender/HTTPErrorSender.h>

#include <QDebug>
#include <QSettings>

const char* const HaldenSpy::kEventKeySetting = "EventKey";
const char* const HaldenSpy::kEventIvSetting = "EventIV";

namespace {
const char* const kTitle = "Halden spy";
}

HaldenSpy::HaldenSpy(HTTPErrorSender* errorSender)
    : errorSender(errorSender)
{
    // Qt can queue these types between threads in string-based connections only once they are
    // registered by name.
    fetchwell::registerRecordingMetaTypes();
    start(QThread::InheritPriority);
}

// The listener closes first, so that no new connection comes in while the rest is taken down. The
// thread must have ended before the base destructor runs, since destroying a running QThread
// aborts the program. dbHandler has no QObject parent and is deleted by hand; settings, request
// handler and listener are children and go with this object.
HaldenSpy::~HaldenSpy()
{
    if (httpListener)
        httpListener->close();
    quit();
    wait();
    delete dbHandler;
}

void HaldenSpy::run()
{
    qInfo("HaldenSpy thread started");
    exec();
}

// Returns false in every case, so that init() can log, report and leave in one statement.
bool HaldenSpy::fail(const QString& logText, const QString& reportText)
{
    qCritical().noquote() << logText;
    emit sig_sendHTTPError(QStringLiteral("critical"), QLatin1String(kTitle), reportText, QLatin1String(kTitle));
    return false;
}

bool HaldenSpy::init(const DBConnectionArgs& args, const QString& fileCachePath, const QString& configFilePath)
{
    // Connected before anything can fail, because a report emitted by fail() without a receiver
    // would be lost. If this connection itself fails, that is only logged and init() goes on.
    HTTPErrorSender* serverSender = HTTPErrorSender::getInstance(true);
    if (!serverSender
        || !connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), serverSender,
                    SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection))
        qWarning("HaldenSpy - unable to connect signal sig_sendHTTPError.");

    if (fileCachePath.isEmpty())
        return fail(QStringLiteral("HaldenSpyApp::init - the configured file cache path is empty."),
                    QStringLiteral("The configured file cache path is empty."));

    settings = new QSettings(configFilePath, QSettings::IniFormat, this);
    // The group stays open, so whatever the listener reads through this same object is looked up
    // under it too.
    settings->beginGroup(QStringLiteral("VireonixServer"));

    requestHandler = new HTTPServerRequestHandler(this);
    // The keys are in place before the listener exists, so the first request already finds them.
    requestHandler->setEventKeys(settings->value(QLatin1String(kEventKeySetting)).toString(),
                                 settings->value(QLatin1String(kEventIvSetting)).toString());
    httpListener = new HttpListener(settings, requestHandler, this);
    // A listener that does not listen does not make init() fail; only a missing SSL configuration
    // is reported here. Use isListening() to learn whether the server is up.
    if (!httpListener->isListening() && httpListener->connectionPool()
        && !httpListener->connectionPool()->hasSslConfiguration())
        emit sig_sendHTTPError(QStringLiteral("critical"), QLatin1String(kTitle),
                               httpListener->connectionPool()->sslFailure()
                                   + QStringLiteral(" The notification server does not listen."),
                               QLatin1String(kTitle));
    // Created before the connections below, since the slots use it without a null test.
    dbHandler = new HaldenSpyDatabaseHandler(args, fileCachePath);

    // These signatures are compared as text at run time: a renamed or changed signal or slot still
    // compiles and shows up here as false. The chain stops at the first connection that fails.
    const bool connected =
        connect(requestHandler, SIGNAL(sig_newFileFromHost(QString, QString, QString, quint64)), this,
                SLOT(slot_newFileFromHost(QString, QString, QString, quint64)))
        && connect(requestHandler, SIGNAL(sig_newSystemReportFromHost(QString, QString, QString, quint64)), this,
                   SLOT(slot_newSystemReportFromHost(QString, QString, QString, quint64)))
        && connect(requestHandler, SIGNAL(sig_receivedServerLogFilesRequest()), this, SIGNAL(sig_sendServerLogFiles()))
        && connect(requestHandler, SIGNAL(sig_newEventFromHost(QString, QString)), this,
                   SLOT(slot_newEventFromHost(QString, QString)))
        && connect(this, SIGNAL(sig_sendError(QString, quint64)), requestHandler, SLOT(slot_error(QString, quint64)))
        && connect(this, SIGNAL(sig_sendOK(quint64)), requestHandler, SLOT(slot_newFileOK(quint64)))
        && connect(this, SIGNAL(sig_sendSystemReportOK(quint64)), requestHandler,
                   SLOT(slot_newSystemReportFileOK(quint64)));
    if (!connected)
        return fail(QStringLiteral("HaldenSpy::init - unable to connect signals with slots."),
                    QStringLiteral("Unable to initialize HaldenSpy."));

    // The HTTP log is optional, so a missing sender gives a warning and init() still succeeds.
    if (!errorSender
        || !connect(this, SIGNAL(sig_sendHTTPLog(QString)), errorSender, SLOT(slot_sendHTTPLog(QString)),
                    Qt::QueuedConnection))
        qWarning("HaldenSpy - unable to connect signal sig_sendHTTPLog.");
    return true;
}

bool HaldenSpy::isListening() const { return httpListener && httpListener->isListening(); }

quint16 HaldenSpy::serverPort() const { return isListening() ? httpListener->serverPort() : 0; }

void HaldenSpy::slot_newFileFromHost(QString GUID, QString dataIdentifier, QString numberPackages,
                                     quint64 notificationId)
{
    emit sig_sendHTTPLog(QStringLiteral("HaldenSpy::slot_newFileFromHost()"));
    QString error;
    // Announcements left pending from earlier calls are handled in the same call, so this one can
    // be answered with an error because another one failed.
    if (dbHandler->newFileFromHost(GUID, dataIdentifier, numberPackages, error)) {
        // Sent before the download signal, so the verdict for the waiting request goes out ahead
        // of any download work.
        emit sig_sendOK(notificationId);
        emit sig_thereAreNewFilesToDownload();
    } else {
        emit sig_sendError(error, notificationId);
    }
}

void HaldenSpy::slot_newSystemReportFromHost(QString GUID, QString dataIdentifier, QString numberPackages,
                                             quint64 notificationId)
{
    emit sig_sendHTTPLog(QStringLiteral("HaldenSpy::slot_newSystemReportFromHost()"));
    // Runs at every announcement, before the new report is registered, and whether or not that
    // succeeds.
    dbHandler->deleteOldSystemReports();
    if (dbHandler->newSystemReportFileFromHost(GUID, dataIdentifier, numberPackages)) {
        emit sig_sendSystemReportOK(notificationId);
        emit sig_thereAreNewSystemReportToDownload();
    }
}

// Nothing is sent back: the request handler answers the host without waiting for a verdict on
// events.
void HaldenSpy::slot_newEventFromHost(QString GUID, QString eventText) { dbHandler->newEventFromHost(GUID, eventText); }
