/*
 * Drives the result store through its slots on each database backend and checks the rows, counters
 * and signals it leaves behind. The fixture builds a store, the helpers turn second offsets into
 * markers and trend data, and the results are read back through a database helper of the test, not
 * through the store. Set-up comes before any data, and with blocks of 3000 s and cycles of 0.5 s,
 * 6000 aEEG rows or 200 background epochs fill one block. Markers wait in the store until both
 * series have completed the same block or the run is finished. Injected database failures show
 * what is kept, rolled back and retried.
 */
#include "SeriesDecoder.h"
#include "StoreTestSupport.h"

#include <resultstore/VireonixResultDBManager.h>

#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <unistd.h>

using namespace vx::test;
namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

namespace {

// The default session begin, from which the tests count their offsets in seconds: 3000 is 10:50:00
// and 6000 is 11:40:00, the ends of the first two blocks. Changing it shifts the literal
// timestamps expected throughout the tests.
const pt::ptime B(gr::date(2024, 3, 1), pt::hours(10));
const pt::ptime NADT(pt::not_a_date_time);

// Rounds to whole microseconds instead of cutting, so an offset such as 100.123456, which a double
// holds only approximately, still becomes exactly 123456 microseconds past the second. The tests
// that check how the store cuts to milliseconds rely on that.
pt::ptime at(double seconds)
{
    return B + pt::microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
}

QString text(const pt::ptime& t)
{
    // Boost writes no fraction for a whole second and six digits otherwise: at(100) becomes
    // 2024-03-01 10:01:40, while at(0.25) ends in 10:00:00.250000. Comparisons with the
    // three-digit times of the marker table therefore append ".000" to a whole second.
    QString s = QString::fromStdString(pt::to_iso_extended_string(t));
    s.replace(QLatin1Char('T'), QLatin1Char(' '));
    return s;
}

std::string str(const QString& s)
{
    return s.toStdString();
}

// aEEG rows whose groups of four give pair p the lower minimum p % 10 and the upper maximum
// 10 + p % 20, the values of a group in mixed order.
vigilarAEEGMap aeegRows(qint64 firstRow, int count)
{
    s_AEEGMarker marker;
    marker.values.resize(count, 2);
    for (int i = 0; i < count; ++i) {
        // The pattern depends on the row's place in the whole series, not in this call. A test
        // that sends a series in pieces must pass the number of rows already sent as firstRow, or
        // the groups of four shift and the decoded values no longer match.
        const qint64 row = firstRow + i;
        const qint64 pair = row / 4;
        const int k = static_cast<int>(row % 4);
        // For rows 0 to 3 the lower values are 2, 0, 3, 1 and the upper values 9, 7, 10, 8, so the
        // group reduces to 0 and 10. Both extremes sit in the middle rows, so taking the first or
        // last row of a group instead of its minimum and maximum would be noticed.
        const int lowerOffset[4] = {2, 0, 3, 1};
        const int upperOffset[4] = {1, 3, 0, 2};
        marker.values(i, 0) = static_cast<double>(pair % 10) + lowerOffset[k];
        marker.values(i, 1) = 10.0 + static_cast<double>(pair % 20) - upperOffset[k];
    }
    return vigilarAEEGMap{{0, marker}};
}

// Each epoch gives band 1 the full 100 percent, so all 20 cells of its record hold one value, the
// class plus 1. Epoch 7 has class 7 % 5 = 2 and decodes as 3. The map keys start at 0 in each
// call; firstEpoch only carries the class pattern on across calls.
vigilarBGEEGMap bgEpochs(int firstEpoch, int count)
{
    vigilarBGEEGMap map;
    for (int i = 0; i < count; ++i) {
        s_BGEEGMarker m;
        m.bandShares[0] = 100;
        m.bandClasses[0] = static_cast<std::int16_t>((firstEpoch + i) % 5);
        map[i] = m;
    }
    return map;
}

// Takes begin and end as seconds after B. The id is only the marker's own number; the key under
// which the store buffers a marker is the map key chosen by the caller, and the tests keep the two
// equal.
s_VigilarMarker pattern(int id, double from, double to, const QString& code, const QString& type)
{
    s_VigilarMarker m;
    m.id = id;
    m.beginTime = at(from);
    m.endTime = at(to);
    m.patternTerm = code;
    m.markerTypeName = type;
    return m;
}

// Uses the plain seizure type name. Tests of the starred or of an unknown type overwrite
// markerTypeName afterwards.
s_SeizureMarker seizure(int id, double from, double to)
{
    s_SeizureMarker m;
    m.id = id;
    m.beginTime = at(from);
    m.endTime = at(to);
    m.markerTypeName = QStringLiteral("Seizure-Vireonix");
    return m;
}

// Gives each test a fresh database of the backend in its parameter and at most one live store at a
// time. The helpers that read session rows use the current store's sessionWorkUpID, so they follow
// whichever store was created last and need one to exist.
class StoreTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Members are destroyed in reverse order, so the store goes before the database it works on
    // and the data folder goes last. TearDown keeps the same order explicitly; a new member that
    // uses the store belongs below it.
    TempDataFolder data;
    std::unique_ptr<StoreDatabase> db;
    std::unique_ptr<VireonixResultDBManager> store;
    QStringList errors;
    QStringList infos;
    int initialized = 0;
    // The file to which the fake detector appends one record per run. It collects the runs of the
    // whole test, also across several stores, so the expected counts are totals and not the runs
    // since the last flush.
    QString detectorRecord;

    void SetUp() override
    {
        VX_PREPARE_STORE_DATABASE(db, GetParam());
        detectorRecord = data.filePath(QStringLiteral("detector.txt"));
        VireonixResultDBManager::setNoctiscanProgramName(QStringLiteral("FakeNoctiscan"));
        // The detector is a separate process and learns where to record from the environment it
        // inherits from the test, so the variable has to be set before a flush starts one. An exit
        // code left behind by an earlier test is removed for the same reason.
        qputenv("VX_FAKE_NOCTISCAN_RECORD", QFile::encodeName(detectorRecord));
        qunsetenv("VX_FAKE_NOCTISCAN_EXIT");
    }

    void TearDown() override
    {
        store.reset();
        db.reset();
        qunsetenv("VX_FAKE_NOCTISCAN_RECORD");
        qunsetenv("VX_FAKE_NOCTISCAN_EXIT");
        // The program name is set through the class and not through one store, so it outlives the
        // fixture and has to be put back for whatever runs next in the process.
        VireonixResultDBManager::setNoctiscanProgramName(QStringLiteral("Noctiscan"));
    }

    // Destroys the previous store before the new one is made, as if the worker had ended and
    // started again on the same database. References from earlier calls dangle from here on, which
    // is why tests copy what they still need, such as the session number, beforehand.
    VireonixResultDBManager& newStore()
    {
        store.reset();
        errors.clear();
        infos.clear();
        initialized = 0;
        store = std::make_unique<VireonixResultDBManager>();
        store->samplingRate = Rational::Rational<int>(256, 1);
        // The connections are made before the set-up slot runs, so reports from the set-up itself
        // are caught too. They end with the store that sends them, and the lists were emptied
        // above, so errors holds only what the current store has reported.
        QObject::connect(store.get(), &VireonixResultDBManager::sig_sendError,
                         [this](const QString& e) { errors << e; });
        QObject::connect(store.get(), &VireonixResultDBManager::sig_sendResultInfo,
                         [this](const QString& i) { infos << i; });
        QObject::connect(store.get(), &VireonixResultDBManager::sig_databaseAndPatientInitialized,
                         [this] { ++initialized; });
        return *store;
    }

    // Runs the set-up to its end before returning, including the ones that fail: the caller looks
    // at errors, initialized and errorFlag afterwards. Calling it again with the same patient
    // continues the existing session row, and the begin passed then does not replace the stored
    // one.
    VireonixResultDBManager& initStore(const QString& patient = QStringLiteral("12"), pt::ptime begin = B,
                                       double secondsPerCycle = 0.5)
    {
        VireonixResultDBManager& s = newStore();
        s.slot_initDatabaseAndPatient(QStringLiteral("Vireonix"), patient, db->args(), begin, NADT, 7, 9,
                                      secondsPerCycle);
        return s;
    }

