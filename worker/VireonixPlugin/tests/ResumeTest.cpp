// A patient's recordings analysed in one run, in pieces as they arrive, and with stops
// (SIGTERM, SIGKILL) and restarts in between, as the calculation manager restarts the worker:
// the stored trend blocks and markers are the same, and the markers found again keep their rows.
#include "SeizureWorker.h"

#include <databaseconnector/DatabaseConn.h>

#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <memory>
#include <iostream>

#include <gtest/gtest.h>

using namespace vxseiz;

namespace {

std::string str(const QString& s)
{
    return s.toStdString();
}

struct StoredMarker
{
    int id = -1;
    QString type, begin, end, comment;
    int rating = 0;
    QString key() const { return type + QLatin1Char('|') + begin + QLatin1Char('|') + end; }
};

struct Results
{
    QMap<qint64, QByteArray> aeeg, bg;
    QMap<QString, StoredMarker> markers; // by type, begin and end
    QStringList duplicates;
};

class Analysis
{
public:
    explicit Analysis(int daysApart, double hours = 0.0)
    {
        QString error;
        ok = db.prepare(&error, hours, daysApart);
        EXPECT_TRUE(ok) << str(error);
        config.database = db.args();
        config.begin = db.firstStart();
    }

    // Starts a worker as the calculation manager does: the initial configuration, then the
    // begin at the end of the processed period (the first recording's start without one).
    bool start(SeizureWorker& worker, int& from)
    {
        worker.setEnv(QStringLiteral("VX_FAKE_NOCTISCAN_RECORD"), db.files().front() + QStringLiteral(".noctiscan"));
        if (!worker.start())
            return false;
        worker.write(config.message());
        if (!worker.waitForOutput(ack("pluginSpecificMessage"), 60000)) {
            ADD_FAILURE() << worker.output().toStdString() << str(worker.log().right(3000));
            return false;
        }
        const QString end = QRegularExpression(QStringLiteral("End=\"([^\"]+)\"")).match(QString::fromUtf8(worker.output())).captured(1);
        from = worker.output().size();
        worker.write(beginTimeConfig((end.isEmpty() ? config.begin : end).toUtf8()));
        return true;
    }

    // One worker run to its exit request, then the exit; `ms` receives its analysis time.
    void runToEnd(qint64* ms = nullptr)
    {
        SeizureWorker worker;
        int from = 0;
        ASSERT_TRUE(start(worker, from));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(worker.waitForOutput("RequestExit;-;", 300000, from)) << str(worker.log().right(6000));
        if (ms)
            *ms = clock.elapsed();
        EXPECT_FALSE(worker.output().mid(from).contains("Error")) << worker.output().mid(from).toStdString();
        worker.write(command("exitPlugin"));
        int code = -1;
        ASSERT_TRUE(worker.waitForExit(30000, &code));
        EXPECT_EQ(code, 0);
    }

    // A run stopped with `signal` once it has stored the background block `block`, `delayMs`
    // later; true when it was stopped before its end.
    bool runAndStop(int signal, qint64 block, int delayMs)
    {
        SeizureWorker worker;
        int from = 0;
        if (!start(worker, from))
            return false;
        const auto ended = [&] { return worker.output().mid(from).contains("RequestExit;-;"); };
        QElapsedTimer clock;
        clock.start();
        while (!ended() && storedBlocks() < block && clock.elapsed() < 120000)
            worker.collect(5);
        worker.collect(delayMs);
        if (ended()) {
            worker.write(command("exitPlugin"));
            worker.waitForExit(30000);
            return false;
        }
        EXPECT_EQ(::kill(static_cast<pid_t>(worker.pid()), signal), 0);
        int code = -1;
        EXPECT_TRUE(worker.waitForExit(30000, &code));
        if (signal == SIGTERM) {
            EXPECT_EQ(code, 0) << str(worker.log().right(3000));
        }
        // A killed worker leaves its session marked: the manager takes it over once its liveness is old.
        db.exec(QStringLiteral("UPDATE vireonix_SessionsWorkedUp SET isCalculating = 0"));
        return true;
    }

    // Polled while a worker runs: one connection kept open, each query a transaction of its own.
    qint64 storedBlocks()
    {
        if (!poll.isOpen && !poll.openDatabase(db.args(), QStringLiteral("ResumeTestPoll"), true))
            return -1;
        QSqlQuery query(poll.database);
        if (!query.exec(QStringLiteral("SELECT lastRecordIndex FROM vireonix_timeSeriesMetaData WHERE appSpecificInfo = 'bg'"))
            || !query.next())
            return -1;
        const qint64 value = query.value(0).toLongLong();
        query.finish();
        poll.database.commit();
        return value;
    }

    // The calculation manager starts a worker while a recording of the patient is not calculated.
    bool recordingsPending()
    {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_fileassociations WHERE calculationState < 2")).toInt() > 0;
    }

