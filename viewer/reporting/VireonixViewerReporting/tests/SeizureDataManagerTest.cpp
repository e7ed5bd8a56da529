// The report data model over the viewer's real watchers: loading, usage, counting, trends,
// sleep figures, profiles and slot maps; and its rules that need no database.

#include "ReportingTestSupport.h"

#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

const QDate D(int month, int day)
{
    return QDate(2024, month, day);
}

// ---- rules without a database ----

TEST(SeizureDataManagerRules, MediansPercentilesTrendsAndPercentages)
{
    // The values are sorted first, and an even count takes the mean of the middle two with halves
    // rounded up: 10 and 21 give 15.5, so 16. An empty list gives 0.
    struct
    {
        std::vector<int> values;
        int median;
    } medians[] = {{{10, 20}, 15}, {{21, 10}, 16}, {{7}, 7}, {{}, 0}, {{3, 1, 2}, 2}};
    for (const auto& c : medians)
        EXPECT_EQ(SeizureDataManager::getMedian(c.values), c.median);
    // The values 0 to 10 are shuffled, so the function has to sort them itself. The 5 percent
    // point lies between 0 and 1 and yields 1; the 95 percent point lies between 9 and 10 and
    // yields 10.
    std::vector<int> eleven = {10, 0, 9, 1, 8, 2, 7, 3, 6, 4, 5};
    EXPECT_EQ(SeizureDataManager::getPercentile(eleven, 0.05f), 1);
    EXPECT_EQ(SeizureDataManager::getPercentile(eleven, 0.95f), 10);
    EXPECT_EQ(SeizureDataManager::getPercentile({}, 0.5f), 0);

    EXPECT_EQ(SeizureDataManager::getTrend(3.0, 3.0), 0);
    // The code is 2 when the second value is larger, 1 when it is smaller, and 0 when they are
    // equal or one is not a number.
    EXPECT_EQ(SeizureDataManager::getTrend(2.0, 3.0), 2);
    EXPECT_EQ(SeizureDataManager::getTrend(3.0, 2.0), 1);
    EXPECT_EQ(SeizureDataManager::getTrend(std::nan(""), 2.0), 0);
    for (int code : {0, 1, 2}) {
        const QPixmap arrow = SeizureDataManager::getTrendPixmap(code);
        EXPECT_EQ(arrow.size(), QSize(14, 14)) << code;
    }
    // A code outside 0 to 2 gives a null pixmap, not an error.
    EXPECT_TRUE(SeizureDataManager::getTrendPixmap(3).isNull());
    EXPECT_NE(SeizureDataManager::getTrendPixmap(2).toImage(), SeizureDataManager::getTrendPixmap(1).toImage());

    // The leftover 9.0 shows that the output list is replaced and not appended to. A sum of zero
    // yields zeros and no division by zero.
    QList<double> percent{9.0};
    SeizureDataManager::calcPercentages({0, 0, 0}, percent);
    EXPECT_EQ(percent, (QList<double>{0, 0, 0}));
    SeizureDataManager::calcPercentages({1, 3}, percent);
    EXPECT_EQ(percent, (QList<double>{25, 75}));
}

