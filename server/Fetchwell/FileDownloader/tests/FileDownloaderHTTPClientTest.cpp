/*
 * Drives the download client against a fake TLS host and checks three things: the requests that
 * arrive there, the signals the client emits, and the files left in the cache folder. A test puts
 * packages on the host, hands matching items to slot_filesToBeDownloaded and then waits on signal
 * spies, since the download runs through the event loop. The patient GUID ties the served
 * packages, the item and its cache folder together, so they have to agree. The decompressor is
 * also tested directly, from a file and from memory, and two tests build their own client to check
 * what is refused before a request goes out.
 */
#include "DownloadTestSupport.h"

#include <filedownloader/FileDownloaderFileReader.h>
#include <filedownloader/FileDownloaderHTTPClient.h>

#include <testsupport/LogCapture.h>
#include <timeseriesdatabase/StoredTimeText.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using vx::test::FakeHostService;

namespace {

const QString kGuid = QStringLiteral("0f1e2d3c-aaaa-4bbb-8ccc-123456789abc");
// Start time written into the recordings; the expected begin and end texts below are derived from
// it.
const QDateTime kStart(QDate(2024, 3, 5), QTime(7, 8, 9));

// Gives each test a started host and an initialised client, with a temporary folder of its own.
class FileDownloaderHTTPClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first so that the host and the client both run with the same generated
        // certificates.
        fetchtest::configureHostTls();
        QString error;
        ASSERT_TRUE(host.start(fetchtest::certificates(), error)) << error.toStdString();
        client = std::make_unique<FileDownloaderHTTPClient>();
        // init takes the host's base URL, so the host has to be started before this.
        ASSERT_TRUE(client->init(host.baseUrl(), QStringLiteral("VireonixServer")));
        // Only the name is set here; the folder is not created. Tests that place files in it
        // themselves call mkpath first, the others leave that to the download.
        cache = dir.path() + QStringLiteral("/cache/") + kGuid;
    }
    // Ends the client while the host and the temporary folder still exist.
    void TearDown() override { client.reset(); }

    // Builds an announced item. The request's identifier comes from the file name without its last
    // ending, so "ABC.edfe" here belongs to serve("ABC", ...), and the package count has to be the
    // same in both calls.
    newFilesContainer item(const QString& name, int packages, bool report = false)
    {
        newFilesContainer i;
        i.patientID = 1;
        i.GUID = kGuid;
        i.filePath = cache + QLatin1Char('/') + name;
        i.numberHTTPPackages = packages;
        i.isSystemReport = report;
        return i;
    }
    // Puts the bytes on the host under the route of their kind. The identifier is given without
    // the ending that item() needs.
    void serve(const QString& identifier, const QByteArray& bytes, int packages, bool report = false)
    {
        host.servePackages(report ? FakeHostService::kSystemReportPackageRoute : FakeHostService::kRecordingPackageRoute,
                           kGuid, identifier, bytes, packages);
    }

    QTemporaryDir dir;
    QString cache;
    FakeHostService host;
    std::unique_ptr<FileDownloaderHTTPClient> client;
};

} // namespace

