// The marker list model's refresh behind a table view (offscreen) on 100,000 markers of one
// patient (mixed types and ratings, 2,000 with patterns) loaded by the real markers watcher:
// after a rating-filter change (reset), a type-filter change, one marker's rating changed and
// 1,200 ratings changed while sorted by rating. Beside each: a plain std::copy_if by the same
// filter and std::sort by the same key over the same rows. Embedded Firebird, and MariaDB when
// its server programs are installed.
//
//   GlobalMarkerListCoreBench [runs, default 10] [firebird|mariadb]
#include "MarkersTestSupport.h"

#include <globalmarkerlistcore/MarkerListModel.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <testsupport/LatencyFigures.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableView>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Must stay a multiple of 10,000: the insert loop writes whole chunks of that size, and the wait
// for the watcher asks for exactly this many markers.
constexpr int MarkerRows = 100000;
constexpr int PatternRows = 2000;
const char* const Types[] = {"Seizure-Vireonix", "Seizure-tonic", "Pattern-Rhythmic-Theta", "Pattern-Rhythmic-Alpha",
                             "Undefined"};

QByteArray settingsText(bool rejected, const QString& types)
{
    // QSettings writes a group separator as a backslash in ini files, so the first key reads as
    // UserSettings/RatingFilters/Created. Only the Rejected flag and the type list vary between
    // calls.
    return QStringLiteral("[UserSettings]\nRatingFilters\\Created=true\nRatingFilters\\Rejected=%1\n"
                          "RatingFilters\\Approved=true\nRatingFilters\\Uncertain=true\nRatingFilters\\Locked=true\n"
                          "TypeFilters=%2\n")
        .arg(rejected ? "true" : "false", types)
        .toUtf8();
}

void writeSettings(bool rejected, const QString& types)
{
    writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), settingsText(rejected, types));
}

double elapsedMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// The plain work: the same rows filtered by rating and type, sorted by one key.
double baselineMs(const MarkerVector& all, const std::set<int>& ratings, const std::set<QString>& types, int column)
{
    // The copy's allocation, filling, sorting and destruction all fall inside the timed lambda. An
    // empty type set means no type filter. Column 1 sorts by rating, any other value by begin
    // time.
    return elapsedMs([&] {
        MarkerVector out;
        out.reserve(all.size());
        std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const s_MarkerResult& m) {
            return ratings.count(m.rating) > 0 && (types.empty() || types.count(m.markerTypeName) > 0);
        });
        if (column == 1)
            std::sort(out.begin(), out.end(), [](const s_MarkerResult& a, const s_MarkerResult& b) { return a.rating < b.rating; });
        else
            std::sort(out.begin(), out.end(),
                      [](const s_MarkerResult& a, const s_MarkerResult& b) { return a.beginTimePoint < b.beginTimePoint; });
    });
}

// Row signals of the model during the timed refreshes.
struct RowSignals
{
    // Counts signals, not rows: one signal can cover a whole range of rows.
    long removals = 0, insertions = 0, moves = 0;
};

void print(const char* what, const std::vector<double>& model, const std::vector<double>& plain, RowSignals& counted)
{
    const LatencyFigures m = latencyFigures(model), p = latencyFigures(plain);
    // Needs at least one sample, since the counts are divided by the number of samples. The
    // division is whole: 25 insertions over 10 refreshes print as 2, and fewer than 10 print as 0.
    std::printf("  %-44s model p50 %8.1f ms  p95 %8.1f ms | copy_if+sort p50 %6.1f ms  p95 %6.1f ms | ratio p50 %.1f"
                " | per refresh %ld removals, %ld insertions, %ld moves\n",
                what, m.p50, m.p95, p.p50, p.p95, p.p50 > 0 ? m.p50 / p.p50 : 0.0,
                counted.removals / static_cast<long>(model.size()), counted.insertions / static_cast<long>(model.size()),
                counted.moves / static_cast<long>(model.size()));
    counted = RowSignals();
}