    int sessionRows() { return db->scalar("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp").toInt(); }
    // Reads through the test's own helper, so it sees what the store has committed and not what it
    // holds in memory. A NULL column and an empty text both come back as an empty string, so an
    // expected "" does not tell them apart.
    QString sessionValue(const QString& column)
    {
        return db->scalar("SELECT " + column + " FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = "
                          + QString::number(store->sessionWorkUpID))
            .toString();
    }
    // The kind is "aeeg" or "bg", the two description rows of a session. A new session starts at
    // -1, and after a stored block the value is that block's number, counted from 1.
    qint64 lastRecordIndex(const QString& kind)
    {
        return db->scalar("SELECT lastRecordIndex FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ? AND "
                          "appSpecificInfo = ?",
                          {store->sessionWorkUpID, kind})
            .toLongLong();
    }
    QList<qint64> blockIndices(const QString& table)
    {
        QList<qint64> out;
        for (const QVariantList& row : db->rows("SELECT timeIdx FROM " + table + " WHERE sessionWorkUpID = "
                                                + QString::number(store->sessionWorkUpID) + " ORDER BY timeIdx"))
            out << row.value(0).toLongLong();
        return out;
    }
    // A fatal assertion in a helper ends only the helper, not the test that called it, and it can
    // be used here only because the function returns void. The failure is still recorded, although
    // the test runs on.
    void insertBlock(const QString& table, int session, qint64 timeIdx, const QByteArray& bytes)
    {
        ASSERT_NE(db->insert(table, {"sessionWorkUpID", "timeIdx", "result"}, {session, timeIdx, bytes}), -2);
    }
    // Returns the key of the new row, so a test can follow one marker through a restart. The
    // default comment is an empty string that is not null, and the times are plain text, which
    // lets a test store a time that cannot be read.
    int insertMarker(int session, const QString& begin, const QString& end, int rating = 0,
                     const QString& comment = QString(""))
    {
        return db->insert("vireonix_markers",
                          {"markertypeid", "beginTime", "endTime", "comment", "sessionWorkUpId", "rating"},
                          {1, begin, end, comment, session, rating}, "markerid");
    }
    void insertPatient(int id)
    {
        ASSERT_NE(db->insert("vireonix_patients", {"patientID", "patientLabel"}, {id, "P"}), -2);
    }
    // The defaults describe a recording that counts for the analysis: cached, EEG, patient 12, and
    // 3600 samples at one per second, so exactly one hour. Each test changes only the property it
    // is about.
    void insertFile(const QString& path, const QString& start, int calculationState, int cacheState = 2,
                    const QString& modality = "EEG", const QString& rate = "1/1", int samples = 3600, int patient = 12)
    {
        ASSERT_NE(db->insert("vireonix_fileassociations",
                             {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples",
                              "cacheState", "calculationState"},
                             {patient, path, start, modality, rate, samples, cacheState, calculationState}),
                  -2)
            << str(path);
    }
    int fileState(const QString& path)
    {
        return db->scalar("SELECT calculationState FROM vireonix_fileassociations WHERE filepath = ?", {path}).toInt();
    }
    // The fake closes each record with an "end" line, so splitting there gives one entry per run
    // and drops the empty rest behind the last. If no detector ever ran, the file does not exist
    // and the list is empty, which is how tests prove that none was started.
    QStringList detectorRuns()
    {
        QFile file(detectorRecord);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split("end\n", Qt::SkipEmptyParts);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

TEST_P(StoreTest, NewSessionGetsItsRowSeriesDescriptionsAndTheBlockSize)
{
    VireonixResultDBManager& s = initStore("12", at(0.25));
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(initialized, 1);
    ASSERT_EQ(infos.size(), 1);
    // A new session has nothing processed yet, so the answer carries an empty result element.
    // Sessions found in the table get a ResultInfo with their period instead.
    EXPECT_EQ(infos[0], "<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Vireonix\"></getResult>");
    EXPECT_TRUE(s.startsFresh);
    EXPECT_FALSE(s.isMarkedCalculating);
    EXPECT_EQ(s.beginTime, at(0.25));
    EXPECT_GT(s.sessionWorkUpID, 0);
    EXPECT_EQ(s.patientDatabaseID, -1) << "no patient 12";
    EXPECT_EQ(sessionValue("patientIDString"), "12");
    EXPECT_EQ(sessionValue("pluginName"), "Vireonix");
    EXPECT_EQ(sessionValue("processedBegin"), "2024-03-01 10:00:00.250");
    EXPECT_EQ(sessionValue("pluginInfoVersionID"), "2.2.0");
    EXPECT_EQ(sessionValue("patientID"), "-1");
    // Four cycles of 0.5 s make one group of 2 s that yields a lower and an upper value, so one
    // aEEG value per second. A background epoch covers 15 s, hence 1/15.
    EXPECT_DOUBLE_EQ(s.aeegSamplingRate, 1.0);
    EXPECT_DOUBLE_EQ(s.bgSamplingRate, 1.0 / 15.0);

    const QList<QVariantList> meta = db->rows(
        "SELECT appSpecificInfo, lastRecordIndex, startTime, channelLabels, samplingRate, scaling, timeSeriesOffset, "
        "defaultValue, samplesPerRecord, storageDataType, rowMajor, timeIsHorizontal FROM vireonix_timeSeriesMetaData "
        "WHERE sessionWorkUpID = ? ORDER BY appSpecificInfo",
        {s.sessionWorkUpID});
    ASSERT_EQ(meta.size(), 2);
    QStringList labels;
    // Twenty labels for the twenty cells of a background record, from "0-5" to "95-100", joined
    // with commas in the description row.
    for (int i = 0; i < 20; ++i)
        labels << QString("%1-%2").arg(5 * i).arg(5 * i + 5);
    const QVariantList aeeg = meta[0];
    const QVariantList bg = meta[1];
    EXPECT_EQ(aeeg[0].toString(), "aeeg");
    EXPECT_EQ(aeeg[1].toInt(), -1);
    // The description keeps six digits of the fraction, while processedBegin in the session row
    // above keeps three. Both come from the same begin, so the two formats have to be compared
    // separately.
    EXPECT_EQ(aeeg[2].toString(), "2024-03-01 10:00:00.250000");
    EXPECT_EQ(aeeg[3].toString(), "aeeg");
    EXPECT_DOUBLE_EQ(aeeg[4].toDouble(), 1.0);
    // Multiplying a stored 16-bit code by this factor gives back the scale from 0 to 30. The
    // records that follow from the rates are 3000 s * 1 = 3000 aEEG samples and 3000 s / 15 = 200
    // background samples per block.
    EXPECT_NEAR(aeeg[5].toDouble(), 30.0 / 65535.0, 1e-9);
    EXPECT_EQ(aeeg[8].toInt(), 3000);
    EXPECT_EQ(aeeg[9].toString(), "unsigned short");
    EXPECT_EQ(aeeg[10].toInt(), 0);
    EXPECT_EQ(aeeg[11].toInt(), 1);
    EXPECT_EQ(bg[0].toString(), "bg");
    EXPECT_EQ(bg[3].toString(), labels.join(","));
    EXPECT_NEAR(bg[4].toDouble(), 1.0 / 15.0, 1e-12);
    EXPECT_DOUBLE_EQ(bg[5].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(bg[6].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(bg[7].toDouble(), 0.0);
    EXPECT_EQ(bg[8].toInt(), 200);
    EXPECT_EQ(bg[9].toString(), "uint8");

    QSettings settings(vx::machineDataFolder() + "/Velk/VireonixSettings.ini", QSettings::IniFormat);
    EXPECT_EQ(settings.value("Vireonix/DataStorage/BlocksizeInSeconds").toInt(), 3000);

    // A second run of the same pair continues the row, keeps its origin and its descriptions;
    // the patient now exists.
    const int session = s.sessionWorkUpID;
    insertPatient(12);
    // The store behind s is destroyed by this call, so only the copied session number can still be
    // compared. The later begin of 500 s must not win: block numbers count from the origin, and
    // moving it would shift the time of the blocks already stored.
    VireonixResultDBManager& again = initStore("12", at(500));
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(again.sessionWorkUpID, session);
    EXPECT_EQ(sessionRows(), 1);
    EXPECT_EQ(again.beginTime, at(0.25)) << "the first begin stays the origin of the blocks";
    EXPECT_EQ(sessionValue("processedBegin"), "2024-03-01 10:00:00.250") << "the row keeps its origin too";
    EXPECT_EQ(again.patientDatabaseID, 12);
    EXPECT_EQ(sessionValue("patientID"), "12");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_timeSeriesMetaData").toInt(), 2);
    EXPECT_EQ(db->scalar("SELECT startTime FROM vireonix_timeSeriesMetaData WHERE appSpecificInfo = 'aeeg'").toString(),
              "2024-03-01 10:00:00.250000");
}

TEST_P(StoreTest, ExistingSessionRowsAreReadTakenOverAndReported)
{
    const QString now = text(pt::second_clock::local_time());
    // The two ages lie on either side of the limit after which a session marked as calculating
    // counts as abandoned: 91 s is taken over and reset, 60 s is left alone. The second clock has
    // no fraction, so the text can be compared with the column as it was written.
    const QString dead = text(pt::second_clock::local_time() - pt::seconds(91));
    const QString alive = text(pt::second_clock::local_time() - pt::seconds(60));
    const struct
    {
        const char* patient;
        QVariant isCalculating;
        QString stillAlive;
        QString processedEnd;
        QString parameterBlocks;
        bool reset;
        const char* resultInfo;
    } cases[] = {
        {"dead", 1, dead, "2024-03-01 11:00:00", "", true,
         "<ResultInfo><PeriodProcessed Begin=\"2024-03-01 09:00:00.500\" End=\"2024-03-01 11:00:00\"/>"
         "<IsCurrentlyAnalyzing>true</IsCurrentlyAnalyzing></ResultInfo>"},
        {"alive", 1, alive, "2024-03-01 10:00:00.500", "", false,
         "<ResultInfo><PeriodProcessed Begin=\"2024-03-01 09:00:00.500\" End=\"2024-03-01 10:00:00.500000\"/>"
         "<IsCurrentlyAnalyzing>true</IsCurrentlyAnalyzing></ResultInfo>"},
        {"idle", QVariant(), "", "", "<O><SamplesPerSecond num=\"8\" den=\"1\"/></O>__SEP__<broken", false, ""},
        {"zero", 0, now, "2024-03-01 12:00:00", "x", false, nullptr},
    };
    // Each row gets a different patient text, so the cases do not meet each other's sessions. The
    // begin passed to the set-up is 100 s after B, but the stored 09:00:00.500 has to come out
    // each time, in memory and in the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patient);
        const int session = db->insert("vireonix_SessionsWorkedUp",
                                       {"patientIDString", "pluginName", "processedBegin", "processedEnd",
                                        "isCalculating", "stillAliveTimeStamp", "parameterBlocks"},
                                       {c.patient, "Vireonix", "2024-03-01 09:00:00.500", c.processedEnd,
                                        c.isCalculating, c.stillAlive, c.parameterBlocks},
                                       "sessionWorkUpID");
        ASSERT_GT(session, 0);
        VireonixResultDBManager& s = initStore(c.patient, at(100));
        EXPECT_EQ(s.sessionWorkUpID, session);
        EXPECT_EQ(s.beginTime, pt::ptime(gr::date(2024, 3, 1), pt::hours(9) + pt::milliseconds(500)));
        EXPECT_EQ(sessionValue("processedBegin"), "2024-03-01 09:00:00.500");
        // True for the dead and the living session alike: it says how the row was found. Likewise
        // the answer for "dead" still reads IsCurrentlyAnalyzing true although the column has been
        // reset to 0 by then.
        EXPECT_EQ(s.isMarkedCalculating, c.isCalculating.toInt() == 1);
        // For "idle" and "zero" the flag column is not checked, since "idle" starts out as NULL.
        // The liveness stamp is checked for all four, and only the dead session loses it.
        if (c.reset || c.isCalculating.toInt() == 1)
            EXPECT_EQ(sessionValue("isCalculating"), c.reset ? "0" : "1");
        if (c.reset)
            EXPECT_EQ(sessionValue("stillAliveTimeStamp"), "");
        else
            EXPECT_EQ(sessionValue("stillAliveTimeStamp"), c.stillAlive);
        // Stored parameter blocks decide whether a session starts fresh, not its processed end:
        // "dead" has an end but no blocks and still counts as fresh.
        EXPECT_EQ(s.startsFresh, c.parameterBlocks.isEmpty());
        if (c.resultInfo == nullptr) {
            // "x" does not parse: the error flag ends the set-up.
            EXPECT_TRUE(s.errorFlag);
            EXPECT_TRUE(errors.contains("databaseError: VireonixResultDBManager::slot_storeParameterBlock - "
                                        "parseOutputConfigAEEG returned with error."));
            continue;
        }
        EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
        ASSERT_EQ(infos.size(), 1);
        EXPECT_EQ(infos[0], QString("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Vireonix\">")
                                + c.resultInfo + "</getResult>");
        // The text is cut at the separator and the first part parsed, giving 8/1. The unfinished
        // element behind it would raise an error if it were read, and the error list above is
        // empty.
        if (!c.parameterBlocks.isEmpty())
            EXPECT_EQ(s.outConfAEEG.samplesPerSecond, Rational::Rational<int>(8, 1)) << "only the first part is read";
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ?", {session})
                      .toInt(),
                  2);
    }

    // A row without processedBegin gets the new begin, then the set-up stops in the error state.
    const int session = db->insert("vireonix_SessionsWorkedUp", {"patientIDString", "pluginName", "processedBegin"},
                                   {"nobegin", "Vireonix", ""}, "sessionWorkUpID");
    // The set-up writes the new begin, 10:01:40 for 100 s, into the row and still ends in the
    // error state. The initialized signal has been sent once all the same, and no series
    // descriptions exist, so a later run finds a row with a begin and can add them.
    VireonixResultDBManager& s = initStore("nobegin", at(100));
    EXPECT_TRUE(s.errorFlag);
    EXPECT_EQ(initialized, 1);
    EXPECT_TRUE(errors.contains("databaseError: VireonixResultDBManager::init - error on retrieving begin time of "
                                "actual recording."));
    EXPECT_EQ(sessionValue("processedBegin"), "2024-03-01 10:01:40");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ?", {session}).toInt(),
              0);

    // Text that only LIKE would match finds no row: "%" opens a session of its own.
    VireonixResultDBManager& wild = initStore("%", at(0));
    // The sessions inserted above would match a LIKE with "%", so a fresh start proves that
    // patient texts are compared for equality.
    EXPECT_TRUE(wild.startsFresh);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp WHERE patientIDString = '%'").toInt(), 1);
}

TEST_P(StoreTest, InvalidArgumentsEndTheSetUpWithAReport)
{
    {
        VireonixResultDBManager& s = newStore();
        LogCapture log;
        // The begin is checked before anything else happens: no signal, no settings file and no
        // open connection. An end that is not a time, also passed here, is accepted in the normal
        // set-up.
        s.slot_initDatabaseAndPatient("Vireonix", "12", db->args(), NADT, NADT, 1, 2, 0.5);
        EXPECT_TRUE(s.errorFlag);
        EXPECT_EQ(initialized, 0);
        EXPECT_EQ(errors, QStringList{"undefinedError: VireonixResultDBManager::slot_initDatabaseAndPatient - "
                                      "overgiven begintime or processed enttime is invalid."});
        EXPECT_FALSE(QFile::exists(vx::machineDataFolder() + "/Velk/VireonixSettings.ini"));
        EXPECT_FALSE(s.database.isOpen);
    }
    // Zero, negative and NaN cycles are refused after the connection, so initialized counts 1
    // although the set-up fails. The rate stays 0, and whatever is derived from it has to cope
    // with a block that has no duration.
    for (double cycle : {0.0, -1.0, std::nan("")}) {
        VireonixResultDBManager& s = initStore("cycle", B, cycle);
        EXPECT_EQ(initialized, 1);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith("calculationError: VireonixResultDBManager::init - invalid seconds per cycle"));
        EXPECT_EQ(s.aeegSamplingRate, 0.0);
        // A restart or a gap computation with no block duration fails with a report too.
        errors.clear();
        QSignalSpy back(&s, &VireonixResultDBManager::sig_goBackToBeginOfLastBlock);
        s.slot_updateTimeSeriesBlockIndices(100);
        // The gap times are filled in by hand, since no recording was looked up, so that the slot
        // gets as far as needing the block duration. Each of the two slots reports once and
        // neither sends the worker back.
        s.gapFileBegin = at(10);
        s.gapFileEnd = at(20);
        s.slot_adaptBeginTimeToFillGap();
        EXPECT_EQ(back.count(), 0);
        EXPECT_EQ(errors.size(), 2);
    }
}

