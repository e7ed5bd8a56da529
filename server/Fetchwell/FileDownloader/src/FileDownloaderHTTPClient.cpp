/*
 * Fetches announced recordings and system reports from the host over HTTPS, one item at a time,
 * and hands recordings to a file reader. slot_filesToBeDownloaded() fills the queue, and the item
 * in progress stays at its head while its numbered Base64 packages arrive one after another
 * through slot_requestFinished(). A cleared ready flag means an item is in progress, a set pending
 * flag means a request is under way. Finished items usually wake the queue again by posting
 * slot_filesToBeDownloaded() with an empty list. init() must have succeeded before items are
 * queued, because it creates the network manager and the reader.
 */
#include <filedownloader/FileDownloaderHTTPClient.h>

#include <filedownloader/FileDownloaderFileReader.h>

#include <commonconfig/CommonConfig.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <httperrorsender/HostTls.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSettings>
#include <QSslConfiguration>
#include <QUrl>

#include <new>
#include <utility>

namespace {

const char* const kTitle = "File downloader HTTP client";
const char* const kRecordingRoute = "/haldenhost/api/v1/eeg/edf/data";
const char* const kReportRoute = "/haldenhost/api/v1/systemreport/data";

// A missing key gives an invalid variant whose conversion fails, so it takes the fallback just as
// text, zero and negative numbers do: "5000" yields 5000, while "abc", "0" and "-5" yield the
// fallback. A limit can therefore not be switched off by setting it to 0.
qint64 sizeSetting(const QSettings& settings, const char* key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = settings.value(QString::fromLatin1(key)).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// For a recording this is the path of the packed file, not item.filePath itself. The same path
// serves as download target and as the test for an item that is already in the cache.
QString cacheFileOf(const newFilesContainer& item)
{
    return item.isSystemReport ? item.filePath : fetchwell::recordingPackagePath(item.filePath);
}

// The suffix to strip depends on the kind of item, so isSystemReport must agree with the ending of
// filePath for the host to be asked for the right name.
QString dataIdentifierOf(const newFilesContainer& item)
{
    return fetchwell::fileNameWithoutEnding(item.filePath, QLatin1String(item.isSystemReport
                                                                             ? fetchwell::kSystemReportSuffix
                                                                             : fetchwell::kRecordingSuffix));
}

} // namespace

// The type registration comes first because lists of newFilesContainer are later passed through
// queued calls, which need types known to Qt's meta-object system. The attribute is set on the
// request member that every download reuses, which keeps them all off HTTP/2.
FileDownloaderHTTPClient::FileDownloaderHTTPClient()
{
    fetchwell::registerDownloadMetaTypes();
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    start();
}

// The event loop is stopped and the thread joined before the manager and the reader are deleted.
FileDownloaderHTTPClient::~FileDownloaderHTTPClient()
{
    if (isRunning()) {
        quit();
        wait();
    }
    // The manager is also a child of this object. Deleting it here takes it off the list of
    // children, so the base class does not delete it a second time.
    delete manager;
    delete reader;
    qInfo() << "FileDownloaderHTTPClient thread finished";
}

// The thread does no work of its own; it runs an event loop until the destructor calls quit().
void FileDownloaderHTTPClient::run()
{
    qInfo() << "FileDownloaderHTTPClient thread started";
    exec();
}

// May be called before the reader exists, but init() calls it again with the values from the
// settings, so limits meant to override those have to be set after init().
void FileDownloaderHTTPClient::setLimits(qint64 maxDownload, qint64 maxRecording)
{
    maxDownloadSize = maxDownload;
    maxRecordingSize = maxRecording;
    if (reader)
        reader->setMaxRecordingSize(maxRecording);
}

// The message gets to the error sender only once init() has connected the signal, and it arrives
// there as a queued call.
void FileDownloaderHTTPClient::reportError(const QString& message)
{
    emit sig_sendHTTPError(QStringLiteral("critical"), QLatin1String(kTitle), message, QLatin1String(kTitle));
}

// Returns false at the first step that fails, leaving the later members unset, so the object must
// not be given downloads after a false result. The URL and user name are stored first because the
// HTTPS check and setSslConfiguration() read them.
bool FileDownloaderHTTPClient::init(QString url, QString user)
{
    hostURL = url;
    userName = user;
    // Connected before everything else so that the failures reported further down can be
    // delivered. A missing sender only costs the error reports and does not stop the
    // initialization.
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(true);
    if (!sender
        || !connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                    SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection))
        qWarning() << "FileDownloaderHTTPClient - unable to connect signal sig_sendHTTPError.";
    // Requests carry the client certificate and the user name: never in plain text.
    if (!isHttpsHostUrl(hostURL, QStringLiteral("FileDownloaderHTTPClient::init()"))) {
        reportError(QStringLiteral("Unable to initialize FileDownloaderHTTPClient."));
        return false;
    }
    manager = new (std::nothrow) QNetworkAccessManager(this);
    if (!manager) {
        qCritical() << "FileDownloaderHTTPClient::init() - could not allocate object.";
        reportError(QStringLiteral("Unable to instantiate FileDownloaderHTTPclient."));
        return false;
    }
    qRegisterMetaType<QNetworkReply*>("QNetworkReply*");
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
    if (!connect(manager, SIGNAL(finished(QNetworkReply*)), this, SLOT(slot_requestFinished(QNetworkReply*)))
        || !connect(manager, SIGNAL(sslErrors(QNetworkReply*, QList<QSslError>)), this,
                    SLOT(slot_sslErrors(QNetworkReply*, QList<QSslError>)))) {
        qCritical() << "FileDownloaderHTTPClient::init() - not all connects successful.";
        reportError(QStringLiteral("Unable to initialize FileDownloaderHTTPClient."));
        return false;
    }
    reader = new (std::nothrow) FileDownloaderFileReader();
    if (!reader) {
        qCritical() << "FileDownloaderHTTPClient::init - unable to instantiate FileDownloaderFileReader object.";
        reportError(QStringLiteral("Unable to instantiate FileDownloaderFileReader."));
        return false;
    }
    if (!connect(reader,
                 SIGNAL(sig_sendFileInfo(QString, QString, boost::posix_time::ptime, boost::posix_time::ptime, QString,
                                         Rational::Rational<int>, int, std::vector<QString>, std::vector<QString>,
                                         QString, QList<AnnotationFromFile>)),
                 this,
                 SLOT(slot_sendFileInfo(QString, QString, boost::posix_time::ptime, boost::posix_time::ptime, QString,
                                        Rational::Rational<int>, int, std::vector<QString>, std::vector<QString>,
                                        QString, QList<AnnotationFromFile>)))) {
        qCritical() << "FileDownloaderHTTPClient::init() - not all connects successful.";
        reportError(QStringLiteral("Unable to initialize FileDownloaderFileReader."));
        return false;
    }
    // Has to follow the creation of the reader: setLimits() passes the recording limit on only if
    // there is one.
    const auto settings = openCommonSettings();
    setLimits(sizeSetting(*settings, fetchwell::kMaxDownloadSizeSetting, fetchwell::kDefaultMaxDownloadSize),
              sizeSetting(*settings, fetchwell::kMaxRecordingSizeSetting, fetchwell::kDefaultMaxRecordingSize));
    if (!setSslConfiguration()) {
        qCritical() << "FileDownloaderHTTPClient::init - setSslConfiguration failed.";
        return false;
    }
    return true;
}