// Fills a database, lets the watcher load it, attaches the model and a view, and then times four
// kinds of change in turn. Untimed refreshes between them restore the filters or set the sort
// order. A failed step prints a line and returns, so main can still go on to the next backend.
void run(Backend backend, int runs)
{
    std::printf("%s\n", backendName(backend));
    TempDataFolder folder;
    WatchedDatabase db;
    QString error, skip;
    if (!db.create(backend, error, &skip)) {
        std::printf("  skipped: %s\n", (skip.isEmpty() ? error : skip).toLocal8Bit().constData());
        return;
    }
    writeSettings(true, QStringLiteral("All types"));
    const int patient = db.addPatient(QStringLiteral("Bench"), QStringLiteral("2026-01-01 00:00:00"));
    const int session = db.addSession(patient, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-01-01 00:00:00"),
                                      QStringLiteral("2026-01-08 00:00:00"), QStringLiteral("2026-01-08 00:00:00"));
    std::vector<int> typeIds;
    for (const char* name : Types)
        typeIds.push_back(db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                                   {QString::fromLatin1(name)})
                              .toInt());
    const pt::ptime start = pt::time_from_string("2026-01-01 00:00:00");
    for (int chunk = 0; chunk < MarkerRows; chunk += 10000) {
        QList<QList<QVariant>> rows;
        for (int i = chunk; i < chunk + 10000; ++i) {
            // One marker every 6 s, lasting 5 s: the last, i = 99,999, begins at 599,994 s and
            // ends at 599,999 s, inside the session's seven days (604,800 s).
            const pt::ptime begin = start + pt::seconds(i * 6);
            // Type and rating both follow i modulo 5. For remainders 0 to 4 the type index is 0,
            // 2, 4, 1, 3 and the rating 0, 3, 1, 4, 2, so each type and each rating starts with
            // 20,000 rows. The values must stand in the order of the column names passed below.
            rows.append(QList<QVariant>{typeIds[static_cast<size_t>((i * 7) % 5)], 0, session, toTimeStampText(begin),
                                        toTimeStampText(begin + pt::seconds(5)), QStringLiteral("c%1").arg(i % 13), 1,
                                        0, 0, (i * 3) % 5, QStringLiteral("2026-01-01 00:00:00"), QString(), QString()});
        }
        if (!db.connection().executeInsertBatch(
                QStringLiteral("vireonix_markers"),
                {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible", "deleted",
                 "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                rows, error)) {
            std::printf("  marker rows failed: %s\n", error.toLocal8Bit().constData());
            return;
        }
    }
    // Ids are taken to rise with insertion, so that ids[i] belongs to marker i; the patterns below
    // rely on this for their times.
    std::vector<int> ids;
    {
        QSqlQuery q(db.connection().database);
        q.exec(QStringLiteral("SELECT markerid FROM vireonix_markers ORDER BY markerid"));
        while (q.next())
            ids.push_back(q.value(0).toInt());
    }
    QList<QList<QVariant>> patterns;
    for (int k = 0; k < PatternRows; ++k) {
        // Every 50th marker gets a pattern, up to i = 99,950, with the marker's own begin and end
        // given as seconds from the session start.
        const int i = k * (MarkerRows / PatternRows);
        patterns.append(QList<QVariant>{session, ids[static_cast<size_t>(i)], i * 6.0, i * 6.0 + 5, k % 4});
    }
    if (!db.connection().executeInsertBatch(QStringLiteral("vireonix_ACNSMarkers"),
                                            {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"}, patterns,
                                            error)) {
        std::printf("  pattern rows failed: %s\n", error.toLocal8Bit().constData());
        return;
    }

    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(patient);
    // The markers arrive some time after the patient is set, so this waits up to three minutes for
    // the full count.
    if (!waitUntil([&] { return w->getMarkers().size() == static_cast<size_t>(MarkerRows); }, 180000)) {
        std::printf("  the watcher did not load the markers\n");
        return;
    }
    settle(1500);

    MarkerListModel model;
    if (model.connectToSessionDB(w, QStringLiteral("MarkerListTableView")) != 0) {
        std::printf("  the model's connection failed\n");
        return;
    }
    model.patientId = patient;
    // Declared after the model so that it is destroyed first. Being shown, it reacts to the
    // model's signals, and that work is part of the timings.
    QTableView view;
    view.setModel(&model);
    view.resize(900, 600);
    view.show();
    model.refreshMarkers(true);
    QCoreApplication::processEvents();
    std::printf("  %d rows in the model\n", model.rowCount());

    RowSignals counted;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++counted.removals; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++counted.insertions; });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { ++counted.moves; });
    auto refresh = [&](bool reset) {
        return elapsedMs([&] {
            // processEvents is inside the timing so that view work queued by the refresh is
            // counted too. Settings are written and ratings changed before this is called, outside
            // the timing.
            model.refreshMarkers(reset);
            QCoreApplication::processEvents();
        });
    };
    const std::set<int> all{0, 1, 2, 3, 4}, noRejected{0, 2, 3, 4};
    // Has to name the same types as the settings text in the type-filter loop, or the model and
    // the plain work would filter different rows.
    const std::set<QString> someTypes{"Seizure-Vireonix", "Pattern-Rhythmic-Theta", "Undefined"};

    // Rating filter: Rejected off and on again, each a reset.
    std::vector<double> m, p;
    for (int r = 0; r < runs; ++r) {
        // Round 0 turns Rejected off and round 1 on again. The start state has all ratings on, so
        // each round is a real change.
        const bool rejected = r % 2 == 1;
        writeSettings(rejected, QStringLiteral("All types"));
        m.push_back(refresh(true));
        p.push_back(baselineMs(w->getMarkers(), rejected ? all : noRejected, {}, 3));
    }
    print("rating-filter change (reset)", m, p, counted);
    // With an odd number of runs the loop ends with Rejected off. The filters are opened again,
    // and the signals of that refresh dropped, before the next measurement.
    writeSettings(true, QStringLiteral("All types"));
    model.refreshMarkers(true);
    counted = RowSignals();

    // Type filter: three of five types and back, incremental.
    m.clear();
    p.clear();
    for (int r = 0; r < runs; ++r) {
        // Even rounds switch the filter on, which lets 60,000 of the 100,000 rows through; odd
        // rounds bring the other 40,000 back.
        const bool some = r % 2 == 0;
        writeSettings(true, some ? QStringLiteral("Seizure-Vireonix,Pattern-Rhythmic-Theta,Undefined")
                                 : QStringLiteral("All types"));
        m.push_back(refresh(false));
        p.push_back(baselineMs(w->getMarkers(), all, some ? someTypes : std::set<QString>{}, 3));
    }
    print("type-filter change (incremental)", m, p, counted);
    writeSettings(true, QStringLiteral("All types"));
    model.refreshMarkers(true);
    counted = RowSignals();

    // One marker's rating, written through the watcher.
    auto rate = [&](int rating, const std::vector<int>& which) {
        // Taken before the signal goes out: a notice arriving during the emit would otherwise be
        // missed, and the wait would run its full minute.
        const int before = mrec.count(QStringLiteral("list"));
        emit w->sig_setRatingForMarkers(rating, which);
        return waitUntil([&] { return mrec.count(QStringLiteral("list")) > before; }, 60000);
    };
    m.clear();
    p.clear();
    for (int r = 0; r < runs; ++r) {
        if (!rate(r % 5, {ids[static_cast<size_t>(MarkerRows / 2 + r)]})) {
            std::printf("  no change notice\n");
            return;
        }
        m.push_back(refresh(false));
        p.push_back(baselineMs(w->getMarkers(), all, {}, 3));
    }
    print("one marker's rating (incremental)", m, p, counted);

    // 1,200 ratings while sorted by rating.
    model.sortColumn = 1;
    // Sorts by the new column untimed, so that the rounds measure only the rating changes.
    model.refreshMarkers(true);
    counted = RowSignals();
    m.clear();
    p.clear();
    for (int r = 0; r < runs; ++r) {
        std::vector<int> which;
        // Steps of 83 spread the 1,200 over the list: round 0 picks 0, 83, 166 and so on up to
        // 99,517, and each round shifts this by 7. 83 shares no factor with 100,000, so no marker
        // is picked twice in a round, even after wrapping.
        for (int k = 0; k < 1200; ++k)
            which.push_back(ids[static_cast<size_t>((k * 83 + r * 7) % MarkerRows)]);
        if (!rate((r + 1) % 5, which)) {
            std::printf("  no change notice\n");
            return;
        }
        m.push_back(refresh(false));
        p.push_back(baselineMs(w->getMarkers(), all, {}, 1));
    }
    print("1,200 ratings, sorted by rating (incremental)", m, p, counted);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QApplication is constructed, which picks the platform then; a value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Text that isn't a number converts to 0 and is raised to 2. Two runs are the least that show
    // both states of each filter.
    const int runs = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    TempDataFolder processFolder;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only.isEmpty() || only == QLatin1String("firebird"))
        run(Backend::Firebird, runs);
    if (only.isEmpty() || only == QLatin1String("mariadb"))
        run(Backend::MariaDB, runs);
    return 0;
}