// Needs no backend, because the connection attempt itself is under test, on a local port where no
// server is expected.
TEST(StoreConnection, UnreachableServerIsReportedWithoutErrorFlag)
{
    TempDataFolder data;
    VireonixResultDBManager store;
    QStringList errors;
    QObject::connect(&store, &VireonixResultDBManager::sig_sendError, [&](const QString& e) { errors << e; });
    QSignalSpy initialized(&store, &VireonixResultDBManager::sig_databaseAndPatientInitialized);
    DBConnectionArgs args;
    args.host = "127.0.0.1";
    args.port = "1";
    args.databaseName = "nothing";
    args.user = "u";
    args.valid = true;
    LogCapture log;
    store.slot_initDatabaseAndPatient("Vireonix", "12", args, B, NADT, 1, 2, 0.5);
    // Exactly one report is sent as a signal. The second message, about the failed set-up, goes
    // only to the log, and errorFlag stays false, so this outcome differs from the refused begin
    // time.
    EXPECT_EQ(errors, QStringList{"databaseError: VireonixResultDBManager::connectToDB: "
                                  "DatabasePreparation::prepareAndVerifyDatabase returned with return code 'Database "
                                  "not reachable'"});
    EXPECT_TRUE(log.contains("databaseError: VireonixResultDBManager::slot_initDatabaseAndPatient - connectToDB failed.",
                             QtCriticalMsg));
    EXPECT_FALSE(store.errorFlag);
    EXPECT_EQ(initialized.count(), 0);
}

TEST_P(StoreTest, LivenessIsWrittenUntilTheStoreClearsIt)
{
    VireonixResultDBManager& s = initStore();
    // 11:00 plus 1500 ms is 11:00:01.500. The fixed tick shows that the stamp comes from the
    // argument and not from the clock.
    const pt::ptime tick(gr::date(2024, 3, 1), pt::hours(11) + pt::milliseconds(1500));
    s.slot_updatePluginIsCalculatingState(true, tick, 7, 9);
    EXPECT_EQ(sessionValue("isCalculating"), "1");
    EXPECT_EQ(sessionValue("stillAliveTimeStamp"), "2024-03-01 11:00:01.500");
    s.slot_updatePluginIsCalculatingState(false, tick, 7, 9);
    EXPECT_EQ(sessionValue("isCalculating"), "0");
    EXPECT_EQ(sessionValue("stillAliveTimeStamp"), "");
    s.slot_updatePluginIsCalculatingState(true, tick, 7, 9);
    EXPECT_EQ(sessionValue("isCalculating"), "0") << "a tick after the store cleared the flag writes nothing";
    EXPECT_TRUE(errors.isEmpty());

    // The latch that ignores late ticks belongs to one store object. A new store on the same
    // session row may set the flag again.
    VireonixResultDBManager& next = initStore();
    next.slot_updatePluginIsCalculatingState(true, tick, 7, 9);
    EXPECT_EQ(sessionValue("isCalculating"), "1");
    LogCapture log;
    next.slot_exit();
    EXPECT_TRUE(log.contains("VireonixResultDBManager::slot_exit() is called."));
    EXPECT_EQ(sessionValue("isCalculating"), "0") << "the exit clears the flag this store set";
    EXPECT_FALSE(next.database.isOpen);
    // After the exit a tick may still arrive. Both writes must return quietly here, since a report
    // would raise an error for a worker that is ending normally.
    next.slot_updatePluginIsCalculatingState(true, tick, 7, 9);
    next.updateLastResultTimeStamp(tick);
    EXPECT_TRUE(errors.isEmpty()) << "a closed connection writes and reports nothing";
    EXPECT_EQ(sessionValue("isCalculating"), "0");

    // A failing liveness write is reported and rolled back.
    VireonixResultDBManager& third = initStore();
    // The condition refers to the new row, so only the write that sets the flag fails. The last
    // argument is true where the write under test changes a row that already exists and is left
    // out where it inserts one.
    ASSERT_EQ(db->injectFailure("vireonix_SessionsWorkedUp", "NEW.isCalculating = 1", true), "");
    third.slot_updatePluginIsCalculatingState(true, tick, 7, 9);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("databaseError: Vireonix - Query failed. - DB Error: "));
    EXPECT_FALSE(third.isCalculating);
    EXPECT_EQ(db->removeFailure(), "");

    // A failed write is rolled back before it is reported: the worker's answer to the report,
    // the not-calculating state, is a transaction of its own, stays, and commits nothing of
    // the failed flush.
    VireonixResultDBManager& fourth = initStore();
    fourth.slot_updatePluginIsCalculatingState(true, tick, 7, 9);
    ASSERT_EQ(sessionValue("isCalculating"), "1");
    // The handler runs inside the failing flush, while writePatternMarkerBuffer has not returned
    // yet. If the flush were still open at that point, the handler's own write could commit the
    // marker stored before the failure; the two counts of 0 below rule that out.
    QObject::connect(&fourth, &VireonixResultDBManager::sig_sendError,
                     [&fourth] { fourth.slot_updatePluginIsCalculatingState(false, NADT, 7, 9); });
    fourth.slot_sendACNSMarkerToInsert({{1, pattern(1, 0, 3, "RAA", "Pattern-Rhythmic-Alpha")},
                                        {2, pattern(2, 500, 501, "RTA", "Pattern-Rhythmic-Theta")}});
    // ACNS times are seconds since the session begin, so the condition lets the first marker, at 0
    // s, pass and stops the second, at 500 s. The flush then fails with work already done, which
    // makes the rollback visible.
    ASSERT_EQ(db->injectFailure("vireonix_ACNSMarkers", "NEW.beginTime > 100"), "");
    fourth.writePatternMarkerBuffer();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(sessionValue("isCalculating"), "0");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_ACNSMarkers").toInt(), 0);
    EXPECT_EQ(db->removeFailure(), "");
}

TEST_P(StoreTest, MarkerTypeKeys)
{
    VireonixResultDBManager& s = initStore();
    ASSERT_EQ(db->exec("DELETE FROM vireonix_markerTypes WHERE markerTypeName = 'Seizure-Vireonix'"), "");
    // The star is not part of the stored name: the type is created without it, and asking without
    // the star afterwards returns the same key. Only a missing seizure type is created; the
    // unknown names further down get -1 and leave the table as it was.
    const int key = s.getPrimKeyForMarkerTypeString("Seizure-Vireonix*");
    ASSERT_GT(key, 0);
    const QList<QVariantList> rows = db->rows("SELECT markertypeid, color, isDefaultUndefined, selectionType FROM "
                                              "vireonix_markerTypes WHERE markerTypeName = 'Seizure-Vireonix'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), key);
    EXPECT_EQ(rows[0][1].toString(), "210,0,0");
    EXPECT_EQ(rows[0][2].toInt(), 1);
    EXPECT_EQ(rows[0][3].toString().trimmed(), "allChannels");
    EXPECT_EQ(s.getPrimKeyForMarkerTypeString("Seizure-Vireonix"), key);
    EXPECT_GT(s.getPrimKeyForMarkerTypeString("Pattern-Rhythmic-Theta"), 0);
    const int before = db->scalar("SELECT COUNT(*) FROM vireonix_markerTypes").toInt();
    EXPECT_EQ(s.getPrimKeyForMarkerTypeString("No such type"), -1);
    EXPECT_EQ(s.getPrimKeyForMarkerTypeString("Pattern-Rhythmic-%"), -1) << "no pattern match";
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markerTypes").toInt(), before);
    EXPECT_TRUE(errors.isEmpty());
}

// A seizure flush reads each marker's type in the marker's transaction; a missing seizure type
// is created in a transaction of its own first, so it stays when its marker is rolled back.
TEST_P(StoreTest, SeizureFlushCreatesAMissingTypeOnItsOwn)
{
    VireonixResultDBManager& s = initStore();
    ASSERT_EQ(db->exec("DELETE FROM vireonix_markerTypes WHERE markerTypeName = 'Seizure-Vireonix'"), "");
    s_SeizureMarker starred = seizure(2, 200, 210);
    starred.markerTypeName = QStringLiteral("Seizure-Vireonix*");
    s_SeizureMarker unknown = seizure(3, 300, 310);
    unknown.markerTypeName = QStringLiteral("No such type");
    // The injected failure hits the first marker, at 100 s or 10:01:40.000, so the flush ends
    // before the other two are tried. The second flush then stores the three with the type created
    // in the first.
    s.slot_sendSeizureMarkerToInsert({{1, seizure(1, 100, 110)}, {2, starred}, {3, unknown}});
    ASSERT_EQ(db->injectFailure("vireonix_markers", "NEW.beginTime = '2024-03-01 10:01:40.000'"), "");
    s.writeSeizureMarkerBuffer();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("databaseError: Vireonix - Query failed. - DB Error: "));
    const QString typeOf = "SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = 'Seizure-Vireonix'";
    const int key = db->scalar(typeOf).toInt();
    EXPECT_GT(key, 0) << "the type is committed before its marker's transaction";
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);
    EXPECT_EQ(db->removeFailure(), "");
    s.writeSeizureMarkerBuffer();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(db->rows(typeOf).size(), 1);
    const QList<QVariantList> rows = db->rows("SELECT beginTime, markertypeid FROM vireonix_markers ORDER BY beginTime");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][1].toInt(), key);
    EXPECT_EQ(rows[1][1].toInt(), key) << "the star is removed";
    // A type name without a key does not hold back the marker: it is stored with -1. The three
    // detector runs all belong to the second flush, since a marker that is rolled back starts
    // none.
    EXPECT_EQ(rows[2][1].toInt(), -1);
    EXPECT_EQ(detectorRuns().size(), 3);
}

// ---------------------------------------------------------------------------------------------
// Trend series, markers, processed end