TEST_F(FileDownloaderHTTPClientTest, FetchesEveryPackageOnceAndUnpacksTheRecording)
{
    const QByteArray recording = fetchtest::sealedRecording(QStringLiteral("IMP123"), kStart, 10);
    ASSERT_FALSE(recording.isEmpty());
    serve(QStringLiteral("ABC"), fetchtest::gzip(recording), 3);
    // The spy has to exist before the slot is called, because an emission without a spy is lost.
    // The string form of SIGNAL must repeat the signature exactly, and the arguments are read by
    // position further down.
    QSignalSpy info(client.get(), SIGNAL(sig_sendFileInfo(QString, QString, boost::posix_time::ptime,
                                                          boost::posix_time::ptime, QString, Rational::Rational<int>, int,
                                                          std::vector<QString>, std::vector<QString>, QString,
                                                          QList<AnnotationFromFile>)));
    client->slot_filesToBeDownloaded({item(QStringLiteral("ABC.edfe"), 3)});
    ASSERT_TRUE(info.wait(15000));

    const auto requests = host.requests();
    // Three packages give three requests, numbered 0 to 2 in the order in which they are sent.
    ASSERT_EQ(requests.size(), 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(requests[n].method, "GET");
        EXPECT_EQ(requests[n].target, QByteArray(FakeHostService::kRecordingPackageRoute) + "?patientGuid=" + kGuid.toLatin1()
                                          + "&dataIdentifier=ABC&packageNumber=" + QByteArray::number(n));
        EXPECT_EQ(requests[n].header("username"), "VireonixServer");
        EXPECT_EQ(requests[n].header("Content-Type"), "application/json");
        EXPECT_TRUE(requests[n].header("Last-Modified").endsWith(" GMT"));
        // The host saw the client's certificate, so both sides identified themselves in the TLS
        // handshake.
        EXPECT_EQ(requests[n].clientCertificateSubject, vx::test::TestCertificates::kClientCommonName);
    }
    // Only the unpacked recording stays. The compressed download is gone by now, although the
    // signal still names the item by its ".gzip" path.
    EXPECT_EQ(fetchtest::filesBelow(cache), QStringList{QStringLiteral("ABC.edfe")});
    QFile unpacked(cache + QStringLiteral("/ABC.edfe"));
    ASSERT_TRUE(unpacked.open(QIODevice::ReadOnly));
    EXPECT_EQ(unpacked.readAll(), recording);

    const QList<QVariant> args = info.first();
    EXPECT_EQ(args.at(0).toString(), cache + QStringLiteral("/ABC.gzip"));
    EXPECT_EQ(args.at(1).toString(), "IMP123");
    const auto start = args.at(2).value<boost::posix_time::ptime>();
    const auto end = args.at(3).value<boost::posix_time::ptime>();
    EXPECT_EQ(vx::timetext::fullTimeText(start), "2024-03-05 07:08:09");
    // Ten seconds after the start: 07:08:09 + 10 s.
    EXPECT_EQ(vx::timetext::fullTimeText(end), "2024-03-05 07:08:19");
    EXPECT_EQ(args.at(4).toString(), "EEG");
    // Samples per channel: 256 Hz for 10 s is 2560.
    EXPECT_EQ(args.at(6).toInt(), 2560);
    EXPECT_EQ(args.at(7).value<std::vector<QString>>().size(), 2u);
    const auto annotations = args.at(10).value<QList<AnnotationFromFile>>();
    // Only a lower bound: the recording is written with three annotations, and a reader that lists
    // more would pass as well.
    ASSERT_GE(annotations.size(), 3);
    EXPECT_EQ(client->queuedItems(), 0);
}

TEST_F(FileDownloaderHTTPClientTest, FailedRequestsAreRepeatedAndTheThirdGivesTheItemUp)
{
    const QByteArray file = fetchtest::gzip(fetchtest::sealedRecording(QStringLiteral("IMP1"), kStart, 2));
    // An item has three requests. After two failures the third still succeeds; three failures use
    // them up and the item is given up.
    struct Case
    {
        int failures;
        int requests;
        bool givenUp;
    };
    const Case cases[] = {{2, 3, false}, {3, 3, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        // Each case has a name of its own, so the second cannot find the file that the first one
        // left in the cache.
        const QString name = QStringLiteral("R%1").arg(++n);
        serve(name, file, 1);
        // Drops the requests of the previous case, so that the count below belongs to this one
        // alone.
        host.clearRequests();
        host.failNextPackageRequests(c.failures);
        QSignalSpy given(client.get(), SIGNAL(sig_fileDownloadError(QString, bool)));
        QSignalSpy reports(client.get(), SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)));
        QSignalSpy info(client.get(), SIGNAL(sig_sendFileInfo(QString, QString, boost::posix_time::ptime,
                                                              boost::posix_time::ptime, QString, Rational::Rational<int>,
                                                              int, std::vector<QString>, std::vector<QString>, QString,
                                                              QList<AnnotationFromFile>)));
        client->slot_filesToBeDownloaded({item(name + QStringLiteral(".edfe"), 1)});
        // Waits for either outcome, so that a wrong one shows in the checks below and not just as
        // a timeout.
        EXPECT_TRUE(QTest::qWaitFor([&] { return given.size() + info.size() > 0; }, 15000));
        EXPECT_EQ(host.requests().size(), c.requests);
        EXPECT_EQ(given.size(), c.givenUp ? 1 : 0);
        // Each failed request is reported, also when a later one succeeds: two failures give two
        // reports even though the file arrives.
        EXPECT_EQ(reports.size(), std::min(c.failures, 3));
        if (c.givenUp) {
            EXPECT_EQ(given.first().at(0).toString(), cache + QLatin1Char('/') + name + QStringLiteral(".edfe"));
            EXPECT_EQ(reports.first().at(0).toString(), "critical");
            EXPECT_EQ(reports.first().at(1).toString(), "File downloader HTTP client");
        }
        EXPECT_EQ(QFile::exists(cache + QLatin1Char('/') + name + QStringLiteral(".edfe")), !c.givenUp);
    }
}

