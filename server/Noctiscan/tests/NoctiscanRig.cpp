/*
 * Fills the test database with what a detector run reads, starts the program as a process of its
 * own and reads back what it stored. addPatient must come before the hypnogram, markers and bouts,
 * because it sets the session ids they are stored under, which are -1 until then. The
 * configuration must be written before a run, which is given no connection arguments. Stored rows
 * come back as texts joined with "|", so that a test can compare whole rows at once.
 */
#include "NoctiscanRig.h"

#include <commonconfig/CommonConfig.h>
#include <platform/Folders.h>
#include <testdatabase/CommonConfigWriter.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace vx::test {

bool NoctiscanRig::writeConfig(QString* error)
{
    const DBConnectionArgs args = m_db.args();
    return writeConfigFile(
        commonConfigFilePath(), [&](QSettings& s) { writeDatabaseConfig(s, args, args.isFirebird()); }, error);
}

// The viewerRow flag alone decides whether the viewer's row is written. Its id is not kept, as the
// other methods write under the sleep and seizure sessions.
void NoctiscanRig::addPatient(const QString& begin, const QString& end, bool viewerRow)
{
    EXPECT_NE(m_db.insert("vireonix_patients", {"patientID", "patientLabel"}, {kPatient, "P"}), -2);
    const QStringList fields = {"patientID", "patientIDString", "pluginName", "processedBegin", "processedEnd", "isCalculating",
                                "stillAliveTimeStamp", "lastResultTimeStamp", "pluginInfoVersionID"};
    if (viewerRow)
        m_db.insert("vireonix_SessionsWorkedUp", fields, {kPatient, "5", "CorvaneVireonix", begin, end, 0, "", "", "2.2.0"},
                    "sessionWorkUpID");
    m_sleepSession = m_db.insert("vireonix_SessionsWorkedUp", fields, {kPatient, "5", "Somnograph", begin, end, 0, "", "", "2.2.0"},
                                 "sessionWorkUpID");
    m_seizureSession = m_db.insert("vireonix_SessionsWorkedUp", fields,
                                   {kPatient, "5", "VireonixPlugin", begin, end, 0, "", "", "2.2.0"}, "sessionWorkUpID");
}

void NoctiscanRig::writeHypnogram(const QString& begin, const std::vector<int>& stages)
{
    // Rounds up to whole records: 2880 stages give 2979 / 100 = 29, the last one holding 80. An
    // empty vector gives no records, just the metadata row.
    const int records = int((stages.size() + 99) / 100);
    // One sample per 30 s epoch, and -1, the code for a missing epoch, as the default value.
    m_db.insert("vireonix_timeSeriesMetaData",
                {"sessionWorkUpID", "lastRecordIndex", "startTime", "channelLabels", "samplingRate", "scaling", "timeSeriesOffset",
                 "defaultValue", "samplesPerRecord", "storageDataType", "rowMajor", "timeIsHorizontal", "appSpecificInfo"},
                {m_sleepSession, records, begin, "sleep", 1.0 / 30.0, 1, 0, -1, 100, "int8", 0, 1, "sleep"});
    for (int r = 0; r < records; ++r) {
        QByteArray blob;
        // One signed byte per epoch, so -1 is stored as the byte 0xFF. The last blob is not padded
        // to 100.
        for (size_t i = size_t(r) * 100; i < stages.size() && i < size_t(r + 1) * 100; ++i)
            blob.append(static_cast<char>(static_cast<signed char>(stages[i])));
        // Record numbers start at 1, so the last one equals the lastRecordIndex stored above.
        m_db.insert("vireonix_sleepResults", {"sessionWorkUpID", "timeIdx", "result"}, {m_sleepSession, r + 1, blob});
    }
}