TEST_P(StoreTest, SeriesRoundTripMarkersAtBlockPairsAndFinishing)
{
    VireonixResultDBManager& s = initStore();
    ASSERT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    s.slot_sendACNSMarkerToInsert({{1, pattern(1, 10, 20.5, "rta", "Pattern-Rhythmic-Theta")},
                                   {2, pattern(2, 30, 40, "XYZ", "")}});
    s.slot_sendSeizureMarkerToInsert({{3, seizure(3, 100.123456, 130)}});

    // 6000 rows cover 3000 s, but the last group of four is closed only when a further row
    // arrives. So 1499 groups of 4 bytes are pending, 5996 in all, and the aEEG block is 4 bytes
    // short of its 6000.
    s.slot_sendAEEGMarkerToInsert(aeegRows(0, 6000));
    EXPECT_EQ(s.aeegPendingBytes.size(), 5996) << "the last group waits for the next row";
    EXPECT_EQ(s.lowerValues.size(), 4);
    // Background records do not wait for a further epoch: 200 records of 20 bytes complete the
    // block at once. The processed end and the markers stay back, since both series must reach the
    // same block first.
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(0, 200));
    EXPECT_EQ(blockIndices("vireonix_Freqtrend"), QList<qint64>{1});
    EXPECT_EQ(lastRecordIndex("bg"), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0) << "no pair completed yet";
    EXPECT_EQ(sessionValue("processedEnd"), "");

    // The next rows close the waiting group and complete aEEG block 1, which now pairs with
    // background block 1. That pair triggers the marker flushes and moves the processed end. One
    // call stores one block, so another 5996 bytes remain pending.
    s.slot_sendAEEGMarkerToInsert(aeegRows(6000, 6000));
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(blockIndices("vireonix_aEEGResults"), QList<qint64>{1});
    EXPECT_EQ(lastRecordIndex("aeeg"), 1);
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-01 10:50:00") << "one pair: 6000 cycles of 0.5 s";
    EXPECT_FALSE(s.startsFresh);

    const QList<QVariantList> markers = db->rows(
        "SELECT markerid, markertypeid, beginTime, endTime, comment, visible, deleted, montageid, rating, "
        "creationtimeStamp, sleepStageAlgorithm FROM vireonix_markers ORDER BY beginTime");
    ASSERT_EQ(markers.size(), 3);
    const int theta = db->scalar("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = "
                                 "'Pattern-Rhythmic-Theta'")
                          .toInt();
    EXPECT_EQ(markers[0][1].toInt(), theta);
    EXPECT_EQ(markers[0][2].toString(), "2024-03-01 10:00:10.000");
    EXPECT_EQ(markers[0][3].toString(), "2024-03-01 10:00:20.500");
    EXPECT_EQ(markers[0][4].toString(), "");
    EXPECT_EQ(markers[0][5].toInt(), 1);
    EXPECT_EQ(markers[0][6].toInt(), 0);
    EXPECT_EQ(markers[0][7].toInt(), -1);
    EXPECT_EQ(markers[0][8].toInt(), 0);
    EXPECT_EQ(markers[0][9].toString().size(), 19);
    EXPECT_TRUE(markers[0][10].isNull());
    EXPECT_EQ(markers[1][1].toInt(), -1) << "an empty type name has no key";
    // The begin was 100.123456 s; the marker table keeps three digits, cut and not rounded. The
    // detector receives the same text in its arguments, so it looks at the period the marker row
    // names.
    EXPECT_EQ(markers[2][2].toString(), "2024-03-01 10:01:40.123");
    EXPECT_EQ(markers[2][3].toString(), "2024-03-01 10:02:10.000");
    const QList<QVariantList> acns =
        db->rows("SELECT sessionWorkUpID, textmarkerID, beginTime, endTime, ACNSMT2 FROM vireonix_ACNSMarkers");
    // Three markers but one ACNS row: "rta" is found in spite of its lower case and stored as 0,
    // "XYZ" has no code, and the seizure marker never gets one. The ACNS times are seconds from
    // the session begin, 10.0 and 20.5, not timestamps.
    ASSERT_EQ(acns.size(), 1) << "a code outside the table gets no ACNS row";
    EXPECT_EQ(acns[0][0].toInt(), s.sessionWorkUpID);
    EXPECT_EQ(acns[0][1].toInt(), markers[0][0].toInt());
    EXPECT_DOUBLE_EQ(acns[0][2].toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(acns[0][3].toDouble(), 20.5);
    EXPECT_EQ(acns[0][4].toString().trimmed(), "0");

    const QStringList runs = detectorRuns();
    // Pattern markers start no detector; only the stored seizure does. The working folder is
    // compared in its canonical form, because the fake reports the folder it really runs in.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0], "cwd:" + QDir(vx::programFolder()).canonicalPath()
                           + "\narg:12\narg:2024-03-01 10:01:40.123\narg:2024-03-01 10:02:10.000\narg:seizure\n");
    EXPECT_EQ(sessionValue("lastResultTimeStamp").size(), 19);
    EXPECT_TRUE(s.pendingPatternMarkers.empty());
    EXPECT_TRUE(s.pendingSeizureMarkers.empty());

    // Finishing stores the rest as a shorter block and moves the processed end.
    s.slot_sendSeizureMarkerToInsert({{4, seizure(4, 5000, 5010)}});
    LogCapture log;
    // 6500.5 s after 10:00:00 is 11:48:20.5. Finishing does not wait for a background block: it
    // stores the 5996 pending aEEG bytes as block 2, flushes the buffered seizure, which starts
    // the second detector run, and sets the end to the given second.
    s.slot_isFinishedArrived(6500.5);
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(blockIndices("vireonix_aEEGResults"), (QList<qint64>{1, 2}));
    EXPECT_EQ(blockIndices("vireonix_Freqtrend"), QList<qint64>{1}) << "no background bytes were pending";
    EXPECT_EQ(lastRecordIndex("aeeg"), 2);
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-01 11:48:20.500000");
    EXPECT_TRUE(log.contains("VireonixResultDBManager::slot_isFinishedArrived - calculatedSeconds = 6500.5; "
                             "calculatedEndString = 2024-03-01 11:48:20.500000"));
    EXPECT_TRUE(log.contains("VireonixResultDBManager::slot_isFinishedArrived - endTimeStr = 2024-03-01 11:48:20.500"));
    EXPECT_EQ(detectorRuns().size(), 2);
    EXPECT_TRUE(s.aeegPendingBytes.isEmpty());

    // Every reader decodes the stored blocks back.
    const DecodedSeries aeeg = decodeSeries(db->verifier(), "vireonix_aEEGResults", s.sessionWorkUpID, "aeeg", 0, 6199);
    ASSERT_TRUE(aeeg.error.isEmpty()) << str(aeeg.error);
    ASSERT_EQ(aeeg.samples.size(), 6200u);
    // 2999 groups of two samples make 5998 real values. Even samples are minima below 10 and come
    // back unchanged, odd ones are maxima from 10 upwards and come back as 10 * log10: sample 3
    // belongs to pair 1, whose maximum 11 reads as about 10.41. The tolerance is one code step,
    // since the encoder cuts.
    for (qint64 sample = 0; sample < 5998; ++sample) {
        const qint64 pair = sample / 2;
        const double upper = 10.0 + static_cast<double>(pair % 20);
        const double expected = sample % 2 == 0 ? static_cast<double>(pair % 10) : 10.0 * std::log10(upper);
        ASSERT_NEAR(aeeg.samples[sample][0], expected, 30.0 / 65535.0) << sample;
    }
    EXPECT_EQ(aeeg.samples[5998][0], 0.0) << "behind the shorter last block: the default code";
    const DecodedSeries bg = decodeSeries(db->verifier(), "vireonix_Freqtrend", s.sessionWorkUpID, "bg", 0, 399);
    ASSERT_TRUE(bg.error.isEmpty()) << str(bg.error);
    ASSERT_EQ(bg.channelLabels.size(), 20);
    for (int epoch = 0; epoch < 200; ++epoch)
        for (int c = 0; c < 20; ++c)
            ASSERT_EQ(bg.samples[epoch][c], epoch % 5 + 1) << epoch;
    EXPECT_EQ(bg.samples[200][0], 0.0) << "a missing block reads as the default code";
}

TEST_P(StoreTest, BlockWritesRetryUnderTheSameIndexAfterAFailure)
{
    VireonixResultDBManager& s = initStore();
    ASSERT_EQ(db->injectFailure("vireonix_Freqtrend", "NEW.timeIdx = 1"), "");
    // 250 epochs are one block and 50 epochs more. The refused insert must leave the 5000 bytes
    // and the counter untouched, or the data would be lost or the next block stored under a wrong
    // time.
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(0, 250));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("databaseError: Vireonix - Query failed. - DB Error: "));
    EXPECT_EQ(s.bgBlockIndex, 0) << "the counter waits for the row";
    EXPECT_EQ(s.bgPendingBytes.size(), 250 * 20);
    EXPECT_FALSE(s.bgBlockDone);
    EXPECT_EQ(db->removeFailure(), "");
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(250, 150));
    EXPECT_EQ(blockIndices("vireonix_Freqtrend"), QList<qint64>{1});
    // After the retry 200 epochs are still pending, a whole block, but a call stores at most one.
    // The empty map brings no data and only gives the store the occasion to write the next.
    s.slot_sendBGEEGMarkerToInsert({});
    EXPECT_EQ(blockIndices("vireonix_Freqtrend"), (QList<qint64>{1, 2})) << "one block per call";
    const DecodedSeries bg = decodeSeries(db->verifier(), "vireonix_Freqtrend", s.sessionWorkUpID, "bg", 0, 399);
    for (int epoch = 0; epoch < 400; ++epoch)
        ASSERT_EQ(bg.samples[epoch][0], epoch % 5 + 1) << epoch;

    // A block whose index cannot be written stays stored and is not stored again.
    errors.clear();
    // Here the block is stored and only the update of its index fails. The block must not be
    // written a second time under 3; the next one becomes 4 and sets the index straight to 4.
    ASSERT_EQ(db->injectFailure("vireonix_timeSeriesMetaData", "NEW.lastRecordIndex = 3", true), "");
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(400, 200));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(db->removeFailure(), "");
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(600, 200));
    EXPECT_EQ(blockIndices("vireonix_Freqtrend"), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(lastRecordIndex("bg"), 4);

    // The final block of the finishing: a failure keeps its bytes and its index.
    errors.clear();
    // Row 41 closes the tenth group, so ten groups of 4 bytes are pending. It also opens a group
    // that is never completed and adds nothing to the bytes.
    s.slot_sendAEEGMarkerToInsert(aeegRows(0, 41));
    ASSERT_EQ(s.aeegPendingBytes.size(), 40);
    ASSERT_EQ(db->injectFailure("vireonix_aEEGResults", "NEW.timeIdx = 1"), "");
    s.slot_isFinishedArrived(100);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(s.aeegBlockIndex, 0);
    EXPECT_EQ(s.aeegPendingBytes.size(), 40);
    EXPECT_EQ(sessionValue("processedEnd"), "") << "finishing stops at the failed block";
    EXPECT_EQ(db->removeFailure(), "");
    // The same call can simply be repeated. It finds the bytes and the counter as before, stores
    // them as block 1 and goes on to the processed end, 100 s or 10:01:40.
    s.slot_isFinishedArrived(100);
    EXPECT_EQ(blockIndices("vireonix_aEEGResults"), QList<qint64>{1});
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-01 10:01:40");
}

TEST_P(StoreTest, FinishingWithoutAEEGBytesStillFlushesAndAdvances)
{
    VireonixResultDBManager& s = initStore();
    // A processed length of 0 sets the end to the begin itself. startsFresh must survive this,
    // because the parameter block that follows is only stored while it is true; a real length
    // clears it.
    s.updateActProcEnd(0);
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-01 10:00:00");
    EXPECT_TRUE(s.startsFresh) << "0 s keeps the parameter blocks pending";
    s.slot_storeParameterBlock("<O><SamplesPerSecond num=\"2\" den=\"1\"/></O>__SEP__second");
    EXPECT_EQ(sessionValue("parameterBlocks"), "<O><SamplesPerSecond num=\"2\" den=\"1\"/></O>__SEP__second");
    EXPECT_EQ(s.outConfAEEG.samplesPerSecond, Rational::Rational<int>(2, 1));

    s.slot_sendSeizureMarkerToInsert({{1, seizure(1, 60, 70)}});
    // The bytes are put straight into the buffer, eight zeros that would decode to nothing but the
    // default code. Finishing treats them as no data, yet has to go on to the marker flush and the
    // processed end.
    s.aeegPendingBytes = QByteArray(8, '\0');
    s.slot_isFinishedArrived(1800.5);
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_TRUE(blockIndices("vireonix_aEEGResults").isEmpty()) << "all-zero bytes make no block";
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-01 10:30:00.500000");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 1) << "the pending marker is not lost";
    EXPECT_FALSE(s.startsFresh);
    s.slot_storeParameterBlock("<later/>");
    EXPECT_EQ(sessionValue("parameterBlocks"), "<O><SamplesPerSecond num=\"2\" den=\"1\"/></O>__SEP__second");

    // Processed begin, and a processed end outside the calendar.
    s.slot_updateAbsoluteProcBegin(at(3600.25));
    // The begin moves in the row and in memory together, as later block times and processed ends
    // are counted from the value in memory.
    EXPECT_EQ(sessionValue("processedBegin"), "2024-03-01 11:00:00.250");
    EXPECT_EQ(s.beginTime, at(3600.25));
    // The sum cannot be expressed as a calendar time. The stored end stays at its last good value,
    // and the store is in the error state from here on, so the marker sent below is not even
    // buffered.
    s.updateActProcEnd(1e300);
    EXPECT_TRUE(s.errorFlag);
    EXPECT_TRUE(errors.contains("calculationError: VireonixResultDBManager::updateActProcEnd - processed time not "
                                "updated as calculated processedEntime would be invalid."));
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-01 10:30:00.500000");
    s.slot_sendSeizureMarkerToInsert({{2, seizure(2, 60, 70)}});
    EXPECT_TRUE(s.pendingSeizureMarkers.empty()) << "the error state drops received markers";

    // A parameter block that does not parse sets the error state; the text stays stored.
    VireonixResultDBManager& other = initStore("13");
    // A new session for another patient starts without the error state of the previous store. The
    // text is written before it is parsed, so the row keeps it even though parsing fails.
    other.slot_storeParameterBlock("<O><broken");
    EXPECT_TRUE(other.errorFlag);
    EXPECT_TRUE(errors.contains("undefinedError: VireonixResultDBManager::slot_storeParameterBlock - "
                                "parseOutputConfigAEEG returned with error."));
    EXPECT_EQ(sessionValue("parameterBlocks"), "<O><broken");
}