// Prepares the shared request once, and each later download only changes its URL and time-out.
// init() must have stored the user name before, as it is copied into a header here.
bool FileDownloaderHTTPClient::setSslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!httpsGetSSlConfig(config, QString())) {
        qWarning() << "FileDownloaderHTTPClient::setSslConfiguration(): Unable to open client certificate.";
        return false;
    }
    // The C locale keeps day and month names in English on any machine, and the literal GMT fits
    // because the time is taken in UTC. All requests carry the time of this call, not their own.
    const QString lastModified = QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                                       QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    request.setRawHeader("Last-Modified", lastModified.toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("username", userName.toUtf8());
    request.setSslConfiguration(config);
    return true;
}

// Adds items and also serves as the wake-up of the queue: an empty list adds nothing but still
// sorts the queue and starts its first item if nothing is in progress. An item whose filePath is
// already queued is dropped, even if its other fields differ.
void FileDownloaderHTTPClient::slot_filesToBeDownloaded(QList<newFilesContainer> fileList)
{
    for (const newFilesContainer& item : fileList) {
        bool queued = false;
        for (const newFilesContainer& present : queue)
            queued = queued || present.filePath == item.filePath;
        if (!queued)
            queue.append(item);
    }
    prioritizeQueue();
    if (queue.isEmpty())
        return;
    // Both flags are tested in both branches, because a recording and a report share currentReply,
    // targetFile and the head of the queue and must not be in progress together.
    if (queue.first().isSystemReport) {
        if (readyForNextReport && readyForNextFile)
            downloadOneSystemReport();
    } else if (readyForNextFile && readyForNextReport) {
        downloadOneFile();
    }
}