int NoctiscanRig::addSeizureMarker(const QString& begin, const QString& end)
{
    const int type = m_db.scalar("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {"Seizure-Vireonix"}).toInt();
    // sleepStageAlgorithm is not among the fields, so a stage found there after a run was written
    // by that run.
    return m_db.insert("vireonix_markers",
                       {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible", "deleted",
                        "isFromFile", "rating", "creationtimeStamp"},
                       {type, -1, m_seizureSession, begin, end, "", 1, 0, 0, 0, "2024-01-01 00:00:00"}, "markerid");
}

// A non-empty `user`, even a single blank, marks the stage as set by a user, which changes how the
// detector treats an overlap with this marker.
int NoctiscanRig::addSleepMarker(const QString& type, const QString& begin, const QString& end, const QString& user, int rating,
                                 const QString& comment)
{
    const int id = m_db.scalar("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {type}).toInt();
    return m_db.insert("vireonix_markers",
                       {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible", "deleted",
                        "isFromFile", "rating", "creationtimeStamp", "sleepStageUser"},
                       {id, -1, m_sleepSession, begin, end, comment, 1, 0, 0, rating, "2024-01-01 00:00:00", user}, "markerid");
}

// All stage times are stored as 0, so other values show that a run has derived the bout anew.
void NoctiscanRig::addBout(const QString& onset, const QString& offset)
{
    m_db.insert("vireonix_nocturnalSleeps", {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3", "missingData0to6"},
                {m_sleepSession, onset, offset, 0, 0, 0, 0, 0, 0});
}

QStringList NoctiscanRig::sleepMarkers()
{
    QStringList out;
    for (const QVariantList& r :
         m_db.rows("SELECT t.markerTypeName, m.beginTime, m.endTime, m.comment, m.sleepStageAlgorithm FROM vireonix_markers m JOIN "
                   "vireonix_markerTypes t ON t.markertypeid = m.markertypeid WHERE m.sessionWorkUpId = ? ORDER BY m.beginTime",
                   {m_sleepSession})) {
        QStringList parts;
        for (const QVariant& v : r)
            parts << v.toString();
        out << parts.join('|');
    }
    // Rows of one begin in type order (the back ends order ties differently).
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        // Section 1 is the begin and section 0 the type. The begin texts have a fixed, zero-padded
        // form, so text order is time order; at one begin "Sleep-backup" comes before
        // "Sleep-nocturnal".
        return std::make_pair(a.section('|', 1, 1), a.section('|', 0, 0)) < std::make_pair(b.section('|', 1, 1), b.section('|', 0, 0));
    });
    return out;
}

QStringList NoctiscanRig::bouts()
{
    QStringList out;
    for (const QVariantList& r : m_db.rows("SELECT onsetTime, offsetTime, Wake, REM, N1, N2, N3, missingData0to6 FROM "
                                           "vireonix_nocturnalSleeps WHERE sessionWorkUpID = ? ORDER BY onsetTime",
                                           {m_sleepSession})) {
        QStringList parts;
        for (const QVariant& v : r)
            parts << v.toString();
        out << parts.join('|');
    }
    return out;
}

DetectorRun NoctiscanRig::run(const QStringList& arguments, int timeoutMs)
{
    DetectorRun r;
    const QString logFolder = vx::machineDataFolder() + QStringLiteral("/Velk/Log");
    // Logs of earlier runs go first, so that the log text and names returned belong to this run
    // alone.
    QDir(logFolder).removeRecursively();
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/Noctiscan"));
    p.setArguments(arguments);
    p.start();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        // Outside the 0 to 255 of a normal exit on Linux, so a run that timed out or never started
        // cannot be mistaken for one that failed with 255.
        r.exitCode = -999;
    } else {
        r.exitCode = p.exitCode();
    }
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // Read straight after the end of the process, because the detached check that follows a
    // successful run removes a log without a critical entry.
    r.log = readJoinedFiles(logFolder, QStringLiteral("*.log"), &r.logNames);
    return r;
}

} // namespace vx::test