    Results results()
    {
        Results r;
        for (const QVariantList& row : db.rows(QStringLiteral("SELECT timeIdx, result FROM vireonix_aEEGResults")))
            r.aeeg[row.value(0).toLongLong()] = row.value(1).toByteArray();
        for (const QVariantList& row : db.rows(QStringLiteral("SELECT timeIdx, result FROM vireonix_Freqtrend")))
            r.bg[row.value(0).toLongLong()] = row.value(1).toByteArray();
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_aEEGResults")).toInt() != r.aeeg.size())
            r.duplicates << QStringLiteral("aEEG block stored twice");
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_Freqtrend")).toInt() != r.bg.size())
            r.duplicates << QStringLiteral("background block stored twice");
        for (const QVariantList& row : db.rows(QStringLiteral(
                 "SELECT m.markerid, t.markerTypeName, m.beginTime, m.endTime, m.rating, m.comment FROM vireonix_markers "
                 "m JOIN vireonix_markerTypes t ON t.markerTypeID = m.markertypeid"))) {
            StoredMarker m{row.value(0).toInt(), row.value(1).toString(), row.value(2).toString(),
                           row.value(3).toString(),  row.value(5).toString(), row.value(4).toInt()};
            if (r.markers.contains(m.key()))
                r.duplicates << QStringLiteral("marker twice: ") + m.key();
            r.markers[m.key()] = m;
        }
        return r;
    }

    ImplantDatabase db;
    InitialConfig config;
    bool ok = false;
    DatabaseConn poll;
};

// Compares with the one-run result; "where" names the way the recordings were analysed.
void expectSame(const Results& one, const Results& other, const char* where)
{
    EXPECT_TRUE(other.duplicates.isEmpty()) << where << ": " << str(other.duplicates.join(QStringLiteral("; ")));
    EXPECT_EQ(other.aeeg.keys(), one.aeeg.keys()) << where << ": aEEG block indices";
    EXPECT_EQ(other.bg.keys(), one.bg.keys()) << where << ": background block indices";
    const auto compare = [where](const QMap<qint64, QByteArray>& a, const QMap<qint64, QByteArray>& b, const char* kind) {
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            const QByteArray& x = it.value();
            const QByteArray y = b.value(it.key());
            int at = 0;
            while (at < x.size() && at < y.size() && x[at] == y[at])
                ++at;
            EXPECT_TRUE(x == y) << where << ": " << kind << " block " << it.key() << " of " << x.size() << " bytes, "
                                << y.size() << " here, first difference at byte " << at << ": "
                                << x.mid(at & ~3, 16).toHex(' ').toStdString() << " against "
                                << y.mid(at & ~3, 16).toHex(' ').toStdString();
        }
    };
    compare(one.aeeg, other.aeeg, "aEEG");
    compare(one.bg, other.bg, "background");
    QStringList missing, extra;
    for (const QString& key : one.markers.keys())
        if (!other.markers.contains(key))
            missing << key;
    for (const QString& key : other.markers.keys())
        if (!one.markers.contains(key))
            extra << key;
    EXPECT_TRUE(missing.isEmpty() && extra.isEmpty()) << where << ": markers missing " << str(missing.join("; "))
                                                      << "; markers not in one run " << str(extra.join("; "));
}

// The stored series' values at `at` seconds after the series' start, by its own description:
// the aEEG sample's code and the background record's first byte (0: no data).
struct SeriesAt
{
    int aeeg = -1;
    int bg = -1;
};
SeriesAt seriesAt(ImplantDatabase& db, const Results& r, double at)
{
    SeriesAt out;
    const double aeegRate = db.scalar(QStringLiteral("SELECT samplingRate FROM vireonix_timeSeriesMetaData WHERE "
                                                     "appSpecificInfo = 'aeeg'"))
                                .toDouble();
    const double bgRate = db.scalar(QStringLiteral("SELECT samplingRate FROM vireonix_timeSeriesMetaData WHERE "
                                                   "appSpecificInfo = 'bg'"))
                              .toDouble();
    const qint64 k = qint64(at * aeegRate);
    const QByteArray a = r.aeeg.value(k / 3000 + 1);
    const int byte = int(k % 3000) * 2;
    if (byte + 1 < a.size())
        out.aeeg = quint8(a[byte]) | (quint8(a[byte + 1]) << 8);
    const qint64 e = qint64(at * bgRate);
    const QByteArray b = r.bg.value(e / 200 + 1);
    if (int(e % 200) * 20 < b.size())
        out.bg = quint8(b[int(e % 200) * 20]);
    return out;
}

} // namespace