TEST_P(StoreTest, PatternFlushIsOneTransactionAndSeizureMarkersAreStoredOnce)
{
    VireonixResultDBManager& s = initStore();
    // A pending key keeps its marker; times keep milliseconds, cut.
    s.slot_sendACNSMarkerToInsert({{1, pattern(1, 1.123456, 2, "RDA+S", "Pattern-Rhythmic-Delta-SW")},
                                   {2, pattern(2, 0, 3, "RAA", "Pattern-Rhythmic-Alpha")},
                                   {3, pattern(3, 864000.3, 864001, "rda", "Pattern-Rhythmic-Theta")}});
    // Key 1 is still pending, so the second marker under it is ignored. Had it replaced the first,
    // the joined rows below would show 500 s instead of 1.123 s.
    s.slot_sendACNSMarkerToInsert({{1, pattern(1, 500, 501, "RTA", "Pattern-Rhythmic-Theta")}});
    // Only the marker ten days after the begin, at 864000.3 s, meets the condition. The two others
    // may be written before the failure and must disappear with it, while all three stay pending
    // for the next attempt.
    ASSERT_EQ(db->injectFailure("vireonix_ACNSMarkers", "NEW.beginTime > 100"), "");
    s.writePatternMarkerBuffer();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("databaseError: Vireonix - Query failed. - DB Error: "));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0) << "the flush is rolled back whole";
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_ACNSMarkers").toInt(), 0);
    EXPECT_EQ(s.pendingPatternMarkers.size(), 3u);
    EXPECT_EQ(db->removeFailure(), "");
    s.writePatternMarkerBuffer();
    EXPECT_TRUE(s.pendingPatternMarkers.empty());
    const QList<QVariantList> rows = db->rows("SELECT m.beginTime, a.beginTime, a.endTime, a.ACNSMT2 FROM "
                                              "vireonix_markers m JOIN vireonix_ACNSMarkers a ON a.textmarkerID = "
                                              "m.markerid ORDER BY a.beginTime");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][0].toString(), "2024-03-01 10:00:00.000");
    EXPECT_EQ(rows[0][1].toDouble(), 0.0);
    EXPECT_EQ(rows[0][3].toString().trimmed(), "3");
    EXPECT_EQ(rows[1][0].toString(), "2024-03-01 10:00:01.123");
    // The ACNS time is computed in single precision from whole seconds and microseconds, so the
    // expected value has to be formed the same way. At 864000 neighbouring floats are 0.0625
    // apart, and 864000.3 is stored as 864000.3125.
    EXPECT_EQ(rows[1][1].toDouble(), static_cast<double>(1.0f + 123456 / 1e6f));
    EXPECT_EQ(rows[1][3].toString().trimmed(), "2");
    EXPECT_EQ(rows[2][1].toDouble(), static_cast<double>(864000.0f + 300000 / 1e6f)) << "a float's value";
    EXPECT_NE(rows[2][1].toDouble(), 864000.3);
    EXPECT_EQ(rows[2][3].toString().trimmed(), "1");

    // Seizure markers: each its own transaction; a committed one leaves the buffer at once.
    errors.clear();
    // The middle marker, at 200 s or 10:03:20, is made to fail. Marker 10 is already committed and
    // out of the buffer, 11 and 12 remain, and the retry must not store 10 again.
    s.slot_sendSeizureMarkerToInsert({{10, seizure(10, 100, 110)}, {11, seizure(11, 200, 210)},
                                      {12, seizure(12, 300, 310)}});
    ASSERT_EQ(db->injectFailure("vireonix_markers", "NEW.beginTime = '2024-03-01 10:03:20.000'"), "");
    // An exit code other than 0 is only logged. The single entry in errors comes from the refused
    // insert, and the marker the detector was started for stays stored.
    qputenv("VX_FAKE_NOCTISCAN_EXIT", "3");
    LogCapture log;
    s.writeSeizureMarkerBuffer();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(s.pendingSeizureMarkers.size(), 2u);
    EXPECT_EQ(detectorRuns().size(), 1);
    EXPECT_TRUE(log.contains("VireonixResultDBManager::runNoctiscan - Noctiscan process has been finished with error "
                             "code: 3",
                             QtCriticalMsg));
    EXPECT_EQ(sessionValue("lastResultTimeStamp"), "") << "a failed flush stamps nothing";
    EXPECT_EQ(db->removeFailure(), "");
    qunsetenv("VX_FAKE_NOCTISCAN_EXIT");
    s.writeSeizureMarkerBuffer();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers WHERE beginTime = '2024-03-01 10:01:40.000'").toInt(), 1)
        << "stored once";
    // Three pattern markers from the first half and three seizures. The detector ran once in the
    // failed flush and twice in the retry, so each stored seizure started it exactly once.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 6);
    EXPECT_EQ(detectorRuns().size(), 3);
    EXPECT_TRUE(log.contains("Noctiscan process has been succesfully finished for range: 2024-03-01 10:05:00.000 - "
                             "2024-03-01 10:05:10.000"));
    EXPECT_EQ(sessionValue("lastResultTimeStamp").size(), 19);

    // The skip flag drops one flush of each kind and is cleared by the seizure flush.
    s.skipNextBlock = true;
    // The pattern flush must come first: it sees the flag but leaves it set for the seizure flush,
    // which drops its own buffer and then clears it. In the other order the pattern markers would
    // be stored.
    s.slot_sendACNSMarkerToInsert({{20, pattern(20, 5, 6, "RTA", "Pattern-Rhythmic-Theta")}});
    s.slot_sendSeizureMarkerToInsert({{21, seizure(21, 5, 6)}});
    s.writePatternMarkerBuffer();
    s.writeSeizureMarkerBuffer();
    EXPECT_FALSE(s.skipNextBlock);
    EXPECT_TRUE(s.pendingPatternMarkers.empty());
    EXPECT_TRUE(s.pendingSeizureMarkers.empty());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 6);

    // A detector that cannot be found costs a logged line; the flush goes on.
    VireonixResultDBManager::setNoctiscanProgramName("NoSuchDetector");
    // The marker is committed before its detector is started, so a program that cannot be started
    // no longer affects the row, and the count goes from 6 to 7.
    s.slot_sendSeizureMarkerToInsert({{30, seizure(30, 7, 8)}});
    s.writeSeizureMarkerBuffer();
    EXPECT_TRUE(log.contains("VireonixResultDBManager::runNoctiscan - Starting of Noctiscan process timeouted.",
                             QtCriticalMsg));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 7);
}

// Firebird only: MariaDB has no commit trigger (the marker store's test refuses its commits there).
class RefusedCommitStoreTest : public StoreTest
{
};

// A commit the database refuses fails the flush: it is reported, the pattern markers stay
// pending, the seizure marker stays buffered and no detector runs for it; the next flush
// stores each once.
TEST_P(RefusedCommitStoreTest, ARefusedCommitOfMarkersIsReportedAndTheyStayPending)
{
    // Before the store connects: an attachment reads the database's triggers when it opens.
    ASSERT_EQ(db->refuseCommits("EXISTS (SELECT 1 FROM vireonix_markers)"), "");
    VireonixResultDBManager& s = initStore();
    s.slot_sendACNSMarkerToInsert({{1, pattern(1, 1, 2, "RTA", "Pattern-Rhythmic-Theta")}});
    s.slot_sendSeizureMarkerToInsert({{10, seizure(10, 100, 110)}});
    s.writePatternMarkerBuffer();
    s.writeSeizureMarkerBuffer();
    // The two flushes are separate transactions, so each reports its own refused commit. The
    // inserts themselves succeed, which shows that markers leave the buffers on a successful
    // commit and not on a successful insert.
    ASSERT_EQ(errors.size(), 2) << errors.join("\n").toStdString();
    for (const QString& e : errors)
        EXPECT_TRUE(e.contains("the commit was refused: ")) << e.toStdString();
    EXPECT_EQ(s.pendingPatternMarkers.size(), 1u);
    EXPECT_EQ(s.pendingSeizureMarkers.size(), 1u);
    EXPECT_TRUE(detectorRuns().isEmpty());

    ASSERT_EQ(db->allowCommits(), "");
    errors.clear();
    s.writePatternMarkerBuffer();
    // The detector runs for the first time here: it is started only behind a successful commit, so
    // the refused attempt left no run in the record.
    s.writeSeizureMarkerBuffer();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(s.pendingPatternMarkers.empty());
    EXPECT_TRUE(s.pendingSeizureMarkers.empty());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_ACNSMarkers").toInt(), 1);
    EXPECT_EQ(detectorRuns().size(), 1);
}

// The detector's input is a pipe of its own, its output and error the null device, and it gets no
// other descriptor of the worker: a descriptor without close-on-exec (as the protocol channel is)
// stays behind. A detector ended by a signal is reported with the signal's number.
TEST_P(StoreTest, DetectorGetsItsOwnStreamsAndNoOtherDescriptorOfTheWorker)
{
    VireonixResultDBManager& s = initStore();
    int channel[2];
    // A plain pipe creates two descriptors without close-on-exec, which a child process would
    // inherit unless they are closed for it. They stay open over both flushes, so an inherited one
    // would show up behind "fds:" in the record.
    ASSERT_EQ(::pipe(channel), 0);
    qputenv("VX_FAKE_NOCTISCAN_STREAMS", "1");
    s.slot_sendSeizureMarkerToInsert({{10, seizure(10, 100, 110)}});
    s.writeSeizureMarkerBuffer();
    // The fake writes its record before it looks at the mode, so the run that aborts is recorded
    // as well and two runs are expected. abort raises SIGABRT, which is signal 6 on Linux, and
    // that number stands in the logged line.
    qputenv("VX_FAKE_NOCTISCAN_MODE", "crash");
    LogCapture log;
    s.slot_sendSeizureMarkerToInsert({{11, seizure(11, 200, 210)}});
    s.writeSeizureMarkerBuffer();
    qunsetenv("VX_FAKE_NOCTISCAN_MODE");
    qunsetenv("VX_FAKE_NOCTISCAN_STREAMS");
    ::close(channel[0]);
    ::close(channel[1]);
    const QStringList runs = detectorRuns();
    ASSERT_EQ(runs.size(), 2);
    for (const QString& run : runs)
        EXPECT_TRUE(run.endsWith("arg:seizure\nin:pipe\nout:null\nerr:null\nfds:\n")) << str(run);
    EXPECT_TRUE(log.contains("VireonixResultDBManager::runNoctiscan - Noctiscan process has been finished with error "
                             "code: 6",
                             QtCriticalMsg));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 2);
}

// Enough markers for several multi-row statements, behind rows of another session: every ACNS
// row names its own marker, and a failure in a later statement leaves nothing of the flush.
TEST_P(StoreTest, LargePatternFlushLinksEveryAcnsRowToItsMarker)
{
    // Three markers of another session take the first keys, so the keys of the flush do not start
    // at 1. An ACNS row linked by position instead of by the real key would then point to a wrong
    // marker.
    for (int i = 0; i < 3; ++i)
        insertMarker(99, "2024-03-01 09:00:00.000", "2024-03-01 09:00:01.000");
    VireonixResultDBManager& s = initStore();
    const char* const codes[] = {"RTA", "RDA", "RDA+S", "RAA", "SW"};
    vigilarMarkerMap markers;
    // The begin of marker i is 10 + i, from which the loop below recovers i. Every fifth marker
    // has the code "SW", which has no ACNS code, so 600 markers give 480 ACNS rows.
    for (int i = 0; i < 600; ++i)
        markers[i] = pattern(i, 10 + i, 12 + i, codes[i % 5], "Pattern-Rhythmic-Theta");
    s.slot_sendACNSMarkerToInsert(markers);
    // Markers from number 491 on begin later than 500 s, so the failure comes when much of the
    // flush has been sent already. Afterwards only the three foreign markers may be left.
    ASSERT_EQ(db->injectFailure("vireonix_ACNSMarkers", "NEW.beginTime > 500"), "");
    s.writePatternMarkerBuffer();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 3);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_ACNSMarkers").toInt(), 0);
    EXPECT_EQ(s.pendingPatternMarkers.size(), 600u);
    EXPECT_EQ(db->removeFailure(), "");
    s.writePatternMarkerBuffer();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(s.pendingPatternMarkers.empty());
    EXPECT_EQ(db->scalar("SELECT COUNT(DISTINCT markerid) FROM vireonix_markers WHERE sessionWorkUpId = ?",
                         {s.sessionWorkUpID})
                  .toInt(),
              600);
    const QList<QVariantList> rows =
        db->rows("SELECT m.beginTime, m.endTime, a.beginTime, a.endTime, a.ACNSMT2, m.sessionWorkUpId FROM "
                 "vireonix_ACNSMarkers a JOIN vireonix_markers m ON a.textmarkerID = m.markerid ORDER BY a.beginTime");
    ASSERT_EQ(rows.size(), 480) << "no ACNS row for a code outside the table";
    for (const QVariantList& row : rows) {
        // The begin is a small whole number that a float holds exactly, so rounding gives i back
        // without doubt. The last digit of the pattern, i % 5, is also the expected code, because
        // the list of codes follows the order of the table.
        const int i = static_cast<int>(std::lround(row[2].toDouble())) - 10;
        ASSERT_TRUE(i >= 0 && i < 600 && i % 5 != 4) << row[2].toDouble();
        EXPECT_EQ(row[0].toString(), text(at(10 + i)) + ".000") << i;
        EXPECT_EQ(row[1].toString(), text(at(12 + i)) + ".000") << i;
        EXPECT_EQ(row[3].toDouble(), 12.0 + i);
        EXPECT_EQ(row[4].toString().trimmed().toInt(), i % 5) << i;
        EXPECT_EQ(row[5].toInt(), s.sessionWorkUpID);
    }
}

