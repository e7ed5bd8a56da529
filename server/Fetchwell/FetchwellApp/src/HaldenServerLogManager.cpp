/*
 * Packs the log files of the data folder into numbered zip archives and posts them as Base64 text
 * to the host. init() has to come first, because it supplies the URL, user and size limit and
 * connects the reply slots. slot_sendServerLogs() then drives the work: createLogArchives() calls
 * zipFiles() until the folder is used up, and each archive is encoded, handed to sendLogFiles()
 * and deleted. Posting is asynchronous, so the outcome arrives later in slot_replyReceived().
 */
#include <fetchwellapp/HaldenServerLogManager.h>

#include <fetchwellapp/FetchwellMarkerSender.h>
#include <httperrorsender/HostTls.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>
#include <quazip5/quazipnewinfo.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <zlib.h>

const char* const HaldenServerLogManager::kLoggingRoute = "/haldenhost/api/v1/logging/upload";

namespace {
constexpr qint64 kCopyBlock = 64 * 1024;
}

HaldenServerLogManager::HaldenServerLogManager()
    : networkManager(new QNetworkAccessManager())
{
}

HaldenServerLogManager::~HaldenServerLogManager()
{
    // The manager is created without a parent, so nothing but this destructor frees it.
    delete networkManager;
}

bool HaldenServerLogManager::init(const QString& url, const QString& user, int maxRequestSize)
{
    hostURL = url;
    userName = user;
    maxServerRequestSize = maxRequestSize;
    // SIGNAL and SLOT strings are matched at run time, so a renamed slot still compiles and shows
    // up only as false here. Call init() once: a second call would connect the slots again and run
    // them twice per reply.
    const bool finished = connect(networkManager, SIGNAL(finished(QNetworkReply*)), this,
                                  SLOT(slot_replyReceived(QNetworkReply*)));
    const bool ssl = connect(networkManager, SIGNAL(sslErrors(QNetworkReply*, QList<QSslError>)), this,
                             SLOT(slot_sslErrors(QNetworkReply*, QList<QSslError>)));
    if (!finished || !ssl) {
        qCritical().noquote() << "HaldenServerLogManager::init: Could connect to process";
        return false;
    }
    return true;
}

void HaldenServerLogManager::slot_sendServerLogs()
{
    const QString dataFolder = FetchwellMarkerSender::settingsFolderPath(QStringLiteral("Vireonix_Viewer_V2_2"));
    const QString logFolder = QDir::toNativeSeparators(dataFolder + QStringLiteral("/Log"));
    const QString zipBase = QDir::toNativeSeparators(dataFolder + QStringLiteral("/ServerLog.zip"));
    QStringList archives;
    createLogArchives(logFolder, zipBase, archives);
    for (const QString& archive : archives) {
        QString encoded;
        encodeFileData(archive, encoded);
        // Zipping and encoding block this thread, so waiting events, finished replies among them,
        // get a turn between archives.
        QCoreApplication::processEvents();
        sendLogFiles(encoded);
        // The file can go before the upload ends, because the request carries the encoded copy in
        // memory.
        if (QFile::exists(archive))
            QFile::remove(archive);
    }
}

// Uses start as a cursor that zipFiles() moves forward. If the first archive stops at entry 5, the
// second one begins with entry 5.
void HaldenServerLogManager::createLogArchives(const QString& logFolder, const QString& zipBasePath,
                                               QStringList& archives)
{
    int number = 1;
    int start = 0;
    int previous = -1;
    for (;;) {
        QString path = zipBasePath;
        // The number goes in front of the extension, so ServerLog.zip becomes ServerLog1.zip, then
        // ServerLog2.zip. zipBasePath must contain ".zip", as its position is used unchecked.
        const int suffix = path.lastIndexOf(QLatin1String(".zip"));
        path.replace(suffix, 4, QString::number(number) + QStringLiteral(".zip"));
        bool finished = false;
        zipFiles(logFolder, path, start, finished);
        archives.append(path);
        // A pass that leaves start where the previous pass left it would repeat for ever, so that
        // ends the loop too. previous begins at -1 so that a start of 0 cannot match on the first
        // pass.
        if (start == previous || finished)
            return;
        previous = start;
        ++number;
    }
}