TEST_F(FileDownloaderHTTPClientTest, UnreadableDownloadsAreReadingErrorsAndLeaveNoPartialFile)
{
    const QByteArray two = fetchtest::sealedRecording(QStringLiteral("IMP1"), kStart, 2);
    // A well-formed recording with three signals, which is refused although its gzip stream and
    // its encryption are in order.
    const QByteArray three = fetchtest::sealedRecording(QStringLiteral("IMP1"), kStart, 2, 3);
    const QByteArray packed = fetchtest::gzip(two);
    QByteArray damaged = packed;
    // A gzip stream ends in four checksum bytes and four length bytes, so size - 6 lies inside the
    // checksum. The compressed data itself stays intact and only the final comparison can notice
    // the change.
    damaged[damaged.size() - 6] = char(damaged[damaged.size() - 6] ^ 0x5a); // checksum
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool nonBase64;
    };
    // Nothing of a failed download stays in the cache (neither the download nor an unpacked
    // file), so that the recording, announced again, is downloaded again.
    const Case cases[] = {
        {"NotGzip", two, false},
        {"BadChecksum", damaged, false},
        // A stream cut short, in its length field or in its data.
        {"CutShort", packed.left(packed.size() - 2), false},
        {"CutInHalf", packed.left(packed.size() / 2), false},
        {"ThreeChannels", fetchtest::gzip(three), false},
        {"NotBase64", fetchtest::gzip(two), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // Two packages, so that the error is found in bytes joined from several answers.
        serve(name, c.bytes, 2);
        host.answerNonBase64(c.nonBase64);
        QSignalSpy reading(client.get(), SIGNAL(sig_fileReadingError(QString, bool)));
        client->slot_filesToBeDownloaded({item(name + QStringLiteral(".edfe"), 2)});
        // These are reading errors, not download errors: the host answered each request, but the
        // content could not be used.
        ASSERT_TRUE(reading.wait(15000));
        EXPECT_FALSE(reading.first().at(1).toBool());
        QStringList left = fetchtest::filesBelow(cache);
        // The filter matches the name with either ending, so a leftover ".gzip" and a leftover
        // ".edfe" are both caught. No case name contains another, so the cases do not disturb each
        // other.
        EXPECT_EQ(left.filter(name), QStringList()) << left.join(' ').toStdString();
        // Switched off again, because the setting stays on the host for later requests.
        host.answerNonBase64(false);
    }
}