TEST_P(StoreTest, DeletingTheResultsClearsEveryTableOfTheSessionInChunks)
{
    VireonixResultDBManager& s = initStore();
    const int other = db->insert("vireonix_SessionsWorkedUp", {"patientIDString", "pluginName", "processedBegin"},
                                 {"99", "Vireonix", "2024-03-01 10:00:00"}, "sessionWorkUpID");
    ASSERT_TRUE(db->verifier().database.transaction());
    for (int i = 0; i < 600; ++i) {
        const int id = insertMarker(s.sessionWorkUpID, "2024-03-01 10:00:00.000", "2024-03-01 10:00:01.000");
        ASSERT_NE(db->insert("vireonix_ACNSMarkers", {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"},
                             {s.sessionWorkUpID, id, 1.0, 2.0, 0}),
                  -2);
    }
    // The rows must be committed before the store can count on seeing them, since it works on a
    // connection of its own. Grouping them into one transaction also avoids 1200 separate commits.
    ASSERT_TRUE(db->verifier().database.commit());
    insertMarker(other, "2024-03-01 10:00:00.000", "2024-03-01 10:00:01.000");
    for (int k = 1; k <= 3; ++k) {
        insertBlock("vireonix_aEEGResults", s.sessionWorkUpID, k, "ab");
        insertBlock("vireonix_Freqtrend", s.sessionWorkUpID, k, "ab");
    }
    insertBlock("vireonix_aEEGResults", other, 1, "ab");
    s.updateLastRecordIndex(3, "");
    s.updateProcessedEnd("2024-03-01 11:00:00");
    // Deletes blocks at once but markers only later: they move into resumedMarkers and wait for
    // the new run to find them again. The other session keeps its marker and its block, hence 601
    // and 1 in the counts without a session filter.
    s.slot_deleteResults();
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 601) << "weighed against the new run";
    EXPECT_EQ(s.resumedMarkers.size(), 600);
    EXPECT_TRUE(blockIndices("vireonix_aEEGResults").isEmpty());
    EXPECT_TRUE(blockIndices("vireonix_Freqtrend").isEmpty());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_aEEGResults").toInt(), 1);
    // Back to -1, the value of a new session, where a restart at the beginning leaves 0 instead.
    EXPECT_EQ(lastRecordIndex("aeeg"), -1);
    EXPECT_EQ(lastRecordIndex("bg"), -1);
    EXPECT_EQ(sessionValue("processedEnd"), "");
    EXPECT_EQ(sessionValue("lastResultTimeStamp").size(), 19);
    // Not found again by the run: the markers go with their ACNS rows (256 ids per statement).
    s.slot_isFinishedArrived(10);
    // The run of 10 s covers the stored second and found no marker, so the 600 are removed in
    // three statements of 256, 256 and 88 ids. The one left belongs to the other session.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_ACNSMarkers").toInt(), 0);

    // A session without results still resets its bookkeeping; a failing delete is reported.
    s.updateProcessedEnd("x");
    s.slot_deleteResults();
    EXPECT_EQ(sessionValue("processedEnd"), "");
    insertBlock("vireonix_Freqtrend", s.sessionWorkUpID, 1, "ab");
    // With the connection closed the first statement already fails. Exactly one report is
    // expected, so the slot must stop there and not try the remaining tables.
    s.database.closeDatabase();
    s.slot_deleteResults();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "databaseError: Vireonix - Query failed. Error: Database invalid.");
}

// ---------------------------------------------------------------------------------------------
// Restart

TEST_P(StoreTest, RestartAlignsTheSessionWithABlockBoundary)
{
    VireonixResultDBManager& first = initStore();
    const int session = first.sessionWorkUpID;
    // Full blocks in both series: 3000 samples of 2 bytes and 200 records of 20 bytes. Four of
    // them reach to 12000 s, well past the restart point, so there is something to remove.
    for (int k = 1; k <= 4; ++k) {
        insertBlock("vireonix_aEEGResults", session, k, QByteArray(6000, 1));
        insertBlock("vireonix_Freqtrend", session, k, QByteArray(4000, 1));
    }
    first.updateLastRecordIndex(4, "");
    const int theta = db->scalar("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = "
                                 "'Pattern-Rhythmic-Theta'")
                          .toInt();
    // Stored: before the resume window (4500 s), found again, rated, not found again.
    struct Stored { double from, to; int rating; int id; };
    Stored stored[] = {{100, 200, 0, 0}, {5000, 5100, 0, 0}, {6500, 6600, 2, 0}, {9000, 9100, 0, 0}};
    for (Stored& m : stored) {
        // left(19) cuts the time to whole seconds before the three-digit fraction is added, which
        // gives the format the store itself writes. The store has to read these texts back to
        // weigh the markers.
        m.id = db->insert("vireonix_markers", {"markertypeid", "beginTime", "endTime", "comment", "sessionWorkUpId", "rating"},
                          {theta, text(at(m.from)).left(19) + ".000", text(at(m.to)).left(19) + ".000", QString(""),
                           session, m.rating},
                          "markerid");
        ASSERT_GT(m.id, 0);
        db->insert("vireonix_ACNSMarkers", {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"},
                   {session, m.id, m.from, m.to, 0});
    }
    insertMarker(session, "unreadable", "2024-03-01 13:00:00.000");

    VireonixResultDBManager& s = initStore("12", at(7500));
    QSignalSpy back(&s, &VireonixResultDBManager::sig_goBackToBeginOfLastBlock);
    LogCapture log;
    s.slot_updateTimeSeriesBlockIndices(7500); // 2.5 blocks
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    ASSERT_EQ(back.count(), 1);
    // 7500 / 3000 is 2.5, so blocks 1 and 2 are kept and the next to store is 3. The worker is
    // sent back to 3000 s, one block further than needed, and recalculates block 2 as a warm-up
    // whose result is not stored.
    EXPECT_DOUBLE_EQ(back[0][0].toDouble(), 3000.0);
    EXPECT_TRUE(back[0][1].value<pt::ptime>().is_not_a_date_time());
    EXPECT_TRUE(back[0][2].value<pt::ptime>().is_not_a_date_time());
    EXPECT_EQ(s.aeegBlockIndex, 2);
    EXPECT_EQ(s.bgBlockIndex, 2);
    EXPECT_TRUE(s.skipNextBlock);
    EXPECT_EQ(blockIndices("vireonix_aEEGResults"), (QList<qint64>{1, 2})) << "every block after e goes";
    EXPECT_EQ(blockIndices("vireonix_Freqtrend"), (QList<qint64>{1, 2}));
    EXPECT_EQ(lastRecordIndex("aeeg"), 2);
    EXPECT_EQ(lastRecordIndex("bg"), 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 5) << "the restart deletes no marker";
    // Of the five rows only the markers at 5000, 6500 and 9000 s are weighed. The one at 100 s
    // lies ahead of the window, and the unreadable one is kept without being weighed, as its place
    // is unknown.
    EXPECT_EQ(s.resumedMarkers.size(), 3);
    EXPECT_TRUE(log.contains("has an unreadable time and is kept."));

    // The first complete block of each series is the warm-up (its markers are dropped); the
    // next one is block 3. A marker found again keeps the stored row.
    s.slot_sendACNSMarkerToInsert({{1, pattern(1, 3100, 3200, "RTA", "Pattern-Rhythmic-Theta")},
                                   {2, pattern(2, 5000.002, 5100.001, "RTA", "Pattern-Rhythmic-Theta")},
                                   {3, pattern(3, 7000, 7100, "RTA", "Pattern-Rhythmic-Theta")}});
    // One row short of completing the block, again because the last group waits. The single row in
    // the next call completes the warm-up, and with the background block both counters stay at 2.
    s.slot_sendAEEGMarkerToInsert(aeegRows(0, 6000));
    s.slot_sendAEEGMarkerToInsert(aeegRows(6000, 1));
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(0, 200));
    EXPECT_FALSE(s.skipNextBlock);
    EXPECT_EQ(s.aeegBlockIndex, 2);
    // Of the three markers sent, the one at 3100 s is dropped, the one at 5000.002 s differs by 2
    // ms from a stored row and counts as that row, and the one at 7000 s is new. So the count
    // rises from 5 to 6.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 6) << "only the new marker is added";
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers WHERE markerid = ?", {stored[1].id}).toInt(), 1);
    // 6000 s, the end of the block that was only warmed up. The next pair is stored as block 3 and
    // moves the end to 9000 s, 12:30:00.
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-01 11:40:00");
    s.slot_sendAEEGMarkerToInsert(aeegRows(6001, 5999));
    s.slot_sendAEEGMarkerToInsert(aeegRows(12000, 1));
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(200, 200));
    EXPECT_EQ(blockIndices("vireonix_aEEGResults"), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(blockIndices("vireonix_Freqtrend"), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(lastRecordIndex("aeeg"), 3);
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-01 12:30:00");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 6) << "9000 s lies ahead of the run";

    // At the end the marker that was not found again goes with its ACNS row; the rated one stays.
    s.slot_isFinishedArrived(9500);
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    QList<int> ids;
    for (const QVariantList& r : db->rows("SELECT markerid FROM vireonix_markers ORDER BY markerid"))
        ids << r.value(0).toInt();
    EXPECT_FALSE(ids.contains(stored[3].id));
    EXPECT_TRUE(ids.contains(stored[0].id) && ids.contains(stored[1].id) && ids.contains(stored[2].id));
    // The stored markers at 100, 5000 and 6500 s, the unreadable one and the new one at 7000 s.
    // The first was never weighed, the second was found again and the third is protected by its
    // rating.
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_ACNSMarkers WHERE textmarkerID = ?", {stored[3].id}).toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_ACNSMarkers").toInt(), 4);
}

TEST_P(StoreTest, RestartInsideTheFirstBlockWeighsEveryMarkerAndDeletesInChunks)
{
    VireonixResultDBManager& s = initStore();
    insertBlock("vireonix_aEEGResults", s.sessionWorkUpID, 1, "a");
    insertBlock("vireonix_aEEGResults", s.sessionWorkUpID, 2, "a");
    ASSERT_TRUE(db->verifier().database.transaction());
    for (int i = 0; i < 600; ++i)
        insertMarker(s.sessionWorkUpID, "2024-03-01 10:00:00.000", "2024-03-01 10:00:01.000");
    ASSERT_TRUE(db->verifier().database.commit());
    // This marker begins a millisecond before the session and carries a rating. The rating keeps
    // it when the unrated ones are removed at the end.
    insertMarker(s.sessionWorkUpID, "2024-03-01 09:59:59.999", "2024-03-01 10:00:01.000", 1);
    QSignalSpy back(&s, &VireonixResultDBManager::sig_goBackToBeginOfLastBlock);
    // A negative position counts as the beginning: restart at 0 s, counters at 0 and no stored
    // block left. There is no earlier block to warm up with, so nothing is skipped and the first
    // completed block is stored as number 1.
    s.slot_updateTimeSeriesBlockIndices(-50);
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    ASSERT_EQ(back.count(), 1);
    EXPECT_EQ(back[0][0].toDouble(), 0.0);
    EXPECT_FALSE(s.skipNextBlock);
    EXPECT_EQ(s.aeegBlockIndex, 0);
    EXPECT_TRUE(blockIndices("vireonix_aEEGResults").isEmpty());
    EXPECT_EQ(lastRecordIndex("aeeg"), 0);
    EXPECT_EQ(lastRecordIndex("bg"), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 601);
    // Not found again: the 600 go (three statements of at most 256 ids), the rated one stays.
    s.slot_isFinishedArrived(10);
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 1);

    // A failed delete stops the restart: no answer to the worker.
    ASSERT_EQ(db->exec(db->backend() == Backend::Firebird ? "DROP TABLE vireonix_Freqtrend"
                                                          : "DROP TABLE vireonix_Freqtrend"),
              "");
    // The counter has already moved to 3000 / 3000 = 1 when the delete fails on the missing table.
    // The signal count stays at 1, so the worker is not told to go on from a half-prepared state.
    s.slot_updateTimeSeriesBlockIndices(3000);
    EXPECT_EQ(back.count(), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("databaseError: Vireonix - Query failed. Error: "));
    EXPECT_EQ(s.aeegBlockIndex, 1);
}