TEST(SeizureDataManagerRules, WeekdaysWeekendsAndNights)
{
    // 2024-03-06 is a Wednesday.
    EXPECT_EQ(SeizureDataManager::getDayOfWeek(at("2024-03-06 12:00:00")), 3);
    // Weekdays count from Monday as 1 to Sunday as 7, which leaves 0 free for an invalid time.
    EXPECT_EQ(SeizureDataManager::getDayOfWeek(at("2024-03-10 12:00:00")), 7);
    // The second argument is one of the 90 slots of a week, 6720 s each and starting on Monday.
    // Slot 26 starts 174720 s into the week, Wednesday 00:32. The result is the number of days
    // forward, 0 to 6.
    EXPECT_EQ(SeizureDataManager::getDaysToWeekday(3, 0), 5) << "Monday after a Wednesday";
    EXPECT_EQ(SeizureDataManager::getDaysToWeekday(3, 26), 0) << "the Wednesday itself";
    EXPECT_EQ(SeizureDataManager::getDaysToWeekday(3, 89), 4) << "Sunday";
    // 8 March 2024 is a Friday; both end dates are part of the result.
    EXPECT_EQ(SeizureDataManager::getWeekendDays(D(3, 8), D(3, 11)), (std::vector<bool>{false, true, true, false}));

    LogCapture log;
    EXPECT_EQ(SeizureDataManager::getDayOfWeek(pt::ptime(pt::not_a_date_time)), 0);
    EXPECT_TRUE(log.contains("SeizureDataManager::getDayOfWeek() - Exception occured: ", QtCriticalMsg));
    // Unlike getDayOfWeek(), toPtime() lets the exception out, so its callers have to catch it.
    EXPECT_THROW(SeizureDataManager::toPtime(QDate(), "00:00:00"), std::exception);

    // The nights are out of order on purpose. Sorted, the first two are two hours apart (03:00 to
    // 05:00) and become one night; the third starts more than 16 hours later and stays separate.
    std::vector<s_reportMarker> nights = {{at("2024-03-02 05:00:00"), at("2024-03-02 07:00:00"), 0, "Sleep-nocturnal"},
                                          {at("2024-03-01 23:00:00"), at("2024-03-02 03:00:00"), 0, "Sleep-nocturnal"},
                                          {at("2024-03-02 23:30:00"), at("2024-03-03 06:00:00"), 0, "Sleep-nocturnal"}};
    SeizureDataManager::mergeNocturnalSleeps(nights);
    ASSERT_EQ(nights.size(), 2u);
    EXPECT_EQ(nights[0].beginTime, at("2024-03-01 23:00:00"));
    EXPECT_EQ(nights[0].endTime, at("2024-03-02 07:00:00"));
    EXPECT_EQ(nights[1].beginTime, at("2024-03-02 23:30:00"));
}

TEST(SeizureDataManagerRules, MissingWatchersAreLoggedAndRefused)
{
    SeizureDataManager model(nullptr, nullptr, nullptr);
    LogCapture log;
    EXPECT_FALSE(model.updateStatisticsData(1, false));
    EXPECT_TRUE(log.contains("SeizureDataManager::updateStatisticsData() - dbPatientsWatcher or dbMarkersWatcher is NULL.",
                             QtCriticalMsg));
    // A refused update leaves no patient cached.
    EXPECT_EQ(model.cachedPatient(), -1);
    EXPECT_FALSE(model.updateSleepData(D(3, 1), D(3, 2), D(3, 3), D(3, 4)));
    EXPECT_TRUE(log.contains("SeizureDataManager::updateSleepVectors - dbNocturnalSleepsWatcher is NULL.", QtCriticalMsg));
    std::map<QString, int> counts;
    EXPECT_FALSE(model.calculateNocturnalSeizures(D(3, 1), D(3, 2), 60, counts));
    EXPECT_TRUE(log.contains("SeizureDataManager::calculateNocturnalSeizures() - ", QtCriticalMsg));
    QList<int> a, b;
    // The invalid date raises an exception inside, which the method logs and turns into false.
    EXPECT_FALSE(model.calcSeizures(true, QDate(), D(3, 2), a, b));
    EXPECT_TRUE(log.contains("SeizureDataManager::calcSeizures() - Exception occured: ", QtCriticalMsg));
    QList<double> c, d;
    EXPECT_FALSE(model.calcUsagePeriodReference(false, QDate(), D(3, 2), c, d));
    EXPECT_TRUE(log.contains("SeizureDataManager::calcUsagePeriodReference() - Exception occured: ", QtCriticalMsg));
    // Without files: usage 0, rates 0.
    EXPECT_EQ(model.calcUsage(at("2024-03-01 00:00:00"), at("2024-03-01 23:59:59")), pt::seconds(0));
    EXPECT_EQ(model.calcSeizuresPerRecordedDay(D(3, 1), D(3, 1), 4), 0.0);
    // A day runs from 00:00:00 to 23:59:59, which is 86399 s, so rates per day are scaled by 86400
    // / 86399 and come out slightly above the plain count.
    EXPECT_EQ(model.calcSeizuresPerDay(D(3, 1), D(3, 1), 4), 4.0 * 86400 / 86399);
}

