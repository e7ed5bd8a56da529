// Somnograph over FixtureGen's 24-hour recording with the real detector beside it, on embedded
// Firebird: one nocturnal sleep marker and one nocturnal bout over the night stretch.
#include "SomnographRig.h"
#include "StoreTestSupport.h"

#include <platform/Folders.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

constexpr int kPatient = 7;

// Cuts the text to whole seconds, so "2024-03-01 22:00:00.000" and "2024-03-01T22:00:00" read as
// the same time. Text that does not fit the format gives an invalid QDateTime.
QDateTime readText(const QString& text)
{
    QString t = text.left(19);
    t[10] = QLatin1Char(' ');
    return QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The expected night is not written down here: it comes from the generator's truth.json, placed on
// the clock through the recording's start. The stored marker is compared with that truth, and the
// bout with the marker.
TEST(DetectorEndToEnd, SomnographOverTwentyFourHoursLeavesOneNight)
{
    SomnographRig rig;
    ASSERT_TRUE(rig.isValid()) << rig.failure().toStdString();
    // The real detector in place of the stand-in: the program and its run's library.
    for (const QString name : {QStringLiteral("Noctiscan"), QStringLiteral("libNoctiscanRun.so")}) {
        const QString detector = QDir(rig.programFolder()).filePath(name);
        // QFile::copy does not overwrite, so an existing file has to go first. The result is not
        // checked, since a file that is still there makes the copy fail.
        QFile::remove(detector);
        ASSERT_TRUE(QFile::copy(vx::programFolder() + QLatin1Char('/') + name, detector)) << name.toStdString();
        QFile::setPermissions(detector, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The database is prepared before the configuration is written from its connection arguments.
    StoreDatabase db(Backend::Firebird);
    QString error;
    ASSERT_TRUE(db.prepare(&error)) << error.toStdString();
    ASSERT_TRUE(rig.writeConfig(db.args(), &error)) << error.toStdString();

    QTemporaryDir folder;
    const QStringList files = implantRecordings(folder.path(), 24);
    ASSERT_EQ(files.size(), 1);
    std::vector<RecordingInfo> infos;
    ASSERT_TRUE(SomnographRig::probe(files, infos, &error)) << error.toStdString();
    // A reference into infos, which must therefore stay unchanged until the end of the test.
    const RecordingInfo& r = infos.front();
    ASSERT_NE(db.insert("vireonix_patients", {"patientID", "patientLabel"}, {kPatient, "P"}), -2);
    ASSERT_NE(db.insert("vireonix_implants", {"patientID", "implantOrientation"}, {kPatient, 3}, "implantID"), -2);
    db.insert("vireonix_fileassociations",
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels", "referenceLabels",
               "channelTypes", "cacheState", "calculationState", "calculationStateSleep"},
              {kPatient, r.path, r.start, "EEG", r.rate, r.samples, r.labels, r.references, "EEG,EEG", 2, 2, 0}, "fileassocid");
    // The viewer's session row as the file manager fills it: the recordings' begin and end.
    const QDateTime start = readText(r.start);
    // The rate is a fraction in text form: "500/2" gives 250 samples per second. Both parts are
    // needed, as a missing denominator would read as 0.
    const double rate = r.rate.section('/', 0, 0).toDouble() / r.rate.section('/', 1, 1).toDouble();
    // At 250 samples per second, 21600000 samples last 86400 s, so the end lies 86400000 ms after
    // the start.
    const QDateTime end = start.addMSecs(qint64(r.samples / rate * 1000.0));
    db.insert("vireonix_SessionsWorkedUp", {"patientID", "patientIDString", "pluginName", "processedBegin", "processedEnd", "isCalculating"},
              {kPatient, "7", "CorvaneVireonix", start.toString("yyyy-MM-dd HH:mm:ss"), end.toString("yyyy-MM-dd HH:mm:ss"), 0},
              "sessionWorkUpID");

    const RunResult run = rig.run({"-patient", QString::number(kPatient)});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.log.right(6000).toStdString();

    // The night of the recording's truth.
    QFile truthFile(folder.path() + QStringLiteral("/implant/truth.json"));
    ASSERT_TRUE(truthFile.open(QIODevice::ReadOnly));
    const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();
    // The loop keeps the offset of the last file listed, which is enough for the single recording
    // asserted above.
    double offset = 0.0;
    for (const QJsonValue& v : truth.value("files").toArray())
        offset = v.toObject().value("offsetSeconds").toDouble();
    QDateTime sleepBegin, sleepEnd;
    for (const QJsonValue& v : truth.value("events").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("kind").toString() == "sleep") {
            // Event times count from the begin of their file, so the file's offset is added first:
            // offset 2.5 and begin 36000 give 36002500 ms after the start.
            sleepBegin = start.addMSecs(qint64((offset + o.value("beginSecondsInFile").toDouble()) * 1000));
            sleepEnd = start.addMSecs(qint64((offset + o.value("endSecondsInFile").toDouble()) * 1000));
        }
    }
    // Without a "sleep" event both times stay default-constructed and invalid, and the comparisons
    // below would have no truth to measure against.
    ASSERT_TRUE(sleepBegin.isValid());

    // The pattern takes in every type whose name begins with "Sleep-", so a surplus daytime or
    // backup marker also breaks the count of one.
    const QList<QVariantList> markers =
        db.rows("SELECT t.markerTypeName, m.beginTime, m.endTime FROM vireonix_markers m JOIN vireonix_markerTypes t ON "
                "t.markertypeid = m.markertypeid WHERE t.markerTypeName LIKE 'Sleep-%' ORDER BY m.beginTime");
    ASSERT_EQ(markers.size(), 1) << run.log.right(4000).toStdString();
    EXPECT_EQ(markers[0][0].toString(), "Sleep-nocturnal");
    // The detector works in epochs of 30 s, so a boundary may be off by two epochs in either
    // direction.
    EXPECT_LE(std::abs(readText(markers[0][1].toString()).secsTo(sleepBegin)), 60) << markers[0][1].toString().toStdString();
    EXPECT_LE(std::abs(readText(markers[0][2].toString()).secsTo(sleepEnd)), 60) << markers[0][2].toString().toStdString();
    const QList<QVariantList> bouts = db.rows("SELECT onsetTime, offsetTime, N1 + N2 + N3 + REM FROM vireonix_nocturnalSleeps");
    ASSERT_EQ(bouts.size(), 1);
    // Compared as stored text, not as times: the bout must carry the marker's boundaries down to
    // the written fraction.
    EXPECT_EQ(bouts[0][0].toString(), markers[0][1].toString());
    EXPECT_EQ(bouts[0][1].toString(), markers[0][2].toString());
    // Wake is left out of the sum, so a bout without any staged sleep fails here.
    EXPECT_GT(bouts[0][2].toInt(), 0);
    EXPECT_FALSE(db.scalar("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE pluginName = 'Somnograph'").toString().isEmpty());
}

} // namespace