// Starts the recording that downloadOneFile() left in the queue while recordingsHeld() was true.
void FileDownloaderHTTPClient::slot_resumeRecordings()
{
    slot_filesToBeDownloaded(QList<newFilesContainer>());
}

void FileDownloaderHTTPClient::prioritizeQueue()
{
    // The item in progress keeps the first place; moved items go directly behind it.
    const bool busy = !readyForNextFile || !readyForNextReport;
    const int front = busy ? 1 : 0;
    // The second pass goes in front of the first, so connectionState 10 beats reports, which beat
    // the rest. Each moved item lands at the front, which reverses the moved ones: an idle queue
    // of recording A, report B, report C and recording D with state 10 becomes C, B, A, D after
    // pass 0 and D, C, B, A after pass 1.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 1; i < queue.size(); ++i) {
            const newFilesContainer& item = queue.at(i);
            const bool move = pass == 0 ? item.isSystemReport : item.connectionState == 10;
            if (move && i != front)
                queue.move(i, front);
        }
    }
}

// Frees the flag of the given kind and drops the head of the queue, so references to that item are
// invalid afterwards. The next start is posted rather than called, which lets the current slot
// return first and avoids recursion over a long run of cached files.
void FileDownloaderHTTPClient::finishFirstItem(bool isSystemReport)
{
    if (isSystemReport)
        readyForNextReport = true;
    else
        readyForNextFile = true;
    if (!queue.isEmpty())
        queue.removeFirst();
    QMetaObject::invokeMethod(this, "slot_filesToBeDownloaded", Qt::QueuedConnection,
                              Q_ARG(QList<newFilesContainer>, QList<newFilesContainer>()));
}

// Counterpart of finishFirstItem() for a downloaded recording, which may send the next request
// before it returns. That start overwrites targetFile and can clear the buffers, so the caller
// must have taken out what it still needs.
void FileDownloaderHTTPClient::finishFirstItemStartingNext()
{
    readyForNextFile = true;
    if (!queue.isEmpty())
        queue.removeFirst();
    prioritizeQueue();
    // Only an item that goes to the host starts here; one whose file is in the cache is read
    // after this recording, so that recordings are registered in the order they are taken.
    if (!queue.isEmpty() && readyForNextReport && !QFile::exists(cacheFileOf(queue.first()))) {
        // If downloadOneFile() returns at once because recordings are held, nothing is posted
        // here; slot_resumeRecordings() starts the item later.
        if (queue.first().isSystemReport)
            downloadOneSystemReport();
        else
            downloadOneFile();
        return;
    }
    QMetaObject::invokeMethod(this, "slot_filesToBeDownloaded", Qt::QueuedConnection,
                              Q_ARG(QList<newFilesContainer>, QList<newFilesContainer>()));
}

// Needs a non-empty queue. Without an announcedCheck every item counts as announced. A dropped
// item wakes the queue by a posted call, and since callers ask before clearing their ready flag,
// there is no flag to restore.
bool FileDownloaderHTTPClient::firstItemStillAnnounced()
{
    const newFilesContainer& item = queue.first();
    if (!announcedCheck || announcedCheck(item))
        return true;
    qInfo().noquote() << "FileDownloaderHTTPClient - " + item.filePath
                             + " is no longer announced; it is not downloaded.";
    queue.removeFirst();
    QMetaObject::invokeMethod(this, "slot_filesToBeDownloaded", Qt::QueuedConnection,
                              Q_ARG(QList<newFilesContainer>, QList<newFilesContainer>()));
    return false;
}