void HaldenServerLogManager::zipFiles(const QString& folder, const QString& zipFilePath, int& startIndex,
                                      bool& finished)
{
    // The limit applies to bytes before compression, not to the size of the archive. Widening to
    // qint64 first matters: ten times 300,000,000 no longer fits a 32-bit int.
    const qint64 limit = qint64(10) * maxServerRequestSize;
    // startIndex is a position in this list, which is read anew on each call. The fixed name order
    // keeps it pointing at the same entry while the folder's contents stay the same.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden,
                                                             QDir::Name | QDir::IgnoreCase);
    QDir().mkpath(QFileInfo(zipFilePath).absolutePath());
    QuaZip zip(zipFilePath);
    if (!zip.open(QuaZip::mdCreate)) {
        qWarning().noquote() << "VireonixWindow::zipFilesInDir()" + QString::number(zip.getZipError());
        // Reporting finished stops createLogArchives() from trying further archives.
        finished = true;
        return;
    }
    qint64 copied = 0;
    for (int index = startIndex; index < entries.size(); ++index) {
        const QFileInfo& info = entries.at(index);
        // Only regular files: a link could hand any file of the machine to the host.
        if (info.isSymLink() || !info.isFile() || !info.filePath().contains(QLatin1String(".log")))
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "VireonixWindow::zipFilesInDir()" + file.errorString();
            continue;
        }
        // The check comes before a file is added, so a file is never split and an archive may pass
        // the limit by its last file. With a limit of 1000 and files of 900, 200 and 50 bytes, the
        // first two go in (1100) and the third opens the next archive.
        if (copied > limit) {
            startIndex = index;
            finished = false;
            file.close();
            zip.close();
            return;
        }
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(info.fileName(), info.filePath()), nullptr, 0, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION)) {
            qWarning().noquote() << "VireonixWindow::zipFilesInDir()" + QString::number(entry.getZipError());
            continue;
        }
        while (!file.atEnd()) {
            const QByteArray block = file.read(kCopyBlock);
            // An empty read before the end means a read error; without the break the loop would
            // never end.
            if (block.isEmpty())
                break;
            const qint64 written = entry.write(block);
            if (written > 0)
                copied += written;
            if (written != block.size())
                break;
        }
        if (entry.getZipError() != UNZ_OK)
            qWarning().noquote() << "VireonixWindow::zipFilesInDir()" + QString::number(entry.getZipError());
        entry.close();
        file.close();
    }
    finished = true;
    zip.close();
}

void HaldenServerLogManager::encodeFileData(const QString& zipFilePath, QString& encoded)
{
    encoded.clear();
    QFile file(zipFilePath);
    if (!file.open(QIODevice::ReadWrite)) {
        qWarning().noquote() << "VireonixWindow::encodeFileData(): Could not open the file.";
        return;
    }
    // Base64 turns 3 bytes into 4 characters, so a 300-byte archive gives 400. The result is plain
    // ASCII, which makes the Latin-1 conversions here and in sendLogFiles() lossless.
    encoded = QString::fromLatin1(file.readAll().toBase64());
}

void HaldenServerLogManager::sendLogFiles(const QString& encoded)
{
    const QString url = hostURL + QLatin1String(kLoggingRoute);
    if (!isHttpsHostUrl(hostURL, QStringLiteral("HaldenServerLogManager::sendLogFiles()")))
        return;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // This is a copy of the default configuration, so the client certificate affects this request
    // and not others in the process.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!httpsGetSSlConfig(tls, QString())) {
        qWarning().noquote() << "HaldenServerLogManager::sendLogFiles(): Unable to open client certificate.";
        return;
    }
    request.setSslConfiguration(tls);
    // The C locale keeps day and month names in English, as HTTP dates require, whatever the
    // system language is.
    request.setRawHeader(
        "Last-Modified",
        QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1());
    request.setRawHeader("username", userName.toUtf8());
    request.setRawHeader("Content-Type", "text/plain");
    const QByteArray body = encoded.toLatin1();
    qInfo().noquote() << QStringLiteral("HaldenServerLogManager::sendLogFiles(): Sending size data: %1 to the endpoint: %2")
                             .arg(body.size())
                             .arg(url);
    networkManager->post(request, body);
}

void HaldenServerLogManager::slot_replyReceived(QNetworkReply* reply)
{
    // Without an HTTP answer the attribute is invalid and toInt() gives 0, so a failed connection
    // is not taken for a 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (!body.isEmpty() && status == 200)
        qInfo().noquote() << "HaldenServerLogManager::slot_replyReceived: OK: New markers have been sent.";
    // The reply may still be in use by the signal that led here, so it is deleted later from the
    // event loop.
    reply->deleteLater();
}

// Only logs the first error. As ignoreSslErrors() is not called, Qt aborts the connection and the
// finished signal still follows.
void HaldenServerLogManager::slot_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    Q_UNUSED(reply)
    if (!errors.isEmpty())
        qWarning().noquote() << "HaldenServerLogManager::slot_sslErrors() - received error: " + errors.first().errorString();
}