// ---- over the real watchers ----

class SeizureDataManagerTest : public ReportingDatabaseTest
{
protected:
    void SetUp() override
    {
        ReportingDatabaseTest::SetUp();
        // Returning from the base SetUp() does not end this one, so a skipped or failed backend
        // has to be checked for here before the settings are written.
        if (IsSkipped() || HasFailure())
            return;
        auto settings = openCommonSettings();
        settings->setValue("PlotConfig/SingleSeizureInterval", "60");
        // The settings must be on disk before the model reads them through its own settings
        // object.
        settings->sync();
        ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), kAllMarkersVisibleSettings));
    }
    // Watchers come first, as the model reads from them. The update without force still loads,
    // because a new model has no patient cached. The returned model is a local of the test and so
    // goes before TearDown() drops the watchers and handler it points to.
    std::unique_ptr<SeizureDataManager> load(int patientID, size_t markers)
    {
        DBMarkersWatcher* w = startWatchers(patientID, markers);
        auto model = std::make_unique<SeizureDataManager>(w, watchers->base.sleeps(), &openHandler());
        EXPECT_TRUE(model->updateStatisticsData(patientID, false));
        return model;
    }
};

// Usage counts each recorded second once. Files from 10:00 to 11:00 and 10:30 to 11:30 give 5400
// s. In the case with short files, the first runs from 22:00 to 02:00 and gives 7200 s inside the
// day; the three short ones that start later but end earlier must not hide it. With the hour from
// 10:00 that makes 10800 s.
TEST_P(SeizureDataManagerTest, UsageIsTheRecordedUnionInsideTheWindow)
{
    // One patient per case; only its files matter.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, int>> files; // start, seconds at 1 Hz
        int usage;                                       // seconds inside 2024-03-04
    } cases[] = {
        {"whole day", {{"2024-03-04 00:00:00", 86400}}, 86399},
        {"overlapping", {{"2024-03-04 10:00:00", 3600}, {"2024-03-04 10:30:00", 3600}}, 5400},
        {"touching", {{"2024-03-04 10:00:00", 3600}, {"2024-03-04 11:00:00", 3600}}, 7200},
        {"three short files between",
         {{"2024-03-03 22:00:00", 14400},
          {"2024-03-03 23:00:00", 60},
          {"2024-03-03 23:10:00", 60},
          {"2024-03-03 23:20:00", 60},
          {"2024-03-04 10:00:00", 3600}},
         10800},
        {"data and calculation errors left out",
         {{"2024-03-04 10:00:00", 3600}},
         3600},
    };
    std::vector<int> patients;
    int n = 0;
    for (const Case& c : cases) {
        const int p = db.addPatient(QString("U%1").arg(n++), "2026-01-01 00:00:00");
        for (const auto& [start, seconds] : c.files)
            db.addFile(p, folder.filePath(QString("u/%1/%2.edf").arg(p).arg(start)), start, "1/1", seconds);
        patients.push_back(p);
    }
    // These two files belong to the last case and would raise its 3600 s to 10800 s if their last
    // argument, 3 or 4, did not exclude them.
    db.addFile(patients.back(), folder.filePath("u/e3.edf"), "2024-03-04 12:00:00", "1/1", 3600, 2, 3);
    db.addFile(patients.back(), folder.filePath("u/e4.edf"), "2024-03-04 14:00:00", "1/1", 3600, 2, 4);
    // load() waits for a processed end time, so the patient it selects gets a session.
    db.addSession(patients[0], "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-09 00:00:00");
    auto model = load(patients[0], 0);
    for (size_t i = 0; i < patients.size(); ++i) {
        // The files of the other patients arrive in the background, and a forced update before
        // that would see none.
        ASSERT_TRUE(waitUntil([&] { return watchers->base.patients()->hasPatientFiles(patients[i]); }));
        ASSERT_TRUE(model->updateStatisticsData(patients[i], true));
        const pt::ptime from = at("2024-03-04 00:00:00"), to = at("2024-03-04 23:59:59");
        EXPECT_EQ(model->calcUsage(from, to).total_seconds(), cases[i].usage) << cases[i].name;
    }
    // The loop left the last patient in the model, so the first one is loaded again for the rates
    // below.
    ASSERT_TRUE(model->updateStatisticsData(patients[0], true));
    const pt::ptime from = at("2024-03-04 00:00:00"), to = at("2024-03-04 23:59:59");
    const auto usage = model->calcUsage(from, to);
    // The hours are scaled to the window's own length: 86399 s recorded of 86399 s is exactly 24
    // hours.
    EXPECT_DOUBLE_EQ(model->calcUsageHoursPerDay(from, to, usage), 24.0);
    EXPECT_DOUBLE_EQ(model->calcUsagePercent(from, to, usage), 100.0);
    EXPECT_DOUBLE_EQ(model->calcDayUsagePercent(D(3, 4), D(3, 4)), 100.0);
    EXPECT_DOUBLE_EQ(model->calcNightUsagePercent(D(3, 4), D(3, 4)), 100.0);
    EXPECT_DOUBLE_EQ(model->calcSeizuresPerRecordedDay(D(3, 4), D(3, 4), 2), 2.0 * 86400 / 86399);
}