// Two 10-minute recordings a day apart (the day between them is no recording): the second one
// arrives after the first has been analysed and a clinician has rated its markers.
TEST(AnalysisInPieces, LaterRecordingContinuesTheSessionAndKeepsRatedMarkers)
{
    Analysis once(1);
    ASSERT_TRUE(once.ok);
    ASSERT_TRUE(once.db.registerFiles(once.db.files()));
    once.runToEnd();
    const Results reference = once.results();
    ASSERT_FALSE(reference.markers.isEmpty());
    ASSERT_GE(reference.aeeg.size(), 2);
    // The values lie where the series' description puts them: recorded EEG in both recordings,
    // an aEEG of 0 in the day between them (which the plots leave out as time without recording).
    const double second = once.db.plan().files.back().offset;
    for (const double at : {300.0, second + 300.0}) {
        const SeriesAt v = seriesAt(once.db, reference, at);
        EXPECT_GT(v.aeeg, 0) << "aEEG at " << at << " s";
        EXPECT_GT(v.bg, 0) << "background frequency at " << at << " s";
    }
    const SeriesAt gap = seriesAt(once.db, reference, second / 2);
    EXPECT_EQ(gap.aeeg, 0);

    Analysis pieces(1);
    ASSERT_TRUE(pieces.ok);
    ASSERT_TRUE(pieces.db.registerFiles({pieces.db.files().front()}));
    pieces.runToEnd();
    const Results first = pieces.results();
    ASSERT_FALSE(first.markers.isEmpty());
    // The clinician rates and comments every marker of the first recording.
    ASSERT_TRUE(pieces.db.exec(QStringLiteral("UPDATE vireonix_markers SET rating = 2, comment = 'seen'")));
    ASSERT_TRUE(pieces.db.registerFiles({pieces.db.files().back()}));
    pieces.runToEnd();
    const Results whole = pieces.results();
    expectSame(reference, whole, "in pieces");
    for (const StoredMarker& m : first.markers) {
        const StoredMarker now = whole.markers.value(m.key());
        EXPECT_EQ(now.id, m.id) << "the marker keeps its row: " << str(m.key());
        EXPECT_EQ(now.rating, 2) << str(m.key());
        EXPECT_EQ(now.comment, QStringLiteral("seen")) << str(m.key());
    }
}

// Stopped with SIGTERM and with SIGKILL and restarted each time until the analysis ends: the
// same blocks and markers as one run. Two recordings a day apart, stopped at random points;
// one continuous recording of six hours, stopped after given blocks (the file's header holds
// its sampling rate to fewer digits than the configuration: a restart after block 4 or later
// lands a sample off when times are not taken back to samples at the configured rate).
TEST(AnalysisInPieces, StoppedAndResumedRunsGiveTheOneRunResult)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    std::cout << "stop points drawn with seed " << seed << "\n";
    QRandomGenerator random(seed);

    struct Recording
    {
        const char* name;
        int daysApart;
        double hours;
        // Blocks after which the runs are stopped, one series per signal; empty: drawn.
        std::vector<qint64> sigterm, sigkill;
    };
    for (const Recording& recording : {Recording{"two a day apart", 1, 0.0, {}, {}},
                                       Recording{"one of six hours", 0, 6.0, {2, 6}, {4, 6}}}) {
        SCOPED_TRACE(recording.name);
        Analysis once(recording.daysApart, recording.hours);
        ASSERT_TRUE(once.ok);
        ASSERT_TRUE(once.db.registerFiles(once.db.files()));
        qint64 oneRunMs = 0;
        once.runToEnd(&oneRunMs);
        const Results reference = once.results();
        const qint64 blocks = reference.bg.size();
        ASSERT_GE(blocks, 4);
        std::cout << recording.name << ": " << reference.aeeg.size() << " aEEG and " << blocks
                  << " background blocks, " << reference.markers.size() << " markers in one run of " << oneRunMs
                  << " ms\n";

        for (const int signal : {SIGTERM, SIGKILL}) {
            const std::vector<qint64>& given = signal == SIGTERM ? recording.sigterm : recording.sigkill;
            // A run can outpace the poll and end before its stop point: the series then starts
            // again on a new database.
            std::unique_ptr<Analysis> stopped;
            int stops = 0;
            for (int series = 0; series < 3 && stops < std::max<int>(1, int(given.size())); ++series) {
                stopped = std::make_unique<Analysis>(recording.daysApart, recording.hours);
                ASSERT_TRUE(stopped->ok);
                ASSERT_TRUE(stopped->db.registerFiles(stopped->db.files()));
                stops = 0;
                for (int attempt = 0; attempt < 3 && stopped->recordingsPending(); ++attempt) {
                    // Given, or after a block drawn from the first half of those still to come,
                    // up to a fifth of a second later.
                    const qint64 done = std::max<qint64>(0, stopped->storedBlocks());
                    qint64 block = 0;
                    int delay = 0;
                    if (!given.empty()) {
                        if (attempt >= int(given.size()))
                            break;
                        block = given[size_t(attempt)];
                    } else {
                        if (done + 2 >= blocks)
                            break;
                        block = done + 1 + qint64(random.bounded(quint32(std::max<qint64>(1, (blocks - done - 2) / 2))));
                        delay = int(random.bounded(200u));
                    }
                    if (!stopped->runAndStop(signal, block, delay))
                        break;
                    ++stops;
                    std::cout << (signal == SIGTERM ? "SIGTERM" : "SIGKILL") << " after block " << block << " and "
                              << delay << " ms, processed end "
                              << str(stopped->db.scalar(QStringLiteral("SELECT processedEnd FROM vireonix_SessionsWorkedUp"))
                                         .toString())
                              << "\n";
                }
            }
            if (stopped->recordingsPending())
                stopped->runToEnd();
            EXPECT_GE(stops, std::max<int>(1, int(given.size()))) << "runs stopped before their end";
            expectSame(reference, stopped->results(), signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        }
    }
}