// Starts the recording at the head of the queue, which the callers have made sure is not a report.
// Leaving early because recordings are held keeps the item queued and the ready flag set.
void FileDownloaderHTTPClient::downloadOneFile()
{
    // Recordings read and not yet registered: the next one starts with slot_resumeRecordings.
    if (queue.isEmpty() || (recordingsHeld && recordingsHeld()) || !firstItemStillAnnounced())
        return;
    const QString path = cacheFileOf(queue.first());
    targetFile.setFileName(path);
    recordingBuffer.clear();
    qInfo().noquote() << "File to download: " + path;
    // Cleared before any further step, so that a list arriving during the download neither starts
    // a second item nor moves this one from the first place.
    readyForNextFile = false;
    if (targetFile.exists()) {
        // Only a complete download is ever renamed to the final name.
        qWarning().noquote() << "FileDownloaderHTTPClient::downloadOneFile - the file " + path
                                    + " already exists. It is unpacked and read without a new download.";
        // The empty array tells unpackAndRead() to take the data from the file.
        unpackAndRead(path, QByteArray());
        finishFirstItem(false);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qCritical().noquote() << "FileDownloaderHTTPClient::downloadOneFile - unable to make directory for file: " + path;
        reportError(QStringLiteral("File downloader was unabe to create a necessary directory for the downloaded file."));
        readyForNextFile = true;
        queue.removeFirst();
        return;
    }
    requestRecordingPackage();
}

// Works like downloadOneFile(), except that recordingsHeld() is not asked, so held recordings do
// not stop a report that is first in the queue. A report already on disk is only announced as
// written, not opened.
void FileDownloaderHTTPClient::downloadOneSystemReport()
{
    if (queue.isEmpty() || !firstItemStillAnnounced())
        return;
    const QString path = queue.first().filePath;
    targetFile.setFileName(path);
    reportBuffer.clear();
    qInfo().noquote() << "System report to download: " + path;
    readyForNextReport = false;
    if (targetFile.exists()) {
        qWarning().noquote() << "FileDownloaderHTTPClient::downloadOneSystemReport - the file " + path
                                    + " already exists. It is recorded as written without a new download.";
        emit sig_updateSysterReportFileCacheState(queue.first().filePath);
        finishFirstItem(true);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qCritical().noquote() << "FileDownloaderHTTPClient::downloadOneSystemReport - unable to make directory for file: "
                                     + path;
        reportError(
            QStringLiteral("File downloader was unabe to create a necessary directory for the downloaded system report."));
        readyForNextReport = true;
        queue.removeFirst();
        return;
    }
    requestSystemReportPackage();
}

void FileDownloaderHTTPClient::requestRecordingPackage() { requestPackage(false); }

void FileDownloaderHTTPClient::requestSystemReportPackage() { requestPackage(true); }

// Requests the package that item.packageNumber points to, for the first download step, for the
// following ones and for retries alike. The argument picks route and pending flag while the
// identifier depends on the item, so both must name the same kind.
void FileDownloaderHTTPClient::requestPackage(bool isSystemReport)
{
    if (fileRequestPending || reportRequestPending || queue.isEmpty())
        return;
    newFilesContainer& item = queue.first();
    // The count covers the whole item and is not reset by a package that succeeds. Starting from
    // 0, the first and second failure lead to a retry, and the third raises it to 3, so the item
    // is given up here instead of being requested a fourth time.
    if (item.failedAttempts >= 3) {
        emit sig_fileDownloadError(item.filePath, item.isSystemReport);
        queue.removeFirst();
        if (isSystemReport)
            readyForNextReport = true;
        else
            readyForNextFile = true;
        return;
    }
    if (isSystemReport)
        reportRequestPending = true;
    else
        fileRequestPending = true;
    // Both values are percent-encoded so that a character such as "&" or "=" in them cannot split
    // the query, and the text is already in encoded form when QUrl parses it strictly.
    const QByteArray url = hostURL.toUtf8() + (isSystemReport ? kReportRoute : kRecordingRoute) + "?patientGuid="
                           + QUrl::toPercentEncoding(item.GUID) + "&dataIdentifier="
                           + QUrl::toPercentEncoding(dataIdentifierOf(item))
                           + "&packageNumber=" + QByteArray::number(item.packageNumber);
    request.setUrl(QUrl::fromEncoded(url, QUrl::StrictMode));
    // Without a time-out a host that stops answering would hold every download for ever.
    request.setTransferTimeout(stallTimeoutMs);
    currentReply = manager->get(request);
}

