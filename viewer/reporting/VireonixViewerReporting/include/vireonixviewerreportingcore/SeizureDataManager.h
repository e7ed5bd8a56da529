/*
 * Caches one patient's markers, recording files and images and works out figures from them.
 * updateStatisticsData has to come first, as it fills the lists the queries read; callers then
 * pass their own dates to methods that are mostly const. The sleep medians and percentiles take a
 * `current` flag instead of dates and draw on two stored sets of vectors, so they answer for the
 * periods last given to updateSleepData. Helpers that need no cached data are static. Raw pointers
 * lead to the watchers and the SQL handler behind the data.
 */
#pragma once

// The report data model: for one patient a reduced copy of the markers, the usable recording
// files and the stored exemplar images, and every figure of the report's two periods (usage,
// seizures, diary entries, trends, sleep figures, periodicity profiles, per-day slot maps).
// GUI thread only; the watchers hand out copies under their own locks.

#include <vireonixviewerreportingcore/ReportDatabaseQueryHandler.h>

#include <dbwatcher/DBPatientsWatcher.h>

#include <QDate>
#include <QList>
#include <QPixmap>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Forward declarations are enough, since the class holds these watchers by pointer.
class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;

struct s_reportMarker
{
    // Both times start as not_a_date_time, so a marker that was never filled cannot be mistaken
    // for one at a real time.
    boost::posix_time::ptime beginTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTime{boost::posix_time::not_a_date_time};
    int rating = 0;
    QString markerType;
};

// Day index from the chart span's first day to one bit per time slot of that day.
typedef std::map<int, std::vector<bool>> DaySlotMap;

class SeizureDataManager
{
public:
    // Ownership stays with the caller: the class declares no destructor, so the watchers and the
    // handler are not deleted here and have to outlive this object.
    SeizureDataManager(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher,
                       ReportDatabaseQueryHandler* queryHandler);
    // Copying is ruled out, so users share one object by pointer, and with it the cached patient
    // and the stored sleep vectors.
    SeizureDataManager(const SeizureDataManager&) = delete;
    SeizureDataManager& operator=(const SeizureDataManager&) = delete;

    // Loads the patient's data; without force nothing is read again for the cached patient.
    bool updateStatisticsData(int patientID, bool force);

    static boost::posix_time::ptime toPtime(QDate date, std::string clock);
    static boost::posix_time::ptime getFileEndTime(const s_fileInfo& file);

    // Usage.
    boost::posix_time::time_duration calcUsage(boost::posix_time::ptime from, boost::posix_time::ptime to) const;
    // Hands back two figures in seconds, the window's length and the usage, so both parts of a
    // ratio stay available to the caller.
    void calcTimeWindowUsage(QDate first, std::string timeFrom, QDate last, std::string timeTo, double& windowSeconds,
                             double& usageSeconds) const;
    // The usage is passed in, so it should come from calcUsage for the same from and to;
    // calcUsagePercent takes it the same way.
    double calcUsageHoursPerDay(boost::posix_time::ptime from, boost::posix_time::ptime to,
                                boost::posix_time::time_duration usage) const;
    double calcUsagePercent(boost::posix_time::ptime from, boost::posix_time::ptime to,
                            boost::posix_time::time_duration usage) const;
    double calcDayUsagePercent(QDate first, QDate last) const;
    double calcNightUsagePercent(QDate first, QDate last) const;