// The endings of a cache item change in its file name only: a cache folder whose name holds
// ".gzip" or ".edfe" keeps it.
TEST_F(FileDownloaderHTTPClientTest, FolderNamesWithTheEndingsAreLeftAsTheyAre)
{
    const QByteArray recording = fetchtest::sealedRecording(QStringLiteral("IMP5"), kStart, 2);
    serve(QStringLiteral("r.edfe"), fetchtest::gzip(recording), 1);
    QSignalSpy info(client.get(), SIGNAL(sig_sendFileInfo(QString, QString, boost::posix_time::ptime,
                                                          boost::posix_time::ptime, QString, Rational::Rational<int>, int,
                                                          std::vector<QString>, std::vector<QString>, QString,
                                                          QList<AnnotationFromFile>)));
    // Watched together with the success signal, so that a reading error ends the wait early.
    QSignalSpy reading(client.get(), SIGNAL(sig_fileReadingError(QString, bool)));
    // Has to be set before item() is called, which builds the path from it.
    cache = dir.path() + QStringLiteral("/old.gzip/cache.edfe/") + kGuid;
    client->slot_filesToBeDownloaded({item(QStringLiteral("r.edfe.edfe"), 1)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return info.size() + reading.size() > 0; }, 15000));
    ASSERT_EQ(info.size(), 1);
    // Only the last ending of the name changes: "r.edfe.edfe" is downloaded as "r.edfe.gzip" under
    // the identifier "r.edfe". Replacing each ".edfe" would ask the host for "r" and change the
    // folder too.
    EXPECT_EQ(info.first().at(0).toString(), cache + QStringLiteral("/r.edfe.gzip"));
    ASSERT_EQ(host.requests().size(), 1);
    EXPECT_TRUE(host.requests().first().target.contains("&dataIdentifier=r.edfe&"));
    // Lists the whole temporary folder, so a file written to a wrongly renamed folder would show
    // up as well.
    EXPECT_EQ(fetchtest::filesBelow(dir.path()), QStringList{QStringLiteral("old.gzip/cache.edfe/") + kGuid
                                                             + QStringLiteral("/r.edfe.edfe")});
}

TEST(GzipDecompressor, OnlyACompleteStreamGetsTheTargetName)
{
    QTemporaryDir dir;
    const QByteArray one(200000, 'a');
    QByteArray noise(300000, Qt::Uninitialized); // does not compress: several output buffers
    // A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps by definition,
    // and only the top byte of each state is used.
    quint32 state = 7;
    for (char& c : noise)
        c = char((state = state * 1103515245u + 12345u) >> 24);
    const QByteArray packed = fetchtest::gzip(noise);
    const QByteArray second = fetchtest::gzip(one);
    // Cases for streams that end properly, including joined members and zero padding, and for
    // streams that stop early at different places. With the target checked for each, a cut stream
    // cannot pass for a shorter recording.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray unpacked; // empty: refused, no target
    };
    const Case cases[] = {
        {"complete", packed, noise},
        {"two members", packed + second, noise + one},
        {"trailing zeros after the stream", packed + QByteArray(8, '\0'), noise},
        {"cut in the length", packed.left(packed.size() - 1), {}},
        {"cut before the checksum", packed.left(packed.size() - 8), {}},
        {"cut in the data", packed.left(packed.size() / 3), {}},
        {"second member cut", packed + second.left(second.size() - 4), {}},
        {"header only", packed.left(10), {}},
        {"not gzip", noise, {}},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QStringLiteral("in.gzip"));
        const QString target = dir.filePath(QStringLiteral("out.edfe"));
        // Opening for writing truncates the file, so nothing of the previous case is left in it.
        QFile in(source);
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write(c.bytes);
        // Closed before decompressing, so that buffered bytes have reached the file.
        in.close();
        // From the file and from memory alike.
        for (const bool inMemory : {false, true}) {
            SCOPED_TRACE(inMemory ? "in memory" : "from the file");
            QString error;
            const qint64 limit = fetchwell::kDefaultMaxRecordingSize;
            // The type of the first argument selects the overload: a QByteArray holds the stream
            // itself, a QString names the file that holds it.
            const bool ok = inMemory ? GzipDecompressor().decompress(c.bytes, target, error, limit)
                                     : GzipDecompressor().decompress(source, target, error, limit);
            EXPECT_EQ(ok, !c.unpacked.isEmpty()) << error.toStdString();
            // An error text comes with each refusal and with no success.
            EXPECT_EQ(error.isEmpty(), ok);
            QFile out(target);
            EXPECT_EQ(out.exists(), ok);
            if (ok && out.open(QIODevice::ReadOnly)) {
                // Compared inside EXPECT_TRUE, so that a mismatch does not print hundreds of
                // thousands of bytes.
                EXPECT_TRUE(out.readAll() == c.unpacked);
            }
            // Checks the whole folder, so partial output under a temporary name would fail here
            // too.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                      ok ? QStringList({"in.gzip", "out.edfe"}) : QStringList{"in.gzip"});
            // Removed between the passes, or the second could succeed on the first one's output.
            QFile::remove(target);
        }
    }
}