// Ratings decide what counts: 1 is Rejected, 2 counts as a seizure, 3 is Uncertain and 0 is
// unrated. The recording covers just the first two hours of 4 March, yet the markers outside it
// are still loaded.
TEST_P(SeizureDataManagerTest, CountsSeizuresDiaryEntriesAndUnratedOnes)
{
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    db.addFile(p, folder.filePath("a.edf"), "2024-03-04 00:00:00", "1/1", 7200);
    const int s = db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-08 12:00:00", "2024-03-08 12:00:00");
    marker("Seizure-rhythmic", s, "2024-03-04 01:00:00", "2024-03-04 01:01:00", 2);
    marker("User seizure marker", s, "2024-03-04 01:00:10", "2024-03-04 01:01:10", 1); // same seizure, Rejected
    marker("Seizure-Vireonix", s, "2024-03-04 05:00:00", "2024-03-04 05:01:00", 3);    // Uncertain
    marker("Patient-reported event (App)", s, "2024-03-04 08:00:00", "2024-03-04 08:01:00", 1);
    marker("Patient-reported event (App)", s, "2024-03-03 23:50:00", "2024-03-04 00:10:00", 0);
    marker("User seizure marker", s, "2024-03-03 23:59:00", "2024-03-04 00:00:30", 0);
    marker("Sleep-nocturnal", s, "2024-03-08 10:00:00", "2024-03-08 13:00:00", 0); // past the processed end
    const int unrated = marker("Seizure-Vireonix", s, "2024-03-02 06:00:00", "2024-03-02 06:01:00", 0);

    auto model = load(p, 8);
    const pt::ptime from = at("2024-03-04 00:00:00"), to = at("2024-03-04 23:59:59");
    // The markers at 01:00:00 and 01:00:10 are closer than 60 s and make one seizure. The
    // Uncertain one at 05:00 does not count.
    EXPECT_EQ(model->countSeizures(from, to, 60), 1);
    // With an interval of 5 s the 10 s between the two are enough to split them. The user's own
    // marker counts in spite of its rating.
    EXPECT_EQ(model->countSeizures(from, to, 5), 2);
    // The begin time decides the day: the marker from 23:59:00 to 00:00:30 belongs to 3 March.
    EXPECT_EQ(model->countSeizures(at("2024-03-03 00:00:00"), at("2024-03-03 23:59:59"), 60), 1);
    // Diary entries also go by begin time, so the one from 23:50 is left out; the one at 08:00
    // counts although its rating is 1.
    EXPECT_EQ(model->countDiaryEntries(from, to), 1);
    EXPECT_EQ(model->markers().size(), 7u) << "the sleep past the processed end is left out";
    // The unrated marker of 2 March lies in the first of the two periods.
    EXPECT_TRUE(model->hasUnratedSeizures(D(3, 1), D(3, 2), D(3, 3), D(3, 4)));
    // These days hold an unrated user marker, an unrated diary entry and an Uncertain seizure, and
    // none of them asks for a rating.
    EXPECT_FALSE(model->hasUnratedSeizures(D(3, 3), D(3, 3), D(3, 4), D(3, 5)));
    EXPECT_DOUBLE_EQ(model->calcSeizuresPerDay(D(3, 4), D(3, 4), 1), 86400.0 / 86399);
    // Two recorded hours are a twelfth of a day, so one seizure becomes 12 per recorded day.
    EXPECT_DOUBLE_EQ(model->calcSeizuresPerRecordedDay(D(3, 4), D(3, 4), 1), 86400.0 / 7200);

    // Without force nothing is read again; with force the new marker counts.
    marker("User seizure marker", s, "2024-03-04 01:30:00", "2024-03-04 01:31:00", 0);
    db.exec("DELETE FROM vireonix_markers WHERE markerid = ?", {unrated});
    // The session's result time moves on after both row changes, so a watcher that reloads because
    // of it finds them complete.
    db.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?",
            {"2024-03-08 12:00:01", s});
    // The model copies from the watcher, so a forced update before the new marker has arrived
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] {
        const MarkerVector all = watchers->markers()->getMarkers();
        return std::any_of(all.begin(), all.end(),
                           [](const s_MarkerResult& m) { return m.beginTimePoint == at("2024-03-04 01:30:00"); });
    }));
    ASSERT_TRUE(model->updateStatisticsData(p, false));
    // The watcher already has the new marker, but the model keeps its cached data for the same
    // patient.
    EXPECT_EQ(model->countSeizures(from, to, 60), 1);
    ASSERT_TRUE(model->updateStatisticsData(p, true));
    // The marker at 01:30 is half an hour after the first and counts as a second seizure.
    EXPECT_EQ(model->countSeizures(from, to, 60), 2);
    EXPECT_FALSE(model->hasUnratedSeizures(D(3, 1), D(3, 2), D(3, 3), D(3, 4)));
}