// Handles the end of each request. An error leads to a retry, a package before the last to the
// next request, and the last package to decoding. The reply is released with deleteLater() because
// it is still emitting its signal.
void FileDownloaderHTTPClient::slot_requestFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != currentReply) {
        // A reply of an earlier request that was already handled (or aborted).
        return;
    }
    currentReply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        httpRequestFinishedWithError(
            QStringLiteral("FileDownloaderHTTPClient::slot_requestFinished - FileDownloader has received an error for a "
                           "file request. Error code is: ")
            + QString::number(int(reply->error())) + QStringLiteral(", errorString is: ") + reply->errorString()
            + QStringLiteral(". File name is: ") + (queue.isEmpty() ? QString() : queue.first().filePath));
        return;
    }
    const QByteArray body = reply->readAll();
    // Remembers the kind before the flags are cleared; they must be cleared before
    // requestPackage(), which does nothing while one is set.
    const bool recording = fileRequestPending;
    if (!fileRequestPending && !reportRequestPending) {
        httpRequestFinishedWithError(QStringLiteral("FileDownloaderHTTPClient::slot_requestFinished - Unkown network reply : ")
                                     + QString::fromUtf8(body.left(1000)));
        return;
    }
    fileRequestPending = false;
    reportRequestPending = false;
    newFilesContainer& item = queue.first();
    QByteArray& buffer = recording ? recordingBuffer : reportBuffer;
    buffer.append(body);
    // Checked on the text collected so far, after every package, so an oversized download ends
    // early instead of filling memory. The item is dropped without a retry.
    if (buffer.size() > maxDownloadSize) {
        const QString message = QStringLiteral("FileDownloaderHTTPClient::slot_requestFinished - the download of ")
                                + item.filePath + QStringLiteral(" exceeds %1 bytes of Base64 text; it is given up.")
                                                      .arg(maxDownloadSize);
        qCritical().noquote() << message;
        reportError(message);
        buffer.clear();
        emit sig_fileDownloadError(item.filePath, item.isSystemReport);
        finishFirstItem(!recording);
        return;
    }
    // Package numbers count from 0: with numberHTTPPackages 3, packages 0 and 1 lead to another
    // request and package 2 completes the item. The packages are joined as text and decoded once
    // at the end, so a package may end in the middle of a Base64 group.
    if (item.packageNumber < item.numberHTTPPackages - 1) {
        ++item.packageNumber;
        requestPackage(!recording);
        return;
    }
    if (recording) {
        // Path and data are taken out before the next item starts, because downloadOneFile()
        // points targetFile at the new item and clears recordingBuffer. The reference to the queue
        // item is invalid after that call too.
        const QString path = targetFile.fileName();
        const bool decoded = decodeAndWriteFile(false);
        QByteArray downloaded = std::exchange(downloadedRecording, QByteArray());
        // The next item's first request travels while this recording is unpacked, read and
        // registered.
        finishFirstItemStartingNext();
        if (!decoded) {
            qCritical() << "FileDownloaderHTTPClient::slot_requestFinished - decodeAndWriteFile returned with error.";
            emit sig_fileReadingError(path, false);
        } else {
            unpackAndRead(path, downloaded);
        }
    } else {
        if (decodeAndWriteFile(true)) {
            emit sig_updateSysterReportFileCacheState(item.filePath);
        } else {
            qCritical() << "FileDownloaderHTTPClient::slot_requestFinished - decodeAndWriteFile returned with error.";
            emit sig_fileReadingError(targetFile.fileName(), true);
        }
        finishFirstItem(true);
    }
}

void FileDownloaderHTTPClient::unpackAndRead(const QString& gzipPath, const QByteArray& downloaded)
{
    // A download just received is unpacked from memory, a ".gzip" found in the cache from its file.
    const bool ok = downloaded.isEmpty() ? reader->handleNewFile(gzipPath) : reader->handleNewFile(gzipPath, downloaded);
    // A recording that cannot be read is reported but not fetched again; its queue entry is
    // removed whatever the result.
    if (!ok) {
        qCritical() << "FileDownloaderHTTPClient::slot_requestFinished - handleNewFile returned with error.";
        emit sig_fileReadingError(gzipPath, false);
    }
}