TEST_F(FileDownloaderHTTPClientTest, FinalFilesFoundAtStartAreUsedWithoutDownload)
{
    ASSERT_TRUE(QDir().mkpath(cache));
    // The item asks for "Old.edfe", but only the finished download "Old.gzip" is there. It has to
    // be unpacked without asking the host, which serves nothing in this test.
    QFile gz(cache + QStringLiteral("/Old.gzip"));
    ASSERT_TRUE(gz.open(QIODevice::WriteOnly));
    gz.write(fetchtest::gzip(fetchtest::sealedRecording(QStringLiteral("IMP9"), kStart, 2)));
    gz.close();
    QFile report(cache + QStringLiteral("/R1.zip"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    // Two bytes are enough, since a report is taken as it is and not unpacked.
    report.write("PK");
    report.close();
    QSignalSpy info(client.get(), SIGNAL(sig_sendFileInfo(QString, QString, boost::posix_time::ptime,
                                                          boost::posix_time::ptime, QString, Rational::Rational<int>, int,
                                                          std::vector<QString>, std::vector<QString>, QString,
                                                          QList<AnnotationFromFile>)));
    QSignalSpy written(client.get(), SIGNAL(sig_updateSysterReportFileCacheState(QString)));
    client->slot_filesToBeDownloaded({item(QStringLiteral("Old.edfe"), 4), item(QStringLiteral("R1.zip"), 1, true)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return info.size() == 1 && written.size() == 1; }, 10000));
    EXPECT_EQ(written.first().at(0).toString(), cache + QStringLiteral("/R1.zip"));
    EXPECT_TRUE(host.requests().isEmpty());
    // The ".gzip" file has been replaced by its unpacked recording, while the report is unchanged.
    EXPECT_EQ(fetchtest::filesBelow(cache), (QStringList{QStringLiteral("Old.edfe"), QStringLiteral("R1.zip")}));
}

TEST_F(FileDownloaderHTTPClientTest, SystemReportsGoFirstAndUseTheirRoute)
{
    serve(QStringLiteral("A"), fetchtest::gzip(fetchtest::sealedRecording(QStringLiteral("IMP1"), kStart, 1)), 1);
    serve(QStringLiteral("B"), fetchtest::gzip(fetchtest::sealedRecording(QStringLiteral("IMP1"), kStart, 1)), 1);
    serve(QStringLiteral("R7"), QByteArray("PK report"), 1, true);
    QSignalSpy written(client.get(), SIGNAL(sig_updateSysterReportFileCacheState(QString)));
    newFilesContainer paired = item(QStringLiteral("B.edfe"), 1);
    // Sets this item apart from the two entries for A, which keep the default state.
    paired.connectionState = 10;
    // Four entries, but A is listed twice and must be fetched once, which makes three requests.
    // They are expected in the order B, R7, A: the item with state 10, then the report, then the
    // remaining recording, whatever the order of the list.
    client->slot_filesToBeDownloaded({item(QStringLiteral("A.edfe"), 1), paired, item(QStringLiteral("R7.zip"), 1, true),
                                      item(QStringLiteral("A.edfe"), 1)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.requests().size() == 3 && client->queuedItems() == 0; }, 15000));
    const auto requests = host.requests();
    // The first item started at once; of the rest the registered patient's item goes first.
    EXPECT_TRUE(requests[0].target.contains("dataIdentifier=B&"));
    EXPECT_TRUE(requests[1].target.startsWith(FakeHostService::kSystemReportPackageRoute));
    EXPECT_TRUE(requests[1].target.contains("dataIdentifier=R7&"));
    EXPECT_TRUE(requests[2].target.contains("dataIdentifier=A&"));
    ASSERT_EQ(written.size(), 1);
    QFile report(cache + QStringLiteral("/R7.zip"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The report is stored exactly as served, without decompression.
    EXPECT_EQ(report.readAll(), "PK report");
}

TEST_F(FileDownloaderHTTPClientTest, CapsAndStallsEndTheItem)
{
    serve(QStringLiteral("Big"), QByteArray(3000, 'x'), 2);
    // The first limit bounds the downloaded bytes, the second the unpacked ones. Here 3000 bytes
    // exceed the download limit of 2000.
    client->setLimits(2000, fetchwell::kDefaultMaxRecordingSize);
    QSignalSpy given(client.get(), SIGNAL(sig_fileDownloadError(QString, bool)));
    client->slot_filesToBeDownloaded({item(QStringLiteral("Big.edfe"), 2)});
    ASSERT_TRUE(given.wait(10000));
    // Two packages, two requests: going over the limit ends the item and is not repeated like a
    // failed request.
    EXPECT_EQ(host.requests().size(), 2);

    client->setLimits(fetchwell::kDefaultMaxDownloadSize, 1000);
    // 5000 equal bytes compress to far less than the download limit, so only the unpacked limit of
    // 1000 is exceeded. That happens after the download and is therefore a reading error.
    serve(QStringLiteral("Large"), fetchtest::gzip(QByteArray(5000, 'y')), 1);
    QSignalSpy reading(client.get(), SIGNAL(sig_fileReadingError(QString, bool)));
    client->slot_filesToBeDownloaded({item(QStringLiteral("Large.edfe"), 1)});
    ASSERT_TRUE(reading.wait(10000));

    client->setStallTimeout(300);
    serve(QStringLiteral("Slow"), fetchtest::gzip(QByteArray(500, 'z')), 1);
    // The host keeps the answer back, so each request runs into the 300 ms stall timeout.
    host.holdBackPackage(0);
    host.clearRequests();
    client->slot_filesToBeDownloaded({item(QStringLiteral("Slow.edfe"), 1)});
    ASSERT_TRUE(given.wait(10000));
    // The spy dates from the start of the test: one entry for "Big" and one for "Slow".
    EXPECT_EQ(given.size(), 2);
    // A stalled request counts as a failed one and is repeated until the third.
    EXPECT_EQ(host.requests().size(), 3);
    EXPECT_FALSE(fetchtest::filesBelow(cache).join(' ').contains(QStringLiteral("Slow")));
}

TEST(FileDownloaderHTTPClientInit, PlainHttpHostIsRefused)
{
    vx::test::LogCapture log;
    FileDownloaderHTTPClient client;
    // No host is started here: the scheme alone makes init return false.
    EXPECT_FALSE(client.init(QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("u")));
    EXPECT_TRUE(log.contains(QStringLiteral("the host URL is not an https URL"), QtCriticalMsg));
}

TEST(FileDownloaderHTTPClientTls, UntrustedHostIsNeverSentARequest)
{
    fetchtest::configureHostTls();
    FakeHostService host;
    QString error;
    // The last argument makes the host present a certificate that the client does not accept.
    ASSERT_TRUE(host.start(fetchtest::certificates(), error, true)) << error.toStdString();
    QTemporaryDir dir;
    vx::test::LogCapture log;
    FileDownloaderHTTPClient client;
    ASSERT_TRUE(client.init(host.baseUrl(), QStringLiteral("u")));
    newFilesContainer item;
    item.GUID = kGuid;
    item.filePath = dir.path() + QStringLiteral("/X.edfe");
    item.numberHTTPPackages = 1;
    QSignalSpy given(&client, SIGNAL(sig_fileDownloadError(QString, bool)));
    client.slot_filesToBeDownloaded({item});
    ASSERT_TRUE(given.wait(15000));
    // The handshake fails before any HTTP data is sent, so the host records no request.
    EXPECT_TRUE(host.requests().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("FileDownloaderHTTPClient::slot_sslErrors - Got SSL error"), QtCriticalMsg));
    // The captured log also covers init and the TLS failure; the pass phrase of the client key
    // must not appear in any of it.
    EXPECT_FALSE(log.joined().contains(QString::fromLatin1(fetchtest::certificates().clientPassPhrase)));
}
