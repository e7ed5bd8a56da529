// The reporting pages on a generated six-month patient (about 2,000 files, 10,000 markers, 180
// nights) on embedded Firebird through the viewer's watchers. The data model: the statistics
// figures, both periodicity profiles, the slot maps and the daily counts, each beside one plain
// pass over the same loaded data in the same run (equal counts checked). The data page in the
// main window's form: a full refresh and each chart's SVG export, beside the data-model calls
// of that refresh run alone.
//
//   ReportingBench [repeats, default 3]

#include "../tests/ReportingTestSupport.h"

#include <vireonixviewerreporting/NocturnalSleepWidget.h>
#include <vireonixviewerreporting/ReportDataWidget.h>
#include <vireonixviewerreporting/SeizurePeriodicityWidget.h>
#include <vireonixviewerreporting/SeizuresOverTimeWidget.h>
#include <vireonixviewerreporting/SleepStageWidget.h>
#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include "ui_VireonixWindow.h"

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace vx::test;
namespace pt = boost::posix_time;

// Q_INIT_RESOURCE must not be expanded inside a namespace, so this wrapper stays at file scope. It
// has to run before setupUi, which may look the registered resources up.
static void initMainWindowResources()
{
    Q_INIT_RESOURCE(VireonixViewerMainUI);
}

namespace {

// Returns the mean wall time of one run in milliseconds, the first and colder run included.
// repeats is the divisor and must be at least 1. What work writes through its captures stays
// afterwards, so the final comparison uses the results of the last run.
double msOf(int repeats, const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeats; ++i)
        work();
    return double(t.nsecsElapsed()) / 1e6 / repeats;
}