// A boundary in time without recording goes back to the block of the last recorded data, so
// that the warm-up ends in the recording; a boundary inside a recording, or a row without
// readable times, leaves it where it is.
TEST_P(StoreTest, RestartAfterTheRecordingsMovesBackToTheirLastBlock)
{
    insertPatient(12);
    // 9500 s of recording end in block 4, which runs from 9000 to 12000 s. The recording of the
    // next day begins behind both boundaries, and the one with the rate "x" has no readable end,
    // so neither may take part in the choice.
    insertFile("/rec/first.edf", "2024-03-01 10:00:00", 2, 2, "EEG", "1/1", 9500);   // ends in block 4
    insertFile("/rec/later.edf", "2024-03-02 10:00:00", 0, 2, "EEG", "1/1", 600);    // after the boundary
    insertFile("/rec/odd.edf", "2024-03-01 11:00:00", 2, 2, "EEG", "x", 3600);
    struct Case { double seconds; double restart; qint64 counter; };
    // 20000 s lies behind the recording, so the boundary moves back to 9000 s, the start of its
    // last block, and the warm-up starts one block earlier at 6000 s. 8000 s lies inside the
    // recording and keeps its boundary of 6000 s, so the restart is at 3000 s.
    for (const Case c : {Case{20000, 6000, 3}, Case{8000, 3000, 2}}) {
        VireonixResultDBManager& s = initStore();
        QSignalSpy back(&s, &VireonixResultDBManager::sig_goBackToBeginOfLastBlock);
        s.slot_updateTimeSeriesBlockIndices(c.seconds);
        EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
        ASSERT_EQ(back.count(), 1) << c.seconds;
        EXPECT_DOUBLE_EQ(back[0][0].toDouble(), c.restart) << c.seconds;
        EXPECT_EQ(s.aeegBlockIndex, c.counter) << c.seconds;
    }
}

// ---------------------------------------------------------------------------------------------
// Recordings

TEST_P(StoreTest, FileListAndCalculationStates)
{
    insertPatient(12);
    // The seven recordings differ in one property at a time. Listed are the cached EEG recordings
    // of patient 12 with state 0, 1 or 2; state 3, the recording that is not cached, the ECG and
    // the other patient's are left out.
    insertFile("/rec/a_1.edf", "2024-03-01 10:00:00", 0);
    insertFile("/rec/aX1.edf", "2024-03-01 11:00:00", 2);
    insertFile("/rec/b.edf", "2024-03-01 12:00:00", 1);
    insertFile("/rec/c.edf", "2024-03-01 13:00:00", 3);
    insertFile("/rec/d.edf", "2024-03-01 14:00:00", 0, 1);
    insertFile("/rec/e.edf", "2024-03-01 15:00:00", 0, 2, "ECG");
    insertFile("/rec/f.edf", "2024-03-01 16:00:00", 0, 2, "EEG", "1/1", 1, 13);
    VireonixResultDBManager& s = initStore();
    ASSERT_EQ(s.patientDatabaseID, 12);
    QSignalSpy list(&s, &VireonixResultDBManager::sig_sendFileListInformation);
    s.slot_requestFileListForPatient();
    ASSERT_EQ(list.count(), 1);
    // In text order "X" comes before "_", so aX1 is first. It is listed although it is already
    // calculated, because others are still pending; once none is, the list comes back empty.
    EXPECT_EQ(list[0][0].toStringList(), (QStringList{"/rec/aX1.edf", "/rec/a_1.edf", "/rec/b.edf"})) << "in text order";
    EXPECT_EQ(list[0][1].toInt(), 0);
    EXPECT_EQ(list[0][2].toString(), "Success");

    s.slot_updatePluginIsCalculatingState(true, pt::second_clock::local_time(), 7, 9);
    // The first list holds the recordings that enter the range and get state 1, the second those
    // that leave it and get state 2. The "_" in the first path is a wildcard for LIKE and would
    // also match aX1.
    s.slot_setFilesToRange({"/rec/a_1.edf"}, {"/rec/b.edf", "/rec/c.edf"});
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(fileState("/rec/a_1.edf"), 1);
    EXPECT_EQ(fileState("/rec/aX1.edf"), 2) << "'_' in a path matches no other path";
    s.slot_setFilesToRange({"/rec/aX1.edf"}, {});
    EXPECT_EQ(fileState("/rec/aX1.edf"), 1) << "a calculated recording that enters again is in progress again";
    EXPECT_EQ(fileState("/rec/b.edf"), 2);
    EXPECT_EQ(fileState("/rec/c.edf"), 3) << "an error state stays";
    EXPECT_EQ(db->scalar("SELECT updateTimeStamp FROM vireonix_patients WHERE patientID = 12").toString().size(), 19);
    EXPECT_EQ(sessionValue("isCalculating"), "1");

    // The last two recordings in progress become calculated, and with no cached one left in state
    // 0 or 1 the store ends the calculating state by itself. As after any such clearing, a late
    // tick does not set it again.
    s.slot_setFilesToRange({}, {"/rec/a_1.edf", "/rec/aX1.edf"});
    EXPECT_EQ(fileState("/rec/a_1.edf"), 2);
    EXPECT_EQ(fileState("/rec/d.edf"), 0) << "not cached: never touched";
    EXPECT_EQ(sessionValue("isCalculating"), "0") << "no pending recording is left";
    s.slot_updatePluginIsCalculatingState(true, pt::second_clock::local_time(), 7, 9);
    EXPECT_EQ(sessionValue("isCalculating"), "0");
    s.slot_requestFileListForPatient();
    ASSERT_EQ(list.count(), 2);
    EXPECT_TRUE(list[1][0].toStringList().isEmpty()) << "nothing pending: nothing to analyse";
    EXPECT_EQ(list[1][2].toString(), "Success");

    // A failing update stops the range step and is reported.
    ASSERT_EQ(db->injectFailure("vireonix_fileassociations", "NEW.calculationState = 1", true), "");
    s.slot_setFilesToRange({"/rec/b.edf"}, {});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("databaseError: Vireonix - Query failed. - DB Error: "));
    EXPECT_EQ(fileState("/rec/b.edf"), 2);
    EXPECT_EQ(db->removeFailure(), "");

    // "abc" cannot be a patient number, so the answer carries -1 and a text naming it, where the
    // known patient got 0 and "Success". An answer is still sent, so the caller is not left
    // waiting.
    VireonixResultDBManager& unknown = initStore("abc");
    QSignalSpy none(&unknown, &VireonixResultDBManager::sig_sendFileListInformation);
    unknown.slot_requestFileListForPatient();
    ASSERT_EQ(none.count(), 1);
    EXPECT_EQ(none[0][1].toInt(), -1);
    EXPECT_EQ(none[0][2].toString(), "No valid patient ID found within Corvane database. Patient ID provided by "
                                     "caller: abc");
}

TEST_P(StoreTest, RecordingTimesFromRateAndSampleCount)
{
    insertPatient(12);
    // The length is the sample count divided by the rate: 900000 / 250 is 3600 s, and 1000 / 256
    // is 3.90625 s, kept to the microsecond. The other rows each break one part: no denominator, a
    // rate of zero, an unreadable start.
    insertFile("/r/1.edf", "2024-03-01 10:00:00", 0, 2, "EEG", "250/1", 900000);
    insertFile("/r/2.edf", "2024-03-01 10:00:00.5", 0, 2, "EEG", "256/1", 1000);
    insertFile("/r/3.edf", "2024-03-01 10:00:00", 0, 2, "EEG", "250", 1000);
    insertFile("/r/4.edf", "2024-03-01 10:00:00", 0, 2, "EEG", "0/1", 1000);
    insertFile("/r/5.edf", "yesterday", 0, 2, "EEG", "1/1", 1000);
    VireonixResultDBManager& s = initStore();
    pt::ptime begin;
    pt::ptime end;
    ASSERT_TRUE(s.determineTimesOfFile("/r/1.edf", begin, end));
    EXPECT_EQ(begin, B);
    EXPECT_EQ(end, at(3600));
    ASSERT_TRUE(s.determineTimesOfFile("/r/2.edf", begin, end));
    EXPECT_EQ(end - begin, pt::seconds(3) + pt::microseconds(906250));
    pt::ptime untouched = at(1);
    pt::ptime untouchedEnd = at(2);
    // A path without a row is not an error: the call returns true and leaves both times as they
    // were. Callers that need to notice it must look at the times, not at the result.
    EXPECT_TRUE(s.determineTimesOfFile("/r/none.edf", untouched, untouchedEnd));
    EXPECT_EQ(untouched, at(1));
    EXPECT_TRUE(errors.isEmpty());
    for (const char* path : {"/r/3.edf", "/r/4.edf"}) {
        EXPECT_FALSE(s.determineTimesOfFile(path, begin, end)) << path;
        EXPECT_EQ(errors.last(), QString("databaseError: VireonixResultDBManager::determineTimesOfFile - parsing of "
                                         "samplingRate failed for file ")
                                     + path);
    }
    LogCapture log;
    EXPECT_FALSE(s.determineTimesOfFile("/r/5.edf", begin, end));
    EXPECT_TRUE(log.contains("calculationError: Exception cought in VireonixResultDBManager::determineTimesOfFile().",
                             QtCriticalMsg));

    QList<QPair<QString, QString>> files;
    ASSERT_TRUE(s.fetchFilesForPatient(files, true));
    ASSERT_GE(files.size(), 2);
    int count = 0;
    // Counts rows of the patient without looking at their times, so the three recordings whose
    // rate or start cannot be read are included.
    ASSERT_TRUE(s.fetchFileCntForPatient(count));
    EXPECT_EQ(count, 5);
}

TEST_P(StoreTest, LongPendingListIsLoggedInSeveralLinesWithEveryEntry)
{
    insertPatient(12);
    ASSERT_TRUE(db->verifier().database.transaction());
    QStringList paths;
    for (int i = 0; i < 1100; ++i) {
        // Each path has 106 characters, and with its separator 1100 of them come to about 118800,
        // more than the 100000 bytes allowed for a line. The four-digit number keeps text order
        // equal to insertion order, which the comparison at the end needs.
        const QString path = QString("/cache/%1/").arg(i, 4, 10, QChar('0')) + QString(90, QChar('x')) + ".edf";
        paths << path;
        insertFile(path, "2024-03-01 10:00:00", 0);
    }
    ASSERT_TRUE(db->verifier().database.commit());
    VireonixResultDBManager& s = initStore();
    LogCapture log;
    s.slot_requestFileListForPatient();
    QStringList lines;
    for (const CapturedMessage& m : log.messages())
        if (m.text.startsWith("VireonixResultDBManager::slot_requestFileListForPatient - filesStillNotAnalysedList = "))
            lines << m.text.mid(QString("VireonixResultDBManager::slot_requestFileListForPatient - "
                                        "filesStillNotAnalysedList = ")
                                    .size());
    ASSERT_GE(lines.size(), 2);
    QStringList logged;
    // Splitting each line on its own and joining the pieces gives the full list only if no path is
    // cut at the end of a line.
    for (const QString& line : lines) {
        EXPECT_LE(line.toUtf8().size(), 100000);
        logged << line.split("; ", Qt::SkipEmptyParts);
    }
    EXPECT_EQ(logged, paths);
}

// ---------------------------------------------------------------------------------------------
// Gap filling

