// Downloads and registers a batch of generated recordings served by the fake host, and fetches
// the same packages with curl over HTTPS with the same client certificate in the same run.
//   FileDownloaderBench [recordings] [seconds per recording] [packages]
// The pipeline pauses 1 s per registration (between the patient's and the session's time
// stamps), which caps recordings/s near 1; its figure besides the pauses is printed too (the
// downloads go on during a pause, the registrations follow each other). The fake
// host runs in a thread of its own, as a remote host would, for the pipeline and curl alike.
#include "../tests/DownloadTestSupport.h"

#include <filedownloader/DownloadRecords.h>
#include <filedownloader/FileDownloader.h>
#include <filedownloader/FileDownloaderDatabaseHandler.h>
#include <filedownloader/FileDownloaderFileReader.h>
#include <filedownloader/FileDownloaderHTTPClient.h>

#include <StoreTestSupport.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using vx::test::FakeHostService;

// The database handler's pause per registration (its default).
constexpr double kRegistrationPauseSeconds = 1.0;

int main(int argc, char** argv)
{
    vx::test::TempDataFolder data;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args.at(1).toInt() : 20;
    const int seconds = args.size() > 2 ? args.at(2).toInt() : 600;
    const int packages = args.size() > 3 ? args.at(3).toInt() : 4;
    const QString guid = QStringLiteral("be4c0000-0000-4000-8000-00000000beef");

    fetchtest::configureHostTls();
    QThread hostThread;
    hostThread.start();
    FakeHostService host;
    host.moveToThread(&hostThread);
    // Calls into the host run in its thread.
    const auto inHost = [&](const std::function<void()>& call) {
        QMetaObject::invokeMethod(&host, call, Qt::BlockingQueuedConnection);
    };
    const auto stopHost = [&] {
        inHost([&] { host.stop(); host.moveToThread(QCoreApplication::instance()->thread()); });
        hostThread.quit();
        hostThread.wait();
    };
    QString error;
    bool started = false;
    inHost([&] { started = host.start(fetchtest::certificates(), error); });
    if (!started) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        stopHost();
        return 1;
    }
    vx::test::StoreDatabase db(vx::test::Backend::Firebird);
    if (!db.prepare(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    const QString cache = dir.path() + QStringLiteral("/cache");
    QDir().mkpath(cache);
    const int patient = db.insert(QStringLiteral("vireonix_patients"), {"GUID", "connectionState"}, {guid, 30},
                                  QStringLiteral("patientID"));
    db.insert(QStringLiteral("vireonix_implants"), {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
              {patient, QString(""), 1, 1}, QStringLiteral("implantID"));
    db.insert(QStringLiteral("vireonix_SessionsWorkedUp"), {"patientID", "pluginName"},
              {patient, QString::fromLatin1(fetchwell::kSessionPluginName)}, QStringLiteral("sessionWorkUpID"));
    qint64 textBytes = 0;
    QByteArray sampleText; // one recording's joined package text
    QStringList urls;
    const QDateTime start(QDate(2024, 6, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("B%1").arg(i);
        const QByteArray file = fetchtest::gzip(
            fetchtest::sealedRecording(QStringLiteral("IMPB"), start.addSecs(qint64(i) * (seconds + 60)), seconds));
        textBytes += file.toBase64().size();
        if (sampleText.isEmpty())
            sampleText = file.toBase64();
        inHost([&] { host.servePackages(FakeHostService::kRecordingPackageRoute, guid, name, file, packages); });
        db.insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
                  {patient, cache + QLatin1Char('/') + guid + QLatin1Char('/') + name + QStringLiteral(".edfe"), 1, packages},
                  QStringLiteral("fileassocid"));
        for (int p = 0; p < packages; ++p)
            urls << host.baseUrl() + QLatin1String(FakeHostService::kRecordingPackageRoute) + QStringLiteral("?patientGuid=")
                        + guid + QStringLiteral("&dataIdentifier=") + name + QStringLiteral("&packageNumber=")
                        + QString::number(p);
    }
    const double megabytes = double(textBytes) / 1e6;

    // The pipeline: poll, download, unpack, read, register.
    FileDownloader downloader(nullptr);
    if (!downloader.init(db.args(), cache, host.baseUrl(), QStringLiteral("VireonixServer"))) {
        std::fprintf(stderr, "FileDownloader::init failed\n");
        return 1;
    }
    const auto registered = [&] {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_fileassociations WHERE cacheState = 2")).toInt();
    };
    // A plain event loop, as Fetchwell's main thread runs one (QTest::qWaitFor sleeps 10 ms
    // between its turns, which would delay every reply of the pipeline).
    const auto waitUntil = [](const std::function<bool()>& done, int pollMs) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(pollMs);
        if (!done())
            loop.exec();
    };
    // The end of each item is taken from the client's signals, not from polls of the database
    // (a poll on the pipeline's thread is a transaction of its own, a forced write); the
    // registration of a recording has ended when the client's file information has been handled.
    QEventLoop pipelineLoop;
    int ended = 0;
    const auto itemEnded = [&] {
        if (++ended == count)
            pipelineLoop.quit();
    };
    FileDownloaderHTTPClient* client = downloader.httpClient();
    QObject::connect(client, &FileDownloaderHTTPClient::sig_sendFileInfo, &pipelineLoop, itemEnded);
    QObject::connect(client, &FileDownloaderHTTPClient::sig_fileReadingError, &pipelineLoop, itemEnded);
    QObject::connect(client, &FileDownloaderHTTPClient::sig_fileDownloadError, &pipelineLoop, itemEnded);
    QTimer::singleShot(count * 20000, &pipelineLoop, &QEventLoop::quit);
    // Firebird numbers its transactions: each one a forced write of the header page at least.
    const auto transactionNumber = [&] {
        return db.scalar(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")).toLongLong();
    };
    const qint64 firstTransaction = transactionNumber();
    QElapsedTimer timer;
    timer.start();
    downloader.slot_thereAreNewFilesToDownload();
    pipelineLoop.exec();
    // The last registrations end after their pauses.
    FileDownloaderDatabaseHandler* handler = downloader.databaseHandler();
    waitUntil([&] { return !handler->registrationPending(); }, 1);
    const double pipelineSeconds = timer.elapsed() / 1000.0;
    const qint64 transactions = transactionNumber() - firstTransaction - 1;
    const int done = registered();

    // curl: the same packages in one process (one connection), the certificate from its config
    // on standard input, never on the command line.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    double curlSeconds = -1.0;
    if (!curl.isEmpty()) {
        const vx::test::TestCertificates& certs = fetchtest::certificates();
        QByteArray config = "cert-type = \"P12\"\ncert = \"" + certs.clientPkcs12File.toUtf8() + ':' + certs.clientPassPhrase
                            + "\"\ncacert = \"" + certs.caCertificateFile.toUtf8() + "\"\nsilent\nfail\n"
                            + "header = \"username: VireonixServer\"\n";
        for (const QString& url : qAsConst(urls))
            config += "url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n";
        QProcess process;
        timer.restart();
        process.start(curl, {QStringLiteral("-K"), QStringLiteral("-")});
        process.write(config);
        process.closeWriteChannel();
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, 5);
        curlSeconds = timer.elapsed() / 1000.0;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", process.readAllStandardError().constData());
            curlSeconds = -1.0;
        }
    }

    // The decoding of the joined text: the pipeline's decoder beside Qt's strict one.
    const auto decodeSeconds = [&](const std::function<QByteArray::FromBase64Result()>& decode) {
        QElapsedTimer clock;
        clock.start();
        qint64 bytes = 0;
        for (int r = 0; r < 20; ++r)
            bytes += decode().decoded.size();
        return bytes > 0 ? clock.nsecsElapsed() / 1e9 : -1.0;
    };
    const double qtDecode = decodeSeconds(
        [&] { return QByteArray::fromBase64Encoding(sampleText, QByteArray::AbortOnBase64DecodingErrors); });
    const double ourDecode = decodeSeconds([&] { return fetchwell::decodePackageText(sampleText); });

    // One recording unpacked into the cache, durable under its name, as the pipeline does it (from
    // the download in memory) beside the way through the file: the .gzip written and flushed,
    // unpacked from it and deleted. Taken in turns, 20 times each.
    const QByteArray sampleFile = fetchwell::decodePackageText(sampleText).decoded;
    const QString unpackFolder = dir.path() + QStringLiteral("/unpack");
    QDir().mkpath(unpackFolder);
    const QString gzipPath = unpackFolder + QStringLiteral("/U.gzip");
    const QString unpackedPath = unpackFolder + QStringLiteral("/U.edfe");
    double fromMemory = 0.0;
    double throughFile = 0.0;
    bool unpacked = !sampleFile.isEmpty();
    for (int r = 0; r < 20 && unpacked; ++r) {
        QString unpackError;
        QElapsedTimer clock;
        clock.start();
        unpacked = GzipDecompressor().decompress(sampleFile, unpackedPath, unpackError, fetchwell::kDefaultMaxRecordingSize);
        fromMemory += clock.nsecsElapsed() / 1e9;
        QFile::remove(unpackedPath);
        clock.restart();
        QSaveFile gzipFile(gzipPath);
        unpacked = unpacked && gzipFile.open(QIODevice::WriteOnly) && gzipFile.write(sampleFile) == sampleFile.size()
                   && gzipFile.commit()
                   && GzipDecompressor().decompress(gzipPath, unpackedPath, unpackError,
                                                    fetchwell::kDefaultMaxRecordingSize)
                   && QFile::remove(gzipPath);
        throughFile += clock.nsecsElapsed() / 1e9;
        QFile::remove(unpackedPath);
    }

    stopHost();
    const double paused = done * kRegistrationPauseSeconds;
    const double besides = pipelineSeconds - paused;
    std::printf("FileDownloaderBench: %d recordings of %d s, %d packages each, %.2f MB of Base64 text\n", count, seconds,
                packages, megabytes);
    std::printf("  pipeline (download, unpack, read, register): %d registered in %.2f s: %.2f MB/s, %.2f recordings/s\n",
                done, pipelineSeconds, megabytes / pipelineSeconds, done / pipelineSeconds);
    std::printf("  pipeline besides the %.2f s of registration pauses: %.2f s: %.2f MB/s\n", paused, besides,
                megabytes / besides);
    if (curlSeconds > 0)
        std::printf("  curl (download only, same packages, same client certificate): %.2f s: %.2f MB/s; "
                    "pipeline besides the pauses / curl: %.2fx\n",
                    curlSeconds, megabytes / curlSeconds, curlSeconds / besides);
    else
        std::printf("  curl: not available\n");
    std::printf("  database transactions of the pipeline: %lld, %.1f per recording\n", transactions,
                double(transactions) / std::max(1, done));
    const double sampleMegabytes = 20 * sampleText.size() / 1e6;
    std::printf("  Base64 decoding of one recording's text (%.2f MB, 20 times): %.1f MB/s; Qt's strict decoder: %.1f MB/s; "
                "%.1fx\n",
                sampleText.size() / 1e6, sampleMegabytes / ourDecode, sampleMegabytes / qtDecode, qtDecode / ourDecode);
    if (unpacked)
        std::printf("  unpacking one recording into the cache, durable (%.2f MB, 20 times): from the download in memory "
                    "%.2f ms; written as .gzip, unpacked from it and deleted: %.2f ms; %.1fx\n",
                    sampleFile.size() / 1e6, fromMemory / 20 * 1e3, throughFile / 20 * 1e3, throughFile / fromMemory);
    else
        std::printf("  unpacking: failed\n");
    std::printf("  note: every registration pauses 1 s between the patient's and the session's time stamps, which caps\n"
                "  the pipeline near 1 recording/s whatever the transfer speed (the downloads go on meanwhile).\n");
    return done == count ? 0 : 1;
}