    // Seizures and diary entries.
    void getSeizures(boost::posix_time::ptime from, boost::posix_time::ptime to, int singleSeizureInterval,
                     std::vector<s_reportMarker>& out) const;
    void getDiaryEntries(boost::posix_time::ptime from, boost::posix_time::ptime to,
                         std::vector<s_reportMarker>& out) const;
    void getSeizuresAndDiaryEntries(boost::posix_time::ptime from, boost::posix_time::ptime to,
                                    int singleSeizureInterval, std::vector<s_reportMarker>& out) const;
    // Takes the same singleSeizureInterval as getSeizures; with different values the count and the
    // listed markers would not belong together.
    int countSeizures(boost::posix_time::ptime from, boost::posix_time::ptime to, int singleSeizureInterval) const;
    int countDiaryEntries(boost::posix_time::ptime from, boost::posix_time::ptime to) const;
    // The count is an argument here and in calcSeizuresPerRecordedDay, so it has to cover the same
    // days as first and last.
    double calcSeizuresPerDay(QDate first, QDate last, int seizureCount) const;
    double calcSeizuresPerRecordedDay(QDate first, QDate last, int seizureCount) const;

    // 2 reference < current, 1 current < reference, else 0.
    static int getTrend(double reference, double current);
    // Takes the code that getTrend returns; the sections pass it straight on.
    static QPixmap getTrendPixmap(int trend);
    bool hasUnratedSeizures(QDate refFirst, QDate refLast, QDate curFirst, QDate curLast) const;
    void getEEGImageSeries(QDate first, QDate last, std::vector<s_ReportEEGImageSeries>& out) const;
    // Returns a copy of the map, but QPixmap shares its pixels implicitly, so the pictures
    // themselves are not duplicated.
    std::map<int, QPixmap> getSpectrogramImages() const { return spectrogramImages; }

    // Sleep figures.
    bool updateSleepData(QDate refFirst, QDate refLast, QDate curFirst, QDate curLast);
    // Fills the caller's vectors for any period and, being const, leaves the stored reference and
    // current vectors alone.
    bool updateSleepVectors(const QDate& first, const QDate& last, std::vector<int>& duration,
                            std::vector<int>& sleepTime, std::vector<int>& wake, std::vector<int>& rem,
                            std::vector<int>& n1, std::vector<int>& n2, std::vector<int>& n3) const;
    void updateNapVector(QDate first, QDate last, std::vector<int>& naps) const;
    // Kinds: 0 duration, 6 sleep time, 1 Wake, 2 REM, 3 N1, 4 N2, 5 N3.
    int getSleepMedian(int kind, bool current) const;
    int getSleepPercentile(int kind, bool current, float fraction) const;
    static int getMedian(const std::vector<int>& values);
    static int getPercentile(const std::vector<int>& values, float fraction);
    // Usable nocturnal sleeps of the period (entries of each nocturnal vector).
    int getNumberOfNights(bool current) const { return int((current ? curSleepDuration : refSleepDuration).size()); }
    int getNumberOfDaysWithNaps(bool current) const;
    int getMedianNapDuration(bool current) const;
    // Counts are keyed by untranslated state names such as "Total", "Sleep" or "N1";
    // NocturnalSleepWidget reads a missing key as zero.
    bool calculateNocturnalSeizures(QDate first, QDate last, int singleSeizureInterval,
                                    std::map<QString, int>& counts) const;
    void calcMeanNocturnalSleepTimes(QDate first, QDate last, double& meanOnset, double& meanOffset) const;
    // Changes the given list in place.
    static void mergeNocturnalSleeps(std::vector<s_reportMarker>& sleeps);

