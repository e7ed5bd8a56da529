// The server road on the embedded Firebird default: the fake host announces a generated implant
// recording to Fetchwell's server, Fetchwell downloads and registers it, the calculation manager
// (started by the test) drives the real distributor and the real seizure worker, and the
// worker is handed the recordings (see below for what it makes of them).
#include "FetchwellAppTestSupport.h"

#include <TaskwardenTestSupport.h>

#include <fetchwellapp/FetchwellMarkerSender.h>

#include <fixturegen/Fixtures.h>
#include <sealport/Sealport.h>
#include <taskwarden/ProcessControl.h>
#include <vireonixservercommon/PipeReader.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <csignal>
#include <iostream>

using namespace fwtest;

namespace {

const QString kGuid = QStringLiteral("road-guid-1");

TEST(FetchwellRoad, HostToCalculationManagerAndWorker)
{
    FetchwellEnvironment env;
    QString error;
    ASSERT_TRUE(env.prepare(&error)) << error.toStdString();
    tw::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(folder.installRealWorker());
    env.setConfig("Distributor/port", QString::number(folder.distributorPort()));
    // Uploads every 72 s from shortly after the start on, each with the markers of the last 72 s.
    env.setConfig("VireonixServer/MarkerSendingInterval", "0.02");

    auto& db = env.database();
    const int patient = db.insert("vireonix_patients", {"GUID", "connectionState", "patientLabel", "sex", "birthDate"},
                                  {kGuid, 10, "Road", 1, "1975-01-02"}, "patientID");
    const int implant = db.insert("vireonix_implants", {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
                                  {patient, QString(""), 2, 1}, "implantID");
    ASSERT_TRUE(env.exec("UPDATE vireonix_patients SET implantID = ? WHERE patientID = ?", {implant, patient}));
    // The session row that pairing the patient leaves behind.
    db.insert("vireonix_SessionsWorkedUp", {"patientID", "pluginName"}, {patient, "CorvaneVireonix"}, "sessionWorkUpID");

    // The generated implant recording as the host delivers it: encrypted, gzipped, in packages.
    QTemporaryDir fixtures;
    vx::fixture::FixtureOptions options;
    options.kinds = QStringList{"implant"};
    // The implant's electrodes P and D against the common C, as the seizure worker takes them.
    options.implantAgainstC = true;
    options.key = Sealport::configuredKey();
    QStringList written;
    ASSERT_TRUE(vx::fixture::generateFixtures(fixtures.path(), options, written, error)) << error.toStdString();
    // Both files of the generated recording (two 10-minute files with a gap).
    const QStringList identifiers{"road_rec_01", "road_rec_02"};
    for (int i = 0; i < identifiers.size(); ++i) {
        QFile sealed(fixtures.path() + QString("/implant/implant_0%1.edfe").arg(i + 1));
        ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
        env.host().servePackages(vx::test::FakeHostService::kRecordingPackageRoute, kGuid, identifiers[i],
                                 vx::test::gzip(sealed.readAll()), 3);
    }

    WatchdogPipe watchdog;
    ASSERT_TRUE(watchdog.listen());
    // Set last, right before the start: a sending time that passes during the start waits a day.
    env.setConfig("VireonixServer/MarkerSendingTime", sendingTimeIn(kSendingMarginSecs));
    FetchwellRun fetchwell;
    ASSERT_TRUE(fetchwell.start());
    QLocalSocket* watchdogEnd = watchdog.accept();
    ASSERT_NE(watchdogEnd, nullptr);
    ASSERT_TRUE(waitFor([&] { return env.logs().contains("Successfully started Fetchwell in directory: "); }))
        << env.logs().toStdString();
    const qint64 firstUpload = firstUploadDelayMs(env.logs());
    ASSERT_GE(firstUpload, 0) << env.logs().toStdString();
    ASSERT_LE(firstUpload, kSendingMarginSecs * 1000) << "the sending time passed while Fetchwell started";

    // The host announces the recording on Fetchwell's server.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString("https://127.0.0.1:%1/vireonix/api/v1/eeg/edf/dataready").arg(env.spyPort())));
    QSslConfiguration tls;
    ASSERT_TRUE(env.hostTls(tls));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    for (const QString& identifier : identifiers) {
        QUrlQuery form;
        form.addQueryItem("patientGuid", kGuid);
        form.addQueryItem("dataIdentifier", identifier);
        form.addQueryItem("numberPackages", "3");
        QNetworkReply* reply = manager.post(request, form.toString(QUrl::FullyEncoded).toLatin1());
        ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
            << reply->errorString().toStdString() << reply->readAll().toStdString();
        reply->deleteLater();
    }

    // Downloaded and registered: in the cache, not yet calculated.
    auto state = [&](const char* column) {
        return db.scalar(QString("SELECT %1 FROM vireonix_fileassociations WHERE patientID = ?").arg(column), {patient});
    };
    auto all = [&](const char* column, int value) {
        const QList<QVariantList> rows =
            db.rows(QString("SELECT %1 FROM vireonix_fileassociations WHERE patientID = ?").arg(column), {patient});
        for (const QVariantList& r : rows)
            if (r.value(0).toInt() != value)
                return false;
        return rows.size() == 2;
    };
    ASSERT_TRUE(waitFor([&] { return all("cacheState", 2); }, 60000)) << env.logs().toStdString();
    EXPECT_TRUE(all("calculationState", 0));
    // Registered with the file's own electrodes: KX_P and KX_D against KX_C.
    EXPECT_EQ(state("CAST(channelLabels AS VARCHAR(200)) || ' / ' || CAST(referenceLabels AS VARCHAR(200))")
                  .toString()
                  .toStdString(),
              "KX_P,KX_D / KX_C,KX_C");

    // The calculation manager calculates it through the real distributor and seizure worker.
    tw::ViewerPipe viewer;
    ASSERT_TRUE(viewer.listen());
    tw::TaskwardenRun taskwarden(folder.filePath("Taskwarden"));
    ASSERT_TRUE(taskwarden.start());
    QLocalSocket* viewerEnd = viewer.accept();
    ASSERT_NE(viewerEnd, nullptr);
    // The calculation manager hands every recording to the real seizure worker, whose markers
    // land in the database.
    const bool finished = waitFor([&] { return all("calculationState", 2); }, 600000);
    EXPECT_TRUE(finished) << tw::logsOf(env.dataFolder(), "Taskwarden").right(6000).toStdString();
    // A file counts as calculated once the worker has moved past it; the worker stores the
    // markers it still holds open a moment later.
    auto markers = [&] {
        return db.scalar("SELECT COUNT(*) FROM vireonix_markers m JOIN vireonix_SessionsWorkedUp s "
                         "ON s.sessionWorkUpID = m.sessionWorkUpId WHERE s.patientID = ?",
                         {patient})
            .toInt();
    };
    EXPECT_TRUE(waitFor([&] { return markers() > 0; }, 120000))
        << tw::logsOf(env.dataFolder(), "Taskwarden").right(6000).toStdString();

    // At the next sending time the markers go back to the host.
    auto resultPosts = [&] {
        int n = 0;
        for (const auto& r : env.host().requests())
            if (r.path() == "/haldenhost/api/v1/eeg/result")
                ++n;
        return n;
    };
    EXPECT_TRUE(waitFor([&] { return resultPosts() > 0; }, 200000)) << env.logs().right(6000).toStdString();

    viewerEnd->write(QByteArray(vx::pipe::StopToken, vx::pipe::TokenLength));
    viewerEnd->flush();
    EXPECT_EQ(taskwarden.finish(60000), 0);
    ASSERT_TRUE(watchdog.sendStop(watchdogEnd));
    EXPECT_EQ(fetchwell.finish(), 0);
    folder.endDistributors();
}

} // namespace
