#include <filedownloader/FileDownloader.h>

#include <filedownloader/FileDownloaderDatabaseHandler.h>
#include <filedownloader/FileDownloaderHTTPClient.h>

#include <httperrorsender/HTTPErrorSender.h>
#include <vireonixservercommon/CommonServerFunctions.h>

#include <QDebug>
#include <QDir>

#include <new>

namespace {
const char* const kTitle = "File downloader";
}

FileDownloader::FileDownloader(QObject* sender)
    : errorSender(sender)
{
    fetchwell::registerDownloadMetaTypes();
    start();
}

FileDownloader::~FileDownloader()
{
    if (client) {
        client->quit();
        client->wait();
    }
    if (handler) {
        handler->quit();
        handler->wait();
    }
    // Both are owned here (the deferred deletions of the wiring are cut first).
    if (client)
        disconnect(client, SIGNAL(finished()), nullptr, nullptr);
    if (handler)
        disconnect(handler, SIGNAL(finished()), nullptr, nullptr);
    delete client;
    delete handler;
    if (isRunning()) {
        quit();
        wait();
    }
    qInfo() << "FileDownloader thread finished";
}

void FileDownloader::run()
{
    qInfo() << "FileDownloader thread started";
    exec();
}

void FileDownloader::reportError(const QString& message)
{
    emit sig_sendHTTPError(QStringLiteral("critical"), QLatin1String(kTitle), message, QLatin1String(kTitle));
}

bool FileDownloader::init(const DBConnectionArgs& args, QString cachePath, QString hostURL, QString serverUserName)
{
    fileCachePath = cachePath;
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(true);
    const bool errorConnected =
        sender
        && connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                   SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection);
    if (!errorSender
        || !connect(this, SIGNAL(sig_sendHTTPLog(QString)), errorSender, SLOT(slot_sendHTTPLog(QString)),
                    Qt::QueuedConnection))
        qWarning() << "FileDownloader - unable to connect signal sig_sendHTTPLog.";

    handler = new (std::nothrow) FileDownloaderDatabaseHandler(args, fileCachePath, errorSender);
    if (!handler) {
        qCritical() << "FileDownloader::init - unable to instantiate FileDownloaderDatabaseHandler object.";
        reportError(QStringLiteral("Unable to instantiate FileDownloaderDatabaseHandler."));
        return false;
    }
    client = new (std::nothrow) FileDownloaderHTTPClient();
    if (!client) {
        qCritical() << "FileDownloader::init - unable to instantiate FileDownloaderHTTPClient object.";
        reportError(QStringLiteral("Unable to instantiate FileDownloaderHTTPClient."));
        return false;
    }
    if (!connect(this, SIGNAL(sig_filesToBeDownloaded(QList<newFilesContainer>)), client,
                 SLOT(slot_filesToBeDownloaded(QList<newFilesContainer>)), Qt::QueuedConnection)) {
        qCritical() << "FileDownloader::init - unable to initialize FileDownloaderHTTPClient object.";
        reportError(QStringLiteral("Unable to initialize FileDownloaderHTTPClient."));
        return false;
    }
    bool ok = errorConnected;
    // Registered up to its pause before the client moves on (or, during another registration's
    // pause, kept waiting by the handler), so that every later start check and poll sees the
    // recording's row in its new state or knows it waits (both objects live in this thread).
    ok = ok
         && connect(client,
                    SIGNAL(sig_sendFileInfo(QString, QString, boost::posix_time::ptime, boost::posix_time::ptime, QString,
                                            Rational::Rational<int>, int, std::vector<QString>, std::vector<QString>,
                                            QString, QList<AnnotationFromFile>)),
                    handler,
                    SLOT(slot_sendFileInfo(QString, QString, boost::posix_time::ptime, boost::posix_time::ptime, QString,
                                           Rational::Rational<int>, int, std::vector<QString>, std::vector<QString>,
                                           QString, QList<AnnotationFromFile>)),
                    Qt::DirectConnection);
    ok = ok
         && connect(client, SIGNAL(sig_fileReadingError(QString, bool)), this, SLOT(slot_fileReadingError(QString, bool)));
    ok = ok
         && connect(client, SIGNAL(sig_fileDownloadError(QString, bool)), this,
                    SLOT(slot_fileDownloadError(QString, bool)));
    ok = ok && connect(client, SIGNAL(finished()), handler, SLOT(deleteLater()));
    ok = ok
         && connect(client, SIGNAL(sig_updateSysterReportFileCacheState(QString)), handler,
                    SLOT(slot_updateSysterReportFileCacheState(QString)));
    ok = ok && connect(handler, SIGNAL(finished()), this, SLOT(deleteLater()));
    // While read recordings wait for their registration (the one before is in its pause), the
    // next recording is not fetched.
    ok = ok
         && connect(handler, SIGNAL(sig_readyForRecordings()), client, SLOT(slot_resumeRecordings()),
                    Qt::QueuedConnection);
    // The handler's implant conflicts and refusals go to the host like every other report.
    ok = ok
         && (!sender
             || connect(handler, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                        SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection));
    if (!ok) {
        qCritical() << "FileDownloader::init - not all connects are successfull.";
        reportError(QStringLiteral("Unable to initialize FileDownloader."));
        return false;
    }
    // A list may arrive after an item of it has ended: an item starts only while its row is
    // still announced.
    FileDownloaderDatabaseHandler* database = handler;
    client->setAnnouncedCheck([database](const newFilesContainer& item) { return database->isStillAnnounced(item); });
    client->setRecordingsHeld([database] { return database->recordingsWaiting(); });
    if (!client->init(hostURL, serverUserName)) {
        qCritical() << "FileDownloader::init - unable to initialize FileDownloaderHTTPClient object.";
        return false;
    }
    return true;
}

bool FileDownloader::isFileCacheReadable()
{
    const QString trimmed = fileCachePath.trimmed();
    QStringList resolved;
    QString error;
    bool onLocalDrive = true;
    if (resolveNetworkPaths(QStringList{trimmed}, resolved, error, onLocalDrive) < 0) {
        qWarning().noquote() << "Could not obtain UNC path for the file: " + trimmed + "; Error: " + error;
        return false;
    }
    return !resolved.isEmpty() && QDir(resolved.first()).exists();
}

void FileDownloader::slot_thereAreNewFilesToDownload()
{
    if (!handler || !isFileCacheReadable())
        return;
    emit sig_sendHTTPLog(QStringLiteral("FileDownloader::slot_thereAreNewFilesToDownload()"));
    if (!handler->monitorDatabase()) {
        qWarning() << "databaseHandler::monitorDatabase went wrong.";
        return;
    }
    handOver();
}

void FileDownloader::slot_thereAreNewSystemReportToDownload()
{
    if (!handler)
        return;
    emit sig_sendHTTPLog(QStringLiteral("FileDownloader::slot_thereAreNewSystemReportToDownload()"));
    if (!handler->monitorDatabaseForSystemReport()) {
        qWarning() << "databaseHandler::monitorDatabaseForSystemReport went wrong.";
        return;
    }
    handOver();
}

void FileDownloader::handOver()
{
    const QList<newFilesContainer> copy = handler->downloadList();
    if (!copy.isEmpty())
        emit sig_filesToBeDownloaded(copy);
}

void FileDownloader::slot_fileDownloadError(QString fileName, bool isSystemReport)
{
    if (handler)
        handler->fileDownloadError(fileName, isSystemReport);
}

void FileDownloader::slot_fileReadingError(QString fileName, bool isSystemReport)
{
    if (handler)
        handler->fileReadingError(fileName, isSystemReport);
}