QString text(const pt::ptime& t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace('T', ' ');
}

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so this must be set first;
    // the run then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number; max lifts that and negative values to 1, which
    // keeps msOf from dividing by zero.
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QString error, skip;
    TempDataFolder data;
    WatchedDatabase db;
    if (!db.create(Backend::Firebird, error, &skip)) {
        std::printf("database: %s\n", qPrintable(error + skip));
        return 1;
    }
    auto settings = openCommonSettings();
    settings->setValue("PlotConfig/SingleSeizureInterval", "60");
    settings->sync();
    writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), kAllMarkersVisibleSettings);

    // Six months from 2024-01-01: 11 files a day of two hours (a few overlapping), a seizure
    // marker every ~26 minutes of mixed types and ratings, a nocturnal sleep and its bout a night.
    const QDate first(2024, 1, 1), last = first.addDays(179);
    const int p = db.addPatient("B", "2026-01-01 00:00:00");
    const int s = db.addSession(p, "VireonixPlugin", "2024-01-01 00:00:00", "2024-07-01 00:00:00", "2024-07-01 00:00:00");
    auto type = [&](const char* name) {
        const int id = db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {name}).toInt();
        return id > 0 ? id : db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                                       {name, 0, "9,9,9", ""});
    };
    // Used by index below: kind selects entries 0 to 2, the night and day sleep markers use 3 and
    // 4.
    const int types[] = {type("Seizure-Vireonix"), type("User seizure marker"), type("Patient-reported event"),
                         type("Sleep-nocturnal"), type("Sleep-daytime")};
    QList<QList<QVariant>> files, markers, sleeps;
    const pt::ptime t0 = SeizureDataManager::toPtime(first, "00:00:00");
    int markerCount = 0;
    for (int d = 0; d < 180; ++d) {
        const pt::ptime day = t0 + pt::hours(24 * d);
        // Files start 130 minutes apart and last 120, 130 or 140 minutes in turn, at one sample a
        // second. So file 0 leaves a gap of 10 minutes, file 1 ends just as file 2 starts, and
        // file 2 overlaps file 3 by 10 minutes. The last file of a day ends at 23:50, before
        // midnight.
        for (int f = 0; f < 11; ++f)
            files << QList<QVariant>{p, data.filePath(QString("f/%1_%2.edf").arg(d).arg(f)), text(day + pt::minutes(f * 130)),
                                     "EEG", "1/1", 7200 + (f % 3) * 600, "C1,C2", "EEG,EEG", "Ref,Ref", 2, 2, 0};
        for (int m = 0; m < 53; ++m) {
            // The daily shift stays below 600 s, so the latest possible begin is 52 * 1630 + 599 =
            // 85359 s, or 23:42:39. Each seizure marker therefore begins within its own day, which
            // the per-day comparison relies on.
            const pt::ptime b = day + pt::seconds(m * 1630 + (d * 37) % 600);
            // Of 53 markers a day, 6 become type 1 (m = 0, 10, ... 50), 3 become type 2 (17, 34,
            // 51) and 44 stay type 0; m = 0 fits both tests and goes to type 1.
            const int kind = m % 10 == 0 ? 1 : (m % 17 == 0 ? 2 : 0);
            markers << QList<QVariant>{types[kind], 3, s, text(b), text(b + pt::seconds(40)), "", 1, 0, 0, m % 4,
                                       "2026-01-01 00:00:00", m % 2 ? "N2" : "REM", ""};
            ++markerCount;
        }
        // The night runs from 23:00 to 07:00 of the next day, so the last one ends on the day
        // after last.
        const pt::ptime onset = day + pt::hours(23), offset = day + pt::hours(31);
        markers << QList<QVariant>{types[3], 3, s, text(onset), text(offset), "", 1, 0, 0, 0, "2026-01-01 00:00:00", "", ""};
        markers << QList<QVariant>{types[4], 3, s, text(day + pt::hours(14)), text(day + pt::hours(14) + pt::minutes(20)),
                                   "", 1, 0, 0, 0, "2026-01-01 00:00:00", "", ""};
        markerCount += 2;
        sleeps << QList<QVariant>{s, text(onset), text(offset), 1200, 5400, 1800, 12000, 6000, d % 9 == 0 ? 4000 : 0};
    }
    DatabaseConn& conn = db.connection();
    // Row values are matched by position, so a changed column list needs the same change where the
    // rows are built above. The first batch that fails stops the chain, and error then belongs to
    // it.
    if (!conn.executeInsertBatch("vireonix_fileassociations",
                                 {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples",
                                  "channelLabels", "channelTypes", "referenceLabels", "cacheState", "calculationState",
                                  "calculationStateSleep"},
                                 files, error)
        || !conn.executeInsertBatch("vireonix_markers",
                                    {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment",
                                     "visible", "deleted", "isFromFile", "rating", "creationtimeStamp",
                                     "sleepStageAlgorithm", "sleepStageUser"},
                                    markers, error)
        || !conn.executeInsertBatch("vireonix_nocturnalSleeps",
                                    {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3",
                                     "missingData0to6"},
                                    sleeps, error)) {
        std::printf("writing the patient failed: %s\n", qPrintable(error));
        return 1;
    }

    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    watchers.connectAll(db.args());
    // The patient is selected only after the patients watcher has its files. All rows were written
    // before the watchers connected.
    if (!waitUntil([&] { return watchers.base.patients()->hasPatientFiles(p); }, 120000))
        return 1;
    emit watchers.base.sessions()->sig_setPatientID(p);
    // The marker count must match exactly: 55 a day over 180 days is 9900, so one marker too many
    // would time out just as a missing one does. For the sleeps, a list that is not empty is
    // enough.
    if (!waitUntil([&] { return int(watchers.markers()->getMarkers().size()) == markerCount; }, 120000)
        || !waitUntil([&] { return !watchers.base.sleeps()->getNocturnalSleeps(pt::ptime(pt::not_a_date_time),
                                                                                pt::ptime(pt::not_a_date_time), false).empty(); },
                      60000)) {
        std::printf("the watchers did not load the patient\n");
        return 1;
    }
    ReportDatabaseQueryHandler handler;
    handler.setConnectionArgs(db.args(), QStringLiteral("ReportPatient"));
    if (!handler.init())
        return 1;
    SeizureDataManager model(watchers.markers(), watchers.base.sleeps(), &handler);
    QElapsedTimer load;
    load.start();
    if (!model.updateStatisticsData(p, true))
        return 1;
    const double loadMs = double(load.nsecsElapsed()) / 1e6;
    std::printf("six-month patient: %zu files, %zu markers, %d nights; load %.1f ms\n", model.files().size(),
                model.markers().size(), int(sleeps.size()), loadMs);

    // Two adjoining periods of 90 days without a shared day: 2024-01-01 to 2024-03-30 and
    // 2024-03-31 to 2024-06-28.
    const QDate refFirst = first, refLast = first.addDays(89), curFirst = first.addDays(90), curLast = last;
    const auto from = SeizureDataManager::toPtime(first, "00:00:00"), to = SeizureDataManager::toPtime(last, "23:59:59");

    // One plain pass: files clipped to the span, counted seizures per day with the duplicate rule.
    std::vector<int> plainPerDay;
    long plainUsage = 0;
    const double plainMs = msOf(repeats, [&] {
        // Reset inside the timed work; otherwise repeats would add up and the counts could not
        // match.
        plainPerDay.assign(180, 0);
        std::vector<std::pair<pt::ptime, pt::ptime>> counted;
        for (const s_reportMarker& m : model.markers()) {
            // User markers count whatever their rating, the type 0 markers only with rating 2,
            // patient-reported events not at all. Of a generated day that leaves 6 plus 9, so 15
            // seizures.
            const bool seizure = m.markerType == "User seizure marker" || (m.markerType == "Seizure-Vireonix" && m.rating == 2);
            if (!seizure || m.beginTime < from || m.beginTime > to)
                continue;
            // hours() is the whole duration in hours, cut to full hours: a begin on 2024-01-03 at
            // 05:00 gives 53 / 24 = 2. The range test above keeps the index within 0 to 179.
            const int day = int((m.beginTime - from).hours() / 24);
            plainPerDay[size_t(day)] += 1;
        }
        plainUsage = 0;
        // End of the time already counted, unset until the first file counts. Clipping each begin
        // to it counts overlaps once: file 2 ends at 06:40 and file 3 runs from 06:30 to 08:30, so
        // file 3 adds 6600 s instead of 7200. This holds only while the files come ordered by
        // start time.
        pt::ptime reach(pt::not_a_date_time);
        for (const s_fileInfo& f : model.files()) {
            pt::ptime b = std::max(f.startTime, from), e = std::min(SeizureDataManager::getFileEndTime(f), to);
            if (!reach.is_special() && b < reach)
                b = reach;
            // Drops files outside the span or wholly inside counted time, so reach only ever moves
            // forward.
            if (b < e) {
                plainUsage += (e - b).total_seconds();
                reach = e;
            }
        }
    });

    std::vector<int> perDay;
    long usage = 0;
    const double statsMs = msOf(repeats, [&] {
        // Only this figure over the whole span is compared with the plain pass; the results per
        // period are thrown away and computed for their time alone. Within a period, calcUsage and
        // countSeizures come first because the derived figures take u and n.
        usage = model.calcUsage(from, to).total_seconds();
        for (const auto& [a, b] : {std::pair{refFirst, refLast}, std::pair{curFirst, curLast}}) {
            const auto f = SeizureDataManager::toPtime(a, "00:00:00"), t = SeizureDataManager::toPtime(b, "23:59:59");
            const auto u = model.calcUsage(f, t);
            model.calcUsageHoursPerDay(f, t, u);
            model.calcUsagePercent(f, t, u);
            model.calcDayUsagePercent(a, b);
            model.calcNightUsagePercent(a, b);
            const int n = model.countSeizures(f, t, 60);
            model.calcSeizuresPerDay(a, b, n);
            model.calcSeizuresPerRecordedDay(a, b, n);
            model.countDiaryEntries(f, t);
        }
    });
    const double profilesMs = msOf(repeats, [&] {
        QList<int> byTime, byWeekday;
        QList<double> usageByTime, usageByWeek;
        for (const auto& [a, b] : {std::pair{refFirst, refLast}, std::pair{curFirst, curLast}}) {
            model.calcSeizures(true, a, b, byTime, byWeekday);
            model.calcSeizures(false, a, b, byTime, byWeekday);
            model.calcUsagePeriodCurrent(true, a, b, usageByTime, usageByWeek);
            model.calcUsagePeriodCurrent(false, a, b, usageByTime, usageByWeek);
        }
    });
    const double slotsMs = msOf(repeats, [&] {
        DaySlotMap recording, sleep, weekend;
        // The order is fixed: the sleep slots take the recording map and the weekend slots take
        // the sleep map. At 900 s a full day has 96 slots.
        model.calcRecordingSlots(first, last, 900, recording);
        model.calcSleepSlots(first, last, 900, recording, sleep);
        SeizureDataManager::calcWeekendSlots(first, last, 900, sleep, weekend);
    });
    // Passes 0 where the page calls pass 60, since the plain pass it is compared with applies no
    // interval between markers.
    const double dailyMs = msOf(repeats, [&] { perDay = model.getSeizuresPerDay(first, last, 0); });
    const double sleepMs = msOf(repeats, [&] { model.updateSleepData(refFirst, refLast, curFirst, curLast); });

    // The data page: a full refresh (the model already loaded, as after the first refresh of a
    // patient) and each export, beside the model calls of that refresh alone.
    initMainWindowResources();
    // Declared after the watchers and the handler, so the window and the page inside it are
    // destroyed before the objects the page was given pointers to.
    QMainWindow window;
    Ui::VireonixWindow ui;
    ui.setupUi(&window);
    window.resize(1600, 1200);
    window.show();
    ReportDataWidget* page = ui.reportDataWidget;
    if (!page->init(watchers.markers(), watchers.base.sleeps(), &handler))
        return 1;
    // This forced first refresh and its events stay outside the timing, so loading and first
    // painting are not charged to the repeats below.
    page->slot_refreshView(p, 1, refFirst, refLast, curFirst, curLast, true);
    QApplication::processEvents();
    const double pageMs = msOf(repeats, [&] {
        page->slot_refreshView(p, 1, refFirst, refLast, curFirst, curLast, false);
        // Layout and paint events are posted, not run at once; handling them inside the timed work
        // makes them part of the refresh time.
        QApplication::processEvents();
    });
    SeizureDataManager& pageModel = *page->dataModel();
    // Runs on the page's own model, not on the one timed above. The list is kept by hand: when the
    // page's refresh gains or loses a model call, change it here too, or the difference between
    // pageMs and callsMs stops showing the cost of the widgets.
    const double callsMs = msOf(repeats, [&] {
        pageModel.updateStatisticsData(p, false);
        pageModel.hasUnratedSeizures(refFirst, refLast, curFirst, curLast);
        QList<int> a, b;
        QList<double> c, d;
        for (const auto& [x, y] : {std::pair{refFirst, refLast}, std::pair{curFirst, curLast}}) {
            pageModel.calcUsagePeriodCurrent(true, x, y, c, d);
            pageModel.calcUsagePeriodCurrent(false, x, y, c, d);
            pageModel.calcSeizures(true, x, y, a, b);
            pageModel.calcSeizures(false, x, y, a, b);
        }
        DaySlotMap recording, sleep, weekend;
        pageModel.calcRecordingSlots(refFirst, curLast, 900, recording);
        pageModel.calcSleepSlots(refFirst, curLast, 900, recording, sleep);
        SeizureDataManager::calcWeekendSlots(refFirst, curLast, 900, sleep, weekend);
        std::vector<s_reportMarker> markers;
        pageModel.getSeizuresAndDiaryEntries(SeizureDataManager::toPtime(refFirst, "00:00:00"),
                                             SeizureDataManager::toPtime(curLast, "23:59:59"), 60, markers);
        pageModel.getSeizuresPerDay(refFirst, curLast, 60);
        double o, f;
        pageModel.calcMeanNocturnalSleepTimes(refFirst, refLast, o, f);
        pageModel.calcMeanNocturnalSleepTimes(curFirst, curLast, o, f);
        std::map<QString, int> n1, n2;
        pageModel.calculateNocturnalSeizures(refFirst, refLast, 60, n1);
        pageModel.calculateNocturnalSeizures(curFirst, curLast, 60, n2);
        pageModel.updateSleepData(refFirst, refLast, curFirst, curLast);
        // This t0 is the end of the reference period and hides the outer t0, the start of the
        // generated data.
        const auto f0 = SeizureDataManager::toPtime(refFirst, "00:00:00"), t0 = SeizureDataManager::toPtime(refLast, "23:59:59");
        pageModel.calcUsage(f0, t0);
        pageModel.countSeizures(f0, t0, 60);
        pageModel.countDiaryEntries(f0, t0);
        std::vector<s_ReportEEGImageSeries> series;
        pageModel.getEEGImageSeries(refFirst, refLast, series);
        pageModel.getEEGImageSeries(curFirst, curLast, series);
    });
    QTemporaryDir svgFolder;
    // The exports are called on the section widgets directly, not through the page, and draw what
    // the last refresh left in the charts.
    const double dailyExportMs = msOf(repeats, [&] {
        ui.seizurePeridiocityPlotsWidget->exportDailyPlotToSvg(svgFolder.filePath("DailyPeriodicity.svg"), 0, 400);
    });
    const double weeklyExportMs = msOf(repeats, [&] {
        ui.seizurePeridiocityPlotsWidget->exportWeeklyPlotToSvg(svgFolder.filePath("WeeklyPeriodicity.svg"), 0, 400);
    });
    const double overTimeExportMs = msOf(repeats, [&] {
        ui.seizuresOverTimeWidget->exportToSvg(svgFolder.filePath("SeizuresOverTime.svg"), 1600, 700);
    });
    const double nocturnalExportMs = msOf(repeats, [&] {
        ui.nocturnalSleepWidget->exportPlotToSvg(svgFolder.filePath("NocturnalSleep.svg"), 900);
    });
    const double sleepExportMs = msOf(repeats, [&] {
        ui.sleepStageWidget->exportPlotToSvg(svgFolder.filePath("SleepStageDistribution.svg"), 900);
    });

    // Equality is exact: the same number of days with the same count on each, and usage equal to
    // the second.
    const bool countsEqual = perDay == plainPerDay && usage == plainUsage;
    std::printf("plain pass (per-day seizures, recorded seconds)   %9.2f ms\n", plainMs);
    std::printf("statistics figures of both periods                %9.2f ms\n", statsMs);
    std::printf("periodicity profiles (seizures, usage; 2 periods) %9.2f ms\n", profilesMs);
    std::printf("slot maps (recording, sleep, weekend; 900 s)      %9.2f ms\n", slotsMs);
    std::printf("daily seizure counts                              %9.2f ms\n", dailyMs);
    std::printf("sleep vectors of both periods                     %9.2f ms\n", sleepMs);
    std::printf("data page: full refresh                           %9.2f ms\n", pageMs);
    std::printf("data page: its data-model calls alone             %9.2f ms\n", callsMs);
    std::printf("export DailyPeriodicity.svg                       %9.2f ms\n", dailyExportMs);
    std::printf("export WeeklyPeriodicity.svg                      %9.2f ms\n", weeklyExportMs);
    std::printf("export SeizuresOverTime.svg                       %9.2f ms\n", overTimeExportMs);
    std::printf("export NocturnalSleep.svg                         %9.2f ms\n", nocturnalExportMs);
    std::printf("export SleepStageDistribution.svg                 %9.2f ms\n", sleepExportMs);
    // Both usage totals are printed, so a NO beside equal totals means the per-day counts differ.
    std::printf("counts equal to the plain pass: %s (usage %ld s, plain %ld s)\n", countsEqual ? "yes" : "NO", usage,
                plainUsage);
    // Exit code 2 means the counts differ, 1 that the setup failed; the timings never change the
    // result.
    return countsEqual ? 0 : 2;
}