// Clears the pending flags first, as requestPackage() would otherwise return at once. The package
// number and the buffer stay as they are, so the retry asks for the failed package only and keeps
// those already received.
void FileDownloaderHTTPClient::httpRequestFinishedWithError(QString message)
{
    reportError(message);
    qCritical().noquote() << message;
    fileRequestPending = false;
    reportRequestPending = false;
    if (queue.isEmpty())
        return;
    ++queue.first().failedAttempts;
    requestPackage(queue.first().isSystemReport);
}

// Empties the buffer of the given kind whether or not decoding succeeds. A recording ends up in
// downloadedRecording, a report in the file named by targetFile, which must still belong to the
// finished item.
bool FileDownloaderHTTPClient::decodeAndWriteFile(bool isSystemReport)
{
    QByteArray& buffer = isSystemReport ? reportBuffer : recordingBuffer;
    const QString path = targetFile.fileName();
    auto decoded = fetchwell::decodePackageText(buffer);
    buffer.clear();
    if (!decoded) {
        const QString message =
            QStringLiteral("FileDownloaderHTTPClient::decodeAndWriteFile() - the received text of ") + path
            + QStringLiteral(" is not Base64.");
        qCritical().noquote() << message;
        reportError(message);
        return false;
    }
    if (!isSystemReport) {
        // The reader unpacks the recording's gzip data from memory; the ".gzip" file is written
        // only when it cannot be unpacked.
        downloadedRecording = std::move(decoded.decoded);
        // An empty text decodes without error, so emptiness needs its own test. Passed on, an
        // empty array would make unpackAndRead() look for a file that was not written.
        if (!downloadedRecording.isEmpty())
            return true;
        qCritical().noquote() << "FileDownloaderHTTPClient::decodeAndWriteFile() - unable to write data to file " + path;
        reportError(QStringLiteral("FileDownloaderHTTPClient was unable to write data of the downloaded file."));
        return false;
    }
    // Written unnamed or under a temporary name beside the target; the final name appears only
    // when the file is complete, and durably, before the report is recorded as written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << "FileDownloaderHTTPClient::decodeAndWriteFile() - unable to open file " + path
                                     + " for writing.";
        reportError(QStringLiteral("FileDownloaderHTTPClient was unable to open the downloaded file."));
        return false;
    }
    const QByteArray& bytes = *decoded;
    // The size test catches short writes as well as errors. After cancelWriting(), commit()
    // discards the written data instead of renaming it to the final name.
    if (bytes.isEmpty() || file.write(bytes) != bytes.size() || !fetchwell::commitDurably(file)) {
        file.cancelWriting();
        file.commit();
        qCritical().noquote() << "FileDownloaderHTTPClient::decodeAndWriteFile() - unable to write data to file " + path;
        reportError(QStringLiteral("FileDownloaderHTTPClient was unable to write data of the downloaded file."));
        return false;
    }
    return true;
}

// Only reports. As ignoreSslErrors() is not called, Qt ends the connection and the reply then
// arrives in slot_requestFinished() with an error, where it counts as a failed attempt.
void FileDownloaderHTTPClient::slot_sslErrors(QNetworkReply* reply, QList<QSslError> errors)
{
    if (errors.isEmpty())
        return;
    qCritical().noquote() << "FileDownloaderHTTPClient::slot_sslErrors - Got SSL error as network reply for HTTP Request. "
                             "Error code: "
                                 + QString::number(int(reply->error())) + " Error message: " + errors.first().errorString();
    reportError(QStringLiteral("An error has arrived to FileDownloader over slot_sslErrors()."));
}

// Passes the reader's result on unchanged under this object's own signal, so receivers need no
// access to the reader.
void FileDownloaderHTTPClient::slot_sendFileInfo(QString fileName, QString implantID, boost::posix_time::ptime startTime,
                                                 boost::posix_time::ptime endTime, QString modality,
                                                 Rational::Rational<int> samplingRate, int numberOfSamples,
                                                 std::vector<QString> channelLabels,
                                                 std::vector<QString> referenceLabels, QString channelTypes,
                                                 QList<AnnotationFromFile> allAnnotationsFromFile)
{
    emit sig_sendFileInfo(fileName, implantID, startTime, endTime, modality, samplingRate, numberOfSamples,
                          channelLabels, referenceLabels, channelTypes, allAnnotationsFromFile);
}