TEST_P(SeizureDataManagerTest, SleepFiguresNapsNocturnalSeizuresAndMeanTimes)
{
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    db.addFile(p, folder.filePath("a.edf"), "2024-03-03 20:00:00", "1/1", 4 * 86400);
    const int s = db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-09 12:00:00", "2024-03-09 12:00:00");
    // With 3599 s of missing data this row is just inside the limit; the next one, with 3600 s, is
    // out. If that one counted, the Wake median would be 301 and not 600.
    sleepRow(s, "2024-03-06 01:30:00", "2024-03-06 04:00:00", 600, 1800, 600, 4200, 1800, 3599);
    sleepRow(s, "2024-03-07 00:00:00", "2024-03-07 06:00:00", 1, 2, 3, 4, 5, 3600); // too much missing data
    sleepRow(s, "2024-03-05 23:00:00", "2024-03-06 00:30:00", 0, 0, 0, 0, 0, 0);    // onset before the period
    // The begins are 0, 40, 60 and 61 s after 02:00 and each marker lasts 30 minutes. Distance is
    // measured between begins from the seizure's first marker: 40 and 60 still belong to it, while
    // 61 starts a new one although the markers overlap.
    for (const char* t : {"2024-03-06 02:00:00", "2024-03-06 02:00:40", "2024-03-06 02:01:00", "2024-03-06 02:01:01"})
        marker("Seizure-Vireonix", s, t, QString(t).replace("02:0", "02:3"), 2, "N2");
    marker("Seizure-Vireonix", s, "2024-03-06 03:00:00", "2024-03-06 03:00:10", 0, "N3");
    marker("Seizure-Vireonix", s, "2024-03-06 03:00:30", "2024-03-06 03:00:40", 2, "N3");
    marker("Seizure-Vireonix", s, "2024-03-06 03:30:00", "2024-03-06 03:30:10", 2, "Wake");
    marker("Sleep-nocturnal", s, "2024-03-03 23:00:00", "2024-03-04 03:00:00", 0);
    marker("Sleep-nocturnal", s, "2024-03-04 05:00:00", "2024-03-04 07:00:00", 0);
    marker("Sleep-daytime", s, "2024-03-04 14:00:00", "2024-03-04 14:20:00", 1);
    marker("Sleep-daytime", s, "2024-03-04 16:00:00", "2024-03-04 16:30:00", 0);
    marker("Sleep-daytime", s, "2024-03-03 23:50:00", "2024-03-04 00:20:00", 0);

    auto model = load(p, 12);
    // load() waits for the markers only; the sleep rows come through another watcher and may
    // arrive later.
    ASSERT_TRUE(waitUntil([&] { return !watchers->base.sleeps()->getNocturnalSleeps(at("2024-03-01 00:00:00"),
                                                                                     at("2024-03-09 00:00:00"), false)
                                                 .empty(); }));
    // The reference period comes first, then the current one. In the getters below, true asks for
    // the current period.
    ASSERT_TRUE(model->updateSleepData(D(3, 3), D(3, 4), D(3, 6), D(3, 7)));
    EXPECT_EQ(model->getSleepMedian(0, true), 9000);
    // Index 6 is the time asleep, all stages but Wake: 1800 + 600 + 4200 + 1800 = 8400.
    EXPECT_EQ(model->getSleepMedian(6, true), 8400);
    // The total at index 6 has a median but no percentiles, so this gives 0.
    EXPECT_EQ(model->getSleepPercentile(6, true, 0.5f), 0);
    EXPECT_EQ(model->getSleepMedian(1, true), 600);
    EXPECT_EQ(model->getSleepMedian(4, true), 4200);
    EXPECT_EQ(model->getSleepPercentile(5, true, 0.95f), 1800);
    // An index past the known figures gives 0.
    EXPECT_EQ(model->getSleepMedian(7, true), 0);
    EXPECT_EQ(model->getSleepMedian(0, false), 0) << "no sleep rows in the reference period";
    EXPECT_EQ(model->getNumberOfDaysWithNaps(false), 2);
    EXPECT_EQ(model->getMedianNapDuration(false), 2400) << "naps of 1800 (03-03) and 3000 (03-04)";
    EXPECT_EQ(model->getNumberOfDaysWithNaps(true), 0);

    std::map<QString, int> counts;
    ASSERT_TRUE(model->calculateNocturnalSeizures(D(3, 6), D(3, 6), 60, counts));
    // N2 counts the groups at 02:00:00 and 02:01:01. Stage N3 is absent: the marker at 03:00:30
    // falls into the group opened by the unrated one at 03:00:00. "Total" includes the seizure in
    // "Wake", "Sleep" does not.
    EXPECT_EQ(counts, (std::map<QString, int>{{"N2", 2}, {"Wake", 1}, {"Total", 3}, {"Sleep", 2}}));

    double onset = 0, offset = 0;
    model->calcMeanNocturnalSleepTimes(D(3, 3), D(3, 4), onset, offset);
    // Times are seconds after midnight. The sleeps 23:00 to 03:00 and 05:00 to 07:00 are merged
    // first, so the onset is 23:00 (82800) and the offset 07:00 (25200); unmerged, 05:00 would
    // enter the mean onset.
    EXPECT_DOUBLE_EQ(onset, 82800);
    EXPECT_DOUBLE_EQ(offset, 25200);
    model->calcMeanNocturnalSleepTimes(D(3, 8), D(3, 8), onset, offset);
    // Without a night in the period there is no mean, and callers have to test for NaN before they
    // show it.
    EXPECT_TRUE(std::isnan(onset) && std::isnan(offset));
}

