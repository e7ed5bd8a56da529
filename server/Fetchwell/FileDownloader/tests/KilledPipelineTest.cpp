#include "DownloadTestSupport.h"

#include <filedownloader/FileDownloader.h>
#include <filedownloader/FileDownloaderDatabaseHandler.h>

#include <StoreTestSupport.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using vx::test::Backend;
using vx::test::FakeHostService;
using vx::test::StoreDatabase;

namespace {

const QString kGuid = QStringLiteral("c0ffee00-1234-4abc-8def-000000000001");

class KilledPipelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = std::make_unique<StoreDatabase>(Backend::Firebird);
        QString error;
        ASSERT_TRUE(db->prepare(&error)) << error.toStdString();
        fetchtest::configureHostTls();
        ASSERT_TRUE(host.start(fetchtest::certificates(), error)) << error.toStdString();
        cache = dir.path() + QStringLiteral("/cache");
        ASSERT_TRUE(QDir().mkpath(cache));
        const int patient = db->insert(QStringLiteral("vireonix_patients"), {"GUID", "connectionState"}, {kGuid, 30},
                                       QStringLiteral("patientID"));
        db->insert(QStringLiteral("vireonix_implants"), {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
                   {patient, QString(""), 1, 1}, QStringLiteral("implantID"));
        db->insert(QStringLiteral("vireonix_SessionsWorkedUp"), {"patientID", "pluginName"},
                   {patient, QString::fromLatin1(fetchwell::kSessionPluginName)}, QStringLiteral("sessionWorkUpID"));
        path = cache + QLatin1Char('/') + kGuid + QStringLiteral("/REC.edfe");
        db->insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
                   {patient, path, 1, 3}, QStringLiteral("fileassocid"));
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void startHost(int timeStampPauseMs = 0)
    {
        const DBConnectionArgs args = db->args();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/FetchwellPipelineHost"),
                      {args.host, args.databaseName, cache, host.baseUrl(), QString::number(timeStampPauseMs)});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    void killHost()
    {
        process.kill();
        ASSERT_TRUE(process.waitForFinished(10000));
    }
    int cacheState() const
    {
        return db->scalar(QStringLiteral("SELECT cacheState FROM vireonix_fileassociations WHERE filepath = ?"), {path}).toInt();
    }
    // After the kill: nothing under a final name but complete files, the row still announced,
    // and the next poll of a new process completes the recording.
    void expectRecoveryByNextPoll(const QByteArray& recording)
    {
        EXPECT_EQ(cacheState(), 1);
        const QStringList left = fetchtest::filesBelow(cache);
        for (const QString& name : left)
            EXPECT_FALSE(name.endsWith(QLatin1String(".edfe"))) << name.toStdString();
        host.holdBackPackage(-1);
        FileDownloader downloader(nullptr);
        ASSERT_TRUE(downloader.init(db->args(), cache, host.baseUrl(), QStringLiteral("VireonixServer")));
        downloader.databaseHandler()->setTimeStampPauseMs(0);
        downloader.slot_thereAreNewFilesToDownload();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cacheState() == 2; }, 60000));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.size(), recording.size());
        EXPECT_TRUE(file.readAll() == recording);
        EXPECT_FALSE(QFile::exists(cache + QLatin1Char('/') + kGuid + QStringLiteral("/REC.gzip")));
    }

    QTemporaryDir dir;
    QString cache;
    QString path;
    std::unique_ptr<StoreDatabase> db;
    FakeHostService host;
    QProcess process;
};

} // namespace

TEST_F(KilledPipelineTest, KilledWhileTheHostHoldsTheLastPackage)
{
    const QByteArray recording = fetchtest::sealedRecording(QStringLiteral("IMPK"), QDateTime(QDate(2024, 5, 1), QTime(1, 2, 3)), 60);
    host.servePackages(FakeHostService::kRecordingPackageRoute, kGuid, QStringLiteral("REC"), fetchtest::gzip(recording), 3);
    host.holdBackPackage(2);
    startHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.heldPackages() == 1; }, 30000));
    killHost();
    expectRecoveryByNextPoll(recording);
}

namespace {

// True while the process has a file open in `folder` that is not yet under the name `final`:
// the unpacked recording grows unnamed or under a temporary name until it is complete.
bool writesUnnamedInto(qint64 pid, const QString& folder, const QString& final)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const QString path = QFile::decodeName(QByteArray(target, int(n)));
        if (path.startsWith(folder + QLatin1Char('/')) && path != final)
            return true;
    }
    return false;
}

} // namespace

TEST_F(KilledPipelineTest, KilledWhileItUnpacks)
{
    // Large enough that unpacking takes a while: about 40 MB unpacked.
    const QByteArray recording =
        fetchtest::sealedRecording(QStringLiteral("IMPK"), QDateTime(QDate(2024, 5, 1), QTime(1, 2, 3)), 40000);
    ASSERT_FALSE(recording.isEmpty());
    host.servePackages(FakeHostService::kRecordingPackageRoute, kGuid, QStringLiteral("REC"), fetchtest::gzip(recording), 3);
    const QString folder = cache + QLatin1Char('/') + kGuid;
    startHost();
    // The download is unpacked from memory as soon as its last package is in.
    QElapsedTimer timer;
    timer.start();
    bool unpacking = false;
    while (!unpacking && timer.elapsed() < 60000 && process.state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5); // the fake host answers
        unpacking = writesUnnamedInto(process.processId(), folder, path);
    }
    ASSERT_TRUE(unpacking);
    killHost();
    EXPECT_EQ(host.requests().size(), 3); // the whole download was in
    // Nothing under a final name: neither the unpacked file nor its ".gzip", which is never
    // written when the download unpacks; the next poll fetches the recording again.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/REC.gzip")));
    expectRecoveryByNextPoll(recording);
}

// Killed in the pause between the patient's and the session's time stamps: every step committed
// before it stays (metadata, implant, markers, patient stamp) and the recording is not fetched again.
TEST_F(KilledPipelineTest, KilledInTheTimeStampPauseKeepsWhatWasCommitted)
{
    const QByteArray recording = fetchtest::sealedRecording(QStringLiteral("IMPK"), QDateTime(QDate(2024, 5, 1), QTime(1, 2, 3)), 60);
    host.servePackages(FakeHostService::kRecordingPackageRoute, kGuid, QStringLiteral("REC"), fetchtest::gzip(recording), 3);
    startHost(60000);
    const auto patientStamp = [&] {
        return db->scalar(QStringLiteral("SELECT updateTimeStamp FROM vireonix_patients WHERE GUID = ?"), {kGuid}).toString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !patientStamp().isEmpty(); }, 30000));
    killHost();
    EXPECT_EQ(cacheState(), 2);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT startTime FROM vireonix_fileassociations WHERE filepath = ?"), {path}).toString(),
              "2024-05-01 01:02:03");
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants")).toString(), "IMPK");
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")).toInt(), 2);
    EXPECT_TRUE(db->scalar(QStringLiteral("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp")).toString().isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == recording);

    // A new process lists nothing to fetch.
    FileDownloader downloader(nullptr);
    ASSERT_TRUE(downloader.init(db->args(), cache, host.baseUrl(), QStringLiteral("VireonixServer")));
    ASSERT_TRUE(downloader.databaseHandler()->monitorDatabase());
    EXPECT_TRUE(downloader.databaseHandler()->downloadList().isEmpty());
}