    // Periodicity profiles and day data.
    bool calcSeizures(bool daily, QDate first, QDate last, QList<int>& byTimeOfDay, QList<int>& byWeekday) const;
    bool calcUsagePeriodCurrent(bool daily, QDate first, QDate last, QList<double>& byTimeOfDay,
                                QList<double>& byWeekTime) const;
    bool calcUsagePeriodReference(bool daily, QDate first, QDate last, QList<double>& byTimeOfDay,
                                  QList<double>& byWeekTime) const;
    static void calcPercentages(const QList<int>& counts, QList<double>& percentages);
    int countSeizuresInDayBin(boost::posix_time::ptime from, boost::posix_time::ptime to, int bin,
                              int singleSeizureInterval) const;
    int countSeizuresOnWeekday(boost::posix_time::ptime from, boost::posix_time::ptime to, int weekday,
                               int singleSeizureInterval) const;
    double calcUsageInDayBin(boost::posix_time::ptime from, boost::posix_time::ptime to, int bin) const;
    double calcUsageInWeekBin(boost::posix_time::ptime from, boost::posix_time::ptime to, int bin) const;
    static int getDayOfWeek(boost::posix_time::ptime time);
    static int getDaysToWeekday(int startDayOfWeek, int weekBin);
    void calcRecordingSlots(QDate first, QDate last, int slotSeconds, DaySlotMap& recording) const;
    // Reads the map that calcRecordingSlots fills, so first, last and slotSeconds have to be the
    // same in both calls, or day indices and slot numbers would not line up. With slotSeconds 600
    // a day has 86400 / 600 = 144 slots.
    void calcSleepSlots(QDate first, QDate last, int slotSeconds, const DaySlotMap& recording, DaySlotMap& sleep) const;
    static void calcWeekendSlots(QDate first, QDate last, int slotSeconds, const DaySlotMap& source,
                                 DaySlotMap& weekend);
    static std::vector<bool> getWeekendDays(QDate first, QDate last);
    std::vector<int> getSeizuresPerDay(QDate first, QDate last, int singleSeizureInterval) const;
    static bool clipFileToPeriod(const s_fileInfo& file, boost::posix_time::ptime from, boost::posix_time::ptime to,
                                 boost::posix_time::ptime& clipBegin, boost::posix_time::ptime& clipEnd);

    // What is loaded (read by the sections and tests).
    const std::vector<s_reportMarker>& markers() const { return markerList; }
    // Like the other reference getters, this points into the cache, so do not keep the reference's
    // iterators across updateStatisticsData, which may refill the list.
    const std::vector<s_fileInfo>& files() const { return recordingFiles; }
    const std::vector<s_ReportEEGImageSeries>& imageSeries() const { return eegImageSeries; }
    int cachedPatient() const { return cachedPatientID; }

private:
    // Shares its parameters with calcUsagePeriodCurrent and calcUsagePeriodReference, plus a text
    // naming the operation.
    bool calcUsagePeriod(const char* operation, bool daily, QDate first, QDate last, QList<double>& byTimeOfDay,
                         QList<double>& byWeekTime) const;
    const std::vector<int>* sleepVector(int kind, bool current) const;
    // The union of the recording files' spans, ascending and disjoint.
    void rebuildRecordedTime();

    std::vector<s_reportMarker> markerList;
    std::vector<s_ReportEEGImageSeries> eegImageSeries;
    std::vector<s_fileInfo> recordingFiles;
    std::map<int, QPixmap> spectrogramImages;
    // Derived from recordingFiles, so rebuildRecordedTime has to run whenever that list changes.
    // Overlapping files count once: 08:00 to 10:00 and 09:00 to 11:00 become one pair of three
    // hours, not four.
    std::vector<std::pair<boost::posix_time::ptime, boost::posix_time::ptime>> recordedTime;
    ReportDatabaseQueryHandler* databaseQueryHandler = nullptr;
    // Starts at -1, before a patient is loaded; an unforced update for the id held here reads
    // nothing again.
    int cachedPatientID = -1;
    // Unlike the other two watchers this one is not a constructor argument.
    DBPatientsWatcher* dbPatientsWatcher = nullptr;
    DBMarkersWatcher* dbMarkersWatcher = nullptr;
    DBNocturnalSleepsWatcher* dbNocturnalSleepsWatcher = nullptr;

    // The nocturnal vectors run in step, one entry per usable night, which lets getNumberOfNights
    // take the size of the duration vector alone. Naps are filled separately and have a length of
    // their own.
    std::vector<int> refSleepDuration, refSleepTime, refWake, refREM, refN1, refN2, refN3, refNaps;
    std::vector<int> curSleepDuration, curSleepTime, curWake, curREM, curN1, curN2, curN3, curNaps;
};