TEST_P(SeizureDataManagerTest, ProfilesAndSlotMaps)
{
    const int p = db.addPatient("A", "2024-01-01 00:00:00");
    // The file covers 10:07:30 to 10:22:30, off the borders of both the 8-minute bins and the
    // 15-minute slots used below.
    db.addFile(p, folder.filePath("a.edf"), "2024-03-04 10:07:30", "1/1", 900);
    // This file crosses midnight, and it is added before the one that starts earlier, so the order
    // of insertion can't be relied on.
    db.addFile(p, folder.filePath("b.edf"), "2024-03-05 23:30:00", "1/1", 3600);
    db.addFile(p, folder.filePath("c.edf"), "2024-03-04 00:00:00", "1/1", 7200);
    db.addFile(p, folder.filePath("d.edf"), "2024-03-05 23:00:00", "1/1", 3600);
    db.addFile(p, folder.filePath("z.edf"), "2024-03-06 00:00:00", "0/1", 100); // no rate: ends at its start
    const int s = db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-09 12:00:00", "2024-03-09 12:00:00");
    marker("Seizure-Vireonix", s, "2024-03-04 03:00:00", "2024-03-04 03:00:20", 2); // on the border of bins 0 and 1
    marker("User seizure marker", s, "2024-03-06 12:30:00", "2024-03-06 12:30:20", 0);
    marker("Sleep-nocturnal", s, "2024-03-03 23:00:00", "2024-03-04 03:00:00", 0);
    marker("Sleep-daytime", s, "2024-03-04 10:00:00", "2024-03-04 10:30:00", 1); // Rejected: no sleep

    LogCapture log;
    auto model = load(p, 4);
    EXPECT_TRUE(log.contains("has a zero term; the file ends at its start.", QtWarningMsg));
    QList<int> byTime, byWeekday;
    ASSERT_TRUE(model->calcSeizures(true, D(3, 4), D(3, 10), byTime, byWeekday));
    // The day has eight bins of three hours. The seizure at exactly 03:00 counts in both bins it
    // touches, so two seizures add up to 3 here; the one at 12:30 is in bin 4.
    EXPECT_EQ(byTime, (QList<int>{1, 1, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(byWeekday.isEmpty());
    // The flag chooses which list is filled: true for the time of day, false for the weekday.
    ASSERT_TRUE(model->calcSeizures(false, D(3, 4), D(3, 10), byTime, byWeekday));
    EXPECT_EQ(byWeekday, (QList<int>{1, 0, 1, 0, 0, 0, 0})); // Monday 03-04, Wednesday 03-06

    QList<double> daily, weekly;
    ASSERT_TRUE(model->calcUsagePeriodCurrent(true, D(3, 4), D(3, 4), daily, weekly));
    ASSERT_EQ(daily.size(), 180);
    EXPECT_DOUBLE_EQ(daily[0], 100.0);
    // The day is cut into 180 bins of 480 s. Bin 15 starts at 02:00, just when the night file
    // ends.
    EXPECT_DOUBLE_EQ(daily[15], 0.0);
    EXPECT_DOUBLE_EQ(daily[75], 100.0 * 30 / 480) << "10:00-10:08 holds the file's first 30 s";
    EXPECT_DOUBLE_EQ(daily[76], 100.0);
    ASSERT_TRUE(model->calcUsagePeriodReference(false, D(3, 4), D(3, 6), daily, weekly));
    ASSERT_EQ(weekly.size(), 90);
    EXPECT_DOUBLE_EQ(weekly[0], 100.0 * 6720 / 6720) << "Monday 00:00-01:52";
    // The week has 90 bins of 6720 s. Bin 39 starts 262080 s after Monday midnight, Thursday
    // 00:48.
    EXPECT_DOUBLE_EQ(weekly[13 * 3], 0.0) << "Thursday is not in the period";

    DaySlotMap recording, sleep, weekend;
    model->calcRecordingSlots(D(3, 4), D(3, 6), 900, recording);
    ASSERT_EQ(recording.size(), 3u);
    std::vector<int> set0, set1, set2;
    for (int j = 0; j < 96; ++j) {
        if (recording[0][j])
            set0.push_back(j);
        if (recording[1][j])
            set1.push_back(j);
        if (recording[2][j])
            set2.push_back(j);
    }
    // Starts and ends are rounded to the nearest slot of 900 s, and the end is exclusive. 10:07:30
    // is 40.5 slots and becomes 41, 10:22:30 is 41.5 and becomes 42, so just slot 41 is set.
    EXPECT_EQ(set0, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 41}));
    EXPECT_EQ(set1, (std::vector<int>{92, 93, 94, 95}));
    // The half hour after midnight of the file from 23:30 lands on the next day; the file without
    // length sets nothing.
    EXPECT_EQ(set2, (std::vector<int>{0, 1}));

    model->calcSleepSlots(D(3, 4), D(3, 6), 900, recording, sleep);
    std::vector<int> asleep;
    for (int j = 0; j < 96; ++j)
        if (sleep[0][j])
            asleep.push_back(j);
    // Slot 41 is recorded and lies in the Rejected nap, so it would show up here if that nap
    // counted.
    EXPECT_EQ(asleep, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "only the recorded slots up to 03:00";
    SeizureDataManager::calcWeekendSlots(D(3, 4), D(3, 6), 900, sleep, weekend);
    EXPECT_EQ(weekend.size(), 3u);
    EXPECT_EQ(std::count(weekend[0].begin(), weekend[0].end(), true), 0) << "Monday";

    // A slot rounded past the span's last day is dropped, not written after the map.
    DaySlotMap coarse;
    // 23:00 is 82800 s or 11.8 slots of 7000 s and rounds to 12, but the day holds only slots 0 to
    // 11.
    model->calcRecordingSlots(D(3, 5), D(3, 5), 7000, coarse);
    ASSERT_EQ(coarse.size(), 1u);
    EXPECT_EQ(std::count(coarse[0].begin(), coarse[0].end(), true), 0);

    EXPECT_EQ(model->getSeizuresPerDay(D(3, 4), D(3, 6), 60), (std::vector<int>{1, 0, 1}));
    std::vector<s_reportMarker> both;
    model->getSeizuresAndDiaryEntries(at("2024-03-04 00:00:00"), at("2024-03-06 23:59:59"), 60, both);
    // There are no diary entries here, so the two are the seizures.
    EXPECT_EQ(both.size(), 2u);
}

TEST_P(SeizureDataManagerTest, ExemplarImagesOfThePeriodByBeginTime)
{
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    db.addFile(p, folder.filePath("a.edf"), "2024-03-04 00:00:00", "1/1", 7200);
    const int s = db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-08 12:00:00", "2024-03-08 12:00:00");
    const int late = marker("Seizure-Vireonix", s, "2024-03-05 10:00:00", "2024-03-05 10:01:00", 2);
    // Images are chosen by overlap with the period, not by begin time as the seizure counts are:
    // this marker begins 30 s before the first day.
    const int early = marker("Seizure-Vireonix", s, "2024-03-04 23:59:30", "2024-03-05 00:00:30", 2);
    const int before = marker("Seizure-Vireonix", s, "2024-03-03 10:00:00", "2024-03-03 10:01:00", 2);
    // The late marker is stored first, so the order checked below has to come from sorting by
    // begin time.
    for (int m : {late, early, before})
        imageSeries(m, {{0, jpegOf(Qt::red)}});
    spectrogram(late, jpegOf(Qt::cyan));

    auto model = load(p, 3);
    std::vector<s_ReportEEGImageSeries> out;
    model->getEEGImageSeries(D(3, 5), D(3, 6), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].markerid, early) << "overlaps the period's first day";
    EXPECT_EQ(out[1].markerid, late);
    // Spectrograms are keyed by marker id; only the late marker was given one.
    EXPECT_EQ(model->getSpectrogramImages().count(late), 1u);
}

// Runs every database test once per backend. The backend's name becomes part of the test name, so
// it has to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, SeizureDataManagerTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(backendName(info.param)); });

} // namespace