TEST_P(StoreTest, GapFillingRedoesTheLateRecordingsPeriod)
{
    VireonixResultDBManager& first = initStore();
    const int session = first.sessionWorkUpID;
    // Twenty blocks reach to 60000 s, which is 02:40:00 on the next day, the processed end set
    // below. The late recording lies well inside this range, so filling it in must replace blocks
    // and not append any.
    for (int k = 1; k <= 20; ++k) {
        insertBlock("vireonix_aEEGResults", session, k, QByteArray(6000, 1));
        insertBlock("vireonix_Freqtrend", session, k, QByteArray(4000, 1));
    }
    first.updateLastRecordIndex(20, "");
    first.updateProcessedEnd("2024-03-01 02:40:00"); // placeholder, replaced below
    ASSERT_EQ(db->exec("UPDATE vireonix_SessionsWorkedUp SET processedEnd = '2024-03-02 02:40:00'"), "");
    insertPatient(12);
    // Stored markers: found again, not found (approved, uncertain, created), outside the period,
    // and one found by a marker still buffered at the end.
    const int found = insertMarker(session, "2024-03-01 20:08:20.000", "2024-03-01 20:10:00.000", 2, "a");
    // In seconds from the begin the markers lie at 36500 (found), 37000 (lost), 37800 (uncertain),
    // 38400 (created), 30000 (outside) and 41000 (late). The ratings decide what happens to those
    // the new calculation does not find.
    const int lost = insertMarker(session, "2024-03-01 20:16:40.000", "2024-03-01 20:18:20.000", 2, "b");
    const int uncertain = insertMarker(session, "2024-03-01 20:30:00.000", "2024-03-01 20:31:00.000", 3,
                                       "This marker has been set to UNCERTAIN, because it cannot be detected anymore. c");
    const int created = insertMarker(session, "2024-03-01 20:40:00.000", "2024-03-01 20:41:00.000", 0, "d");
    const int outside = insertMarker(session, "2024-03-01 18:20:00.000", "2024-03-01 18:21:00.000", 2, "e");
    const int late = insertMarker(session, "2024-03-01 21:23:20.000", "2024-03-01 21:24:10.000", 2, "f");
    insertFile("/late.edf", "2024-03-01 20:00:00", 0, 2, "EEG", "1/1", 3600);
    insertFile("/later.edf", "2024-03-02 05:00:00", 0);

    VireonixResultDBManager& s = initStore();
    ASSERT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    QSignalSpy answer(&s, &VireonixResultDBManager::sig_answerGapFillingMode);
    QSignalSpy back(&s, &VireonixResultDBManager::sig_goBackToBeginOfLastBlock);
    QSignalSpy exit(&s, &VireonixResultDBManager::sig_doImmediateExitAfterGapFilling);
    // The late recording runs from 36000 to 39600 s and ends before the processed end, so it is a
    // gap. The other one begins after the processed end and is left to the normal run.
    s.slot_checkGapFillingMode();
    ASSERT_EQ(answer.count(), 1);
    EXPECT_EQ(answer[0][0].toString(), "/late.edf");
    EXPECT_TRUE(s.gapFillingMode);
    EXPECT_EQ(fileState("/late.edf"), 1);
    EXPECT_EQ(s.gapLastRecordIndex, 20);
    EXPECT_EQ(s.gapFileBegin, at(36000));
    EXPECT_EQ(s.gapFileEnd, at(39600));

    s.slot_adaptBeginTimeToFillGap();
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    ASSERT_EQ(back.count(), 1);
    // The recording starts at the end of block 12, so that block is the warm-up and the worker
    // goes back to its start at 33000 s. The recording ends inside block 14, so the calculation
    // runs to that block's end at 42000 s.
    EXPECT_DOUBLE_EQ(back[0][0].toDouble(), 33000.0);
    EXPECT_EQ(back[0][1].value<pt::ptime>(), at(33000));
    EXPECT_EQ(back[0][2].value<pt::ptime>(), at(42000));
    EXPECT_EQ(s.aeegBlockIndex, 12);
    EXPECT_EQ(s.bgBlockIndex, 12);
    EXPECT_TRUE(s.skipNextBlock);
    EXPECT_EQ(s.gapEndBlockIndex, 14);
    EXPECT_EQ(s.oldMarkersBegin, at(36000));
    EXPECT_EQ(s.oldMarkersEnd, at(42000));
    QList<int> oldIds;
    for (const s_oldMarker& m : s.oldMarkers)
        oldIds << m.markerID;
    std::sort(oldIds.begin(), oldIds.end());
    // Stored markers are taken from the first block that is replaced to the end of the last, 36000
    // to 42000 s. This reaches beyond the recording itself, so the marker at 41000 s is included
    // and the one at 30000 s is not.
    EXPECT_EQ(oldIds, (QList<int>{found, lost, uncertain, created, late}));

    // Warm-up block 12 is dropped; blocks 13 and 14 replace the stored ones.
    s.slot_sendAEEGMarkerToInsert(aeegRows(0, 6000));
    s.slot_sendAEEGMarkerToInsert(aeegRows(6000, 1));
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(0, 200));
    EXPECT_FALSE(s.skipNextBlock);
    s.slot_sendACNSMarkerToInsert({{1, pattern(1, 36500.9, 36600.9, "RTA", "Pattern-Rhythmic-Theta")}});
    s.slot_sendSeizureMarkerToInsert({{2, seizure(2, 38000, 38060)}, {3, seizure(3, 36501, 36601)}});
    s.slot_sendAEEGMarkerToInsert(aeegRows(6001, 5999));
    s.slot_sendAEEGMarkerToInsert(aeegRows(12000, 1));
    // Block 13 is now complete in both series, so the markers are flushed. 36500.9 s is 0.9 s from
    // the stored 36500 and counts as found; 36501 s is a full second away and becomes a new
    // marker.
    s.slot_sendBGEEGMarkerToInsert(bgEpochs(200, 200));
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers WHERE beginTime = '2024-03-01 20:33:20.000'").toInt(), 1)
        << "the new seizure is stored";
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers WHERE beginTime LIKE '2024-03-01 20:08:20%'").toInt(), 1)
        << "a marker less than a second away from a stored one is not stored again";
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers WHERE beginTime = '2024-03-01 20:08:21.000'").toInt(), 1)
        << "one whole second away is a new marker";
    EXPECT_EQ(exit.count(), 0);
    // Still twenty rows: block 13 has new content under its old number, and block 12, the warm-up,
    // keeps its old bytes.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_aEEGResults WHERE sessionWorkUpID = ?", {session}).toInt(), 20);
    EXPECT_NE(db->scalar("SELECT result FROM vireonix_aEEGResults WHERE timeIdx = 13").toByteArray(),
              QByteArray(6000, 1));
    EXPECT_EQ(db->scalar("SELECT result FROM vireonix_aEEGResults WHERE timeIdx = 12").toByteArray(),
              QByteArray(6000, 1));
    EXPECT_EQ(lastRecordIndex("aeeg"), 20) << "gap filling never lowers the index";
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-02 02:40:00") << "never set below the stored end";

    // Block 14 ends the gap; the marker still buffered counts as found before others are marked.
    s.slot_sendACNSMarkerToInsert({{4, pattern(4, 41000.5, 41050.2, "RTA", "Pattern-Rhythmic-Theta")}});
    // No background data is sent for block 14, so the pair is not complete and the marker above
    // stays buffered. The aEEG counter reaching the last block of the gap is enough to end it, and
    // the buffered marker has to be compared before the rest are judged.
    s.slot_sendAEEGMarkerToInsert(aeegRows(12001, 5999));
    s.slot_sendAEEGMarkerToInsert(aeegRows(18000, 1));
    EXPECT_EQ(s.aeegBlockIndex, 14);
    ASSERT_EQ(exit.count(), 1);
    EXPECT_EQ(fileState("/late.edf"), 2);
    const QString notice = "This marker has been set to UNCERTAIN, because it cannot be detected anymore. ";
    auto marker = [&](int id) {
        return db->rows("SELECT rating, comment FROM vireonix_markers WHERE markerid = ?", {id}).value(0);
    };
    EXPECT_EQ(marker(found)[0].toInt(), 2);
    // An approved marker that was not found drops to rating 3 and gets the notice in front of its
    // comment. One that already carries the notice gets it once more, and one with rating 0 is
    // left as it is.
    EXPECT_EQ(marker(lost)[0].toInt(), 3);
    EXPECT_EQ(marker(lost)[1].toString(), notice + "b");
    EXPECT_EQ(marker(uncertain)[1].toString(), notice + notice + "c");
    EXPECT_EQ(marker(created)[0].toInt(), 0);
    EXPECT_EQ(marker(created)[1].toString(), "d");
    EXPECT_EQ(marker(outside)[0].toInt(), 2);
    EXPECT_EQ(marker(late)[0].toInt(), 2) << "found again by the buffered marker";

    // The worker's finishing in gap-filling mode: the buffered marker matches and is not stored.
    const int before = db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt();
    // 40000 s is less than the stored end, which therefore stays. The marker buffered since block
    // 14 matches the stored one at 41000 s, so the flush adds no row.
    s.slot_isFinishedArrived(40000);
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), before);
    EXPECT_EQ(blockIndices("vireonix_aEEGResults").size(), 20) << "stored blocks lie beyond the gap: no final block";
    EXPECT_EQ(sessionValue("processedEnd"), "2024-03-02 02:40:00");
}

TEST_P(StoreTest, GapFillingIsNotEnteredForARecordingThatReachesPastTheEnd)
{
    insertPatient(12);
    VireonixResultDBManager& first = initStore();
    QSignalSpy answer(&first, &VireonixResultDBManager::sig_answerGapFillingMode);
    insertFile("/x.edf", "2024-03-01 10:00:00", 0, 2, "EEG", "1/1", 3600);
    first.slot_checkGapFillingMode();
    ASSERT_EQ(answer.count(), 1) << "an empty processed end";
    EXPECT_EQ(answer[0][0].toString(), "");

    first.updateProcessedEnd("2024-03-01 10:30:00");
    first.slot_checkGapFillingMode();
    ASSERT_EQ(answer.count(), 2);
    EXPECT_EQ(answer[1][0].toString(), "") << "begins before the end but ends after it";
    EXPECT_FALSE(first.gapFillingMode);

    // The recording runs from 10:00 to 11:00. An end of 11:00:00 covers it exactly and is enough,
    // while half an hour less leaves part of it to the normal run.
    first.updateProcessedEnd("2024-03-01 11:00:00");
    first.slot_checkGapFillingMode();
    ASSERT_EQ(answer.count(), 3);
    EXPECT_EQ(answer[2][0].toString(), "/x.edf") << "ending exactly at the processed end: gap filling";
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));

    // A recording inside the first two blocks restarts at the begin with nothing skipped.
    first.slot_adaptBeginTimeToFillGap();
    // The recording starts at 0 s, so there is no block before it to warm up with, and the old
    // markers count from the begin. Its end at 3600 s lies in block 2, which ends the gap.
    EXPECT_EQ(first.aeegBlockIndex, 0);
    EXPECT_FALSE(first.skipNextBlock);
    EXPECT_EQ(first.oldMarkersBegin, B);
    EXPECT_EQ(first.gapEndBlockIndex, 2);

    // Replacing a block that was never stored adds it.
    first.slot_sendBGEEGMarkerToInsert(bgEpochs(0, 200));
    // Gap filling replaces blocks by number, and this session never stored any. The write must
    // fall back to adding the row instead of changing nothing.
    EXPECT_TRUE(errors.isEmpty()) << str(errors.join("\n"));
    EXPECT_EQ(blockIndices("vireonix_Freqtrend"), QList<qint64>{1});

    // A marker time that cannot be read empties the old-marker list and is reported.
    insertMarker(first.sessionWorkUpID, "2024-03-01 10:10:00.000", "2024-03-01 10:11:00.000", 2);
    insertMarker(first.sessionWorkUpID, "broken", "2024-03-01 10:11:00.000", 2);
    first.slot_adaptBeginTimeToFillGap();
    // The readable marker is dropped from the list together with the broken one. With an
    // incomplete list, stored markers could be judged wrongly, so none is kept.
    EXPECT_TRUE(first.oldMarkers.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "databaseError: VireonixResultDBManager::slot_adaptBeginTimeToFillGap() - an error occured "
                         "while collecting markers from database. Filename: /x.edf");
}

// Runs each StoreTest case once per backend. The function supplies the last part of the test name,
// which googletest requires to be unique and made of plain letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Firebird, Backend::MariaDb),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Firebird ? "Firebird" : "MariaDb";
                         });

// A derived fixture is a suite of its own and does not take over the instantiation of StoreTest,
// so it needs this one. Naming a single backend here is what keeps its test off MariaDB.
INSTANTIATE_TEST_SUITE_P(Backends, RefusedCommitStoreTest, ::testing::Values(Backend::Firebird),
                         [](const ::testing::TestParamInfo<Backend>&) { return std::string("Firebird"); });
