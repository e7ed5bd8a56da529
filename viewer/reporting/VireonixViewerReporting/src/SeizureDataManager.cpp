/*
 * Computes the figures of a seizure report from markers, recording files, nocturnal sleeps and EEG
 * images. updateStatisticsData loads markers, files and images into members, and the usage,
 * seizure, diary and slot methods work on that copy, so it has to succeed first. Sleep medians,
 * percentiles and nap figures also need updateSleepData, which fills one set of vectors for the
 * reference period and one for the current period. Nocturnal seizure counts query the watchers
 * directly instead. Periods arrive as dates, which toPtime turns into times before the work is
 * done per day or per bin.
 */
#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <vireonixviewerreportingcore/ReportingResources.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/DBMarkerTypesWatcher.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBNocturnalSleepsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/WatcherSupport.h>
#include <markerstore/MarkerRating.h>

#include <QDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

using boost::posix_time::hours;
using boost::posix_time::microseconds;
using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_duration;

namespace {

const QString kUserSeizure = QStringLiteral("User seizure marker");

// Drops the fraction towards zero, for negative durations too: 1.9 s gives 1 and -1.9 s gives -1.
long wholeSeconds(const time_duration& d)
{
    return static_cast<long>(d.total_microseconds() / 1000000);
}

// Matches a part of the name regardless of case, so longer type names that contain one of these
// also count as algorithm seizures.
bool isAlgorithmSeizure(const QString& type)
{
    return type.contains(QLatin1String("Seizure-rhythmic"), Qt::CaseInsensitive)
           || type.contains(QLatin1String("Seizure-tonic"), Qt::CaseInsensitive)
           || type.contains(QLatin1String("Seizure-Vireonix"), Qt::CaseInsensitive);
}

// A user's own seizure marker counts whatever its rating; one set by an algorithm needs approval
// first.
bool isCountedSeizure(const s_reportMarker& m)
{
    return m.markerType == kUserSeizure || (isAlgorithmSeizure(m.markerType) && m.rating == Approved);
}

// The names must match exactly. Unlike algorithm seizures, entries count without approval and drop
// out just when rejected.
bool isDiaryEntry(const s_reportMarker& m)
{
    return (m.markerType == QLatin1String("Patient-reported event")
            || m.markerType == QLatin1String("Patient-reported event (App)")
            || m.markerType == QLatin1String("User patient-reported event"))
           && m.rating != Rejected;
}

int singleSeizureIntervalOfConfig()
{
    auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    // Without settings the interval is 0. No distance is below 0, so getSeizures then merges
    // nothing.
    return settings ? getSingleSeizureInterval(*settings) : 0;
}

// Half away from zero, as roundf.
long roundHalfAway(double x)
{
    return static_cast<long>(std::lround(x));
}

} // namespace

// Loads no data yet. Null pointers are accepted here, because the methods that use them check
// first and return false.
SeizureDataManager::SeizureDataManager(DBMarkersWatcher* markersWatcher,
                                       DBNocturnalSleepsWatcher* nocturnalSleepsWatcher,
                                       ReportDatabaseQueryHandler* queryHandler)
    : databaseQueryHandler(queryHandler),
      dbPatientsWatcher(markersWatcher ? markersWatcher->getPatientsWatcher() : nullptr),
      dbMarkersWatcher(markersWatcher),
      dbNocturnalSleepsWatcher(nocturnalSleepsWatcher)
{
    // The trend arrows are compiled-in resources and must be registered before a pixmap is loaded
    // from them.
    initReportingResources();
}

// Refills the in-memory copy of markers, files and images. Without force, a repeated call for the
// cached patient returns at once; force reads again to pick up database changes.
bool SeizureDataManager::updateStatisticsData(int patientID, bool force)
{
    if (!force && patientID == cachedPatientID)
        return true;
    if (!dbPatientsWatcher || !dbMarkersWatcher || !dbMarkersWatcher->getMarkerTypesWatcher()
        || !dbMarkersWatcher->getSessionsWorkedUpWatcher()) {
        qCritical().noquote() << "SeizureDataManager::updateStatisticsData() - dbPatientsWatcher or dbMarkersWatcher "
                                 "is NULL.";
        return false;
    }
    const MarkerTypeMap types = dbMarkersWatcher->getMarkerTypesWatcher()->getMarkerTypes();
    auto typeID = [&types](const char* name) {
        auto it = types.find(QString::fromLatin1(name));
        // -1 stands for a type the watcher does not know.
        return it == types.end() ? -1 : it->second.markerTypeId;
    };
    const int nocturnalID = typeID("Sleep-nocturnal");
    const int daytimeID = typeID("Sleep-daytime");
    const ptime processedEnd = dbMarkersWatcher->getSessionsWorkedUpWatcher()->getProcessedEndTime();
    const bool testSetting = isTestSettingEnabled(QStringLiteral("Algorithm"));

    const MarkerVector rows = dbMarkersWatcher->getMarkers();
    markerList.clear();
    markerList.reserve(rows.size());
    for (const s_MarkerResult& row : rows) {
        // Sleep markers are kept if they end no later than the processed end time, so sleep that
        // is still being worked on stays out. With no valid end time they are all dropped. Other
        // types are not held back, and the test setting lets everything through.
        const bool sleepType = row.markerTypeId == nocturnalID || row.markerTypeId == daytimeID;
        const bool processed = !processedEnd.is_special() && !(row.endTimePoint > processedEnd);
        if (testSetting || !sleepType || processed)
            markerList.push_back({row.beginTimePoint, row.endTimePoint, row.rating, row.markerTypeName});
    }

    if (!databaseQueryHandler || !databaseQueryHandler->selectEEGImageSeries(patientID, eegImageSeries)) {
        qCritical().noquote() << "SeizureDataManager::updateStatisticsData() - Function "
                                 "databaseQueryHandler.selectEEGImageSeries() returned with error.";
        return false;
    }

    recordingFiles = dbPatientsWatcher->getPatientFileList(patientID, true, true);
    // Runs from the back, because erase shifts the later elements down; a forward loop would skip
    // the one after each removed file.
    for (int i = int(recordingFiles.size()) - 1; i >= 0; --i)
        if (recordingFiles[i].calculationState > 2)
            recordingFiles.erase(recordingFiles.begin() + i);
    // Must follow the filter above: calcUsage reads the merged spans, not the files, and would
    // otherwise count files just removed.
    rebuildRecordedTime();

    if (!databaseQueryHandler->selectSpectrogramImage(patientID, spectrogramImages)) {
        qCritical().noquote() << "SeizureDataManager::updateStatisticsData() - Function "
                                 "databaseQueryHandler.selectSpectrogramImage() returned with error.";
        return false;
    }
    // Set after all reads have succeeded, so a new patient whose load failed is read again on the
    // next call.
    cachedPatientID = patientID;
    return true;
}

// Joins date and clock into the ISO extended form that boost parses. The clock must be written as
// HH:mm:ss.
ptime SeizureDataManager::toPtime(QDate date, std::string clock)
{
    const std::string text = date.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "T" + clock;
    return boost::posix_time::from_iso_extended_string(text);
}

// Derives the end from sample count and sampling rate, since the rate is a fraction. 1000 samples
// at 256/1 last 3.90625 s, added as 3 s and 906250 microseconds.
ptime SeizureDataManager::getFileEndTime(const s_fileInfo& file)
{
    const int num = file.samplingRate.numerator();
    const int den = file.samplingRate.denominator();
    if (num == 0 || den == 0) {
        qWarning().noquote() << "SeizureDataManager::getFileEndTime() - the sampling rate of" << file.filepath
                             << "has a zero term; the file ends at its start.";
        // The file then has no length, and rebuildRecordedTime leaves it out. This also avoids a
        // division by zero.
        return file.startTime;
    }
    const double duration = double(file.numberOfSamples) / (double(num) / double(den));
    const long whole = static_cast<long>(duration);
    const long micro = static_cast<long>((duration - double(whole)) * 1000000.0);
    return file.startTime + seconds(whole) + microseconds(micro);
}

// Turns the files into sorted spans that neither overlap nor touch, the form calcUsage relies on.
// Files 08:00-10:00, 09:00-11:00 and 11:00-12:00 become one span 08:00-12:00.
void SeizureDataManager::rebuildRecordedTime()
{
    recordedTime.clear();
    std::vector<std::pair<ptime, ptime>> spans;
    for (const s_fileInfo& file : recordingFiles) {
        const ptime end = getFileEndTime(file);
        if (!file.startTime.is_special() && !end.is_special() && file.startTime < end)
            spans.emplace_back(file.startTime, end);
    }
    // Pairs sort by start first. The merge looks at the last span alone, so it needs this order.
    std::sort(spans.begin(), spans.end());
    for (const auto& span : spans) {
        if (!recordedTime.empty() && !(recordedTime.back().second < span.first))
            recordedTime.back().second = std::max(recordedTime.back().second, span.second);
        else
            recordedTime.push_back(span);
    }
}

// Adds up the recorded time inside the window. With spans 08:00-10:00 and 11:00-13:00, a window
// 09:00-12:00 gives 1 h + 1 h = 2 h. An empty, reversed or special window gives zero.
time_duration SeizureDataManager::calcUsage(ptime from, ptime to) const
{
    // The recorded time is the union of the files: overlapping files count their common time
    // once, and every file that overlaps the window counts, however many files lie between.
    time_duration sum(0, 0, 0);
    if (from.is_special() || to.is_special() || !(from < to))
        return sum;
    // Finds the first span that ends after the window starts. The binary search works because
    // disjoint, sorted spans also have ascending ends.
    auto it = std::upper_bound(recordedTime.begin(), recordedTime.end(), from,
                               [](const ptime& t, const std::pair<ptime, ptime>& span) { return t < span.second; });
    for (; it != recordedTime.end() && it->first < to; ++it)
        sum += std::min(it->second, to) - std::max(it->first, from);
    return sum;
}

// Sums the same clock window over all dates, both ends included. 07:00 to 22:00 over two dates
// gives a window of 108000 s. If first lies after last, both results are 0.
void SeizureDataManager::calcTimeWindowUsage(QDate first, std::string timeFrom, QDate last, std::string timeTo,
                                             double& windowSeconds, double& usageSeconds) const
{
    time_duration window(0, 0, 0), usage(0, 0, 0);
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        const ptime from = toPtime(d, timeFrom);
        const ptime to = toPtime(d, timeTo);
        window += to - from;
        usage += calcUsage(from, to);
    }
    windowSeconds = double(wholeSeconds(window));
    usageSeconds = double(wholeSeconds(usage));
}

// Scales the recorded share to a day: 12 h recorded in a 48 h period gives 6 h per day. The period
// must be at least one second long, as it is the divisor.
double SeizureDataManager::calcUsageHoursPerDay(ptime from, ptime to, time_duration usage) const
{
    return double(wholeSeconds(usage)) / double(wholeSeconds(to - from)) * 24.0;
}

// Same precondition as calcUsageHoursPerDay: the period is the divisor and must not be zero.
double SeizureDataManager::calcUsagePercent(ptime from, ptime to, time_duration usage) const
{
    return double(wholeSeconds(usage)) / double(wholeSeconds(to - from)) * 100.0;
}

// Day means 07:00 to 22:00 on each date. The period needs at least one date, otherwise the window
// is zero.
double SeizureDataManager::calcDayUsagePercent(QDate first, QDate last) const
{
    double window = 0, usage = 0;
    calcTimeWindowUsage(first, "07:00:00", last, "22:00:00", window, usage);
    return usage / window * 100.0;
}

// The night crosses midnight, so it is taken as two windows per date: the early morning and the
// late evening of that same date, 25200 s + 7199 s.
double SeizureDataManager::calcNightUsagePercent(QDate first, QDate last) const
{
    double w1 = 0, u1 = 0, w2 = 0, u2 = 0;
    calcTimeWindowUsage(first, "00:00:00", last, "07:00:00", w1, u1);
    calcTimeWindowUsage(first, "22:00:00", last, "23:59:59", w2, u2);
    // Adding the seconds before dividing weights both windows by their length; the mean of two
    // percentages would not.
    return (u1 + u2) / (w1 + w2) * 100.0;
}

// Appends the counted seizures that begin within the period, bounds included, and merges those
// close together. Entries already in out take part in the comparison, so pass an empty vector for
// an independent result.
void SeizureDataManager::getSeizures(ptime from, ptime to, int singleSeizureInterval,
                                     std::vector<s_reportMarker>& out) const
{
    for (const s_reportMarker& m : markerList) {
        if (m.beginTime < from || m.beginTime > to)
            continue;
        bool duplicate = false;
        for (const s_reportMarker& r : out) {
            const long dBegin = std::labs(wholeSeconds(m.beginTime - r.beginTime));
            const long dEnd = std::labs(wholeSeconds(m.endTime - r.endTime));
            // Close begins or close ends are enough. With an interval of 60, a kept seizure
            // 10:00:00-10:00:40 absorbs one at 10:00:50-10:02:00, as the begins are 50 s apart.
            if (dBegin < singleSeizureInterval || dEnd < singleSeizureInterval) {
                duplicate = true;
                break;
            }
        }
        // Just counted seizures enter out, so a rejected or unrated algorithm marker cannot hide a
        // later one.
        if (!duplicate && isCountedSeizure(m))
            out.push_back(m);
    }
}

// Takes entries that overlap the period, so one that began earlier but reaches into it is
// included. There is no merging as with seizures.
void SeizureDataManager::getDiaryEntries(ptime from, ptime to, std::vector<s_reportMarker>& out) const
{
    for (const s_reportMarker& m : markerList)
        if (!(m.beginTime > to) && !(m.endTime < from) && isDiaryEntry(m))
            out.push_back(m);
}

void SeizureDataManager::getSeizuresAndDiaryEntries(ptime from, ptime to, int singleSeizureInterval,
                                                    std::vector<s_reportMarker>& out) const
{
    // Seizures must come first: getSeizures compares with everything in out, and diary entries
    // added before would suppress seizures near them.
    getSeizures(from, to, singleSeizureInterval, out);
    getDiaryEntries(from, to, out);
}

// Starts from an empty list, so merging does not reach across separate calls. The per-bin and
// per-day counts depend on this.
int SeizureDataManager::countSeizures(ptime from, ptime to, int singleSeizureInterval) const
{
    std::vector<s_reportMarker> out;
    getSeizures(from, to, singleSeizureInterval, out);
    return int(out.size());
}

int SeizureDataManager::countDiaryEntries(ptime from, ptime to) const
{
    std::vector<s_reportMarker> out;
    getDiaryEntries(from, to, out);
    return int(out.size());
}

// Rate over calendar time. A date contributes 86399 s, because its window ends at 23:59:59.
double SeizureDataManager::calcSeizuresPerDay(QDate first, QDate last, int seizureCount) const
{
    double window = 0, usage = 0;
    calcTimeWindowUsage(first, "00:00:00", last, "23:59:59", window, usage);
    return window == 0 ? 0.0 : seizureCount * 24.0 * 3600.0 / window;
}

// Rate over recorded time instead: 6 seizures in 172800 recorded seconds give 3 per day. Without
// any recording the result is 0.
double SeizureDataManager::calcSeizuresPerRecordedDay(QDate first, QDate last, int seizureCount) const
{
    double window = 0, usage = 0;
    calcTimeWindowUsage(first, "00:00:00", last, "23:59:59", window, usage);
    return usage == 0 ? 0.0 : seizureCount * 24.0 * 3600.0 / usage;
}

// 2 means rising, 1 falling and 0 equal; getTrendPixmap expects the same codes. The comparison is
// exact, without a tolerance.
int SeizureDataManager::getTrend(double reference, double current)
{
    if (reference < current)
        return 2;
    if (current < reference)
        return 1;
    return 0;
}

QPixmap SeizureDataManager::getTrendPixmap(int trend)
{
    // The method is static and may run before any instance has registered the images.
    initReportingResources();
    const char* path = nullptr;
    switch (trend) {
    case 2: path = ":/file_/Resources/VireonixViewer/Reporting/reportingUpArrow_grey.png"; break;
    case 1: path = ":/file_/Resources/VireonixViewer/Reporting/reportingDownArrow_grey.png"; break;
    case 0: path = ":/file_/Resources/VireonixViewer/Reporting/reportingEqualArrow_grey.png"; break;
    // An unknown code gives a null pixmap, as does an image that cannot be loaded.
    default: return QPixmap();
    }
    QPixmap pixmap(QString::fromLatin1(path));
    if (pixmap.isNull())
        return pixmap;
    return pixmap.scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Tells whether either period holds an algorithm seizure still rated Created. Such markers are
// missing from the seizure counts until they are approved.
bool SeizureDataManager::hasUnratedSeizures(QDate refFirst, QDate refLast, QDate curFirst, QDate curLast) const
{
    const ptime r0 = toPtime(refFirst, "00:00:00"), r1 = toPtime(refLast, "23:59:59");
    const ptime c0 = toPtime(curFirst, "00:00:00"), c1 = toPtime(curLast, "23:59:59");
    for (const s_reportMarker& m : markerList) {
        if (!isAlgorithmSeizure(m.markerType) || m.rating != Created)
            continue;
        if ((r0 < m.beginTime && m.beginTime < r1) || (c0 < m.beginTime && m.beginTime < c1))
            return true;
    }
    return false;
}

// Takes the loaded series that overlap the period, even partly, in order of their begin. Replaces
// the content of out.
void SeizureDataManager::getEEGImageSeries(QDate first, QDate last, std::vector<s_ReportEEGImageSeries>& out) const
{
    out.clear();
    const ptime from = toPtime(first, "00:00:00"), to = toPtime(last, "23:59:59");
    for (const s_ReportEEGImageSeries& s : eegImageSeries)
        if (!(s.beginTime > to) && !(s.endTime < from))
            out.push_back(s);
    std::sort(out.begin(), out.end(), [](const s_ReportEEGImageSeries& a, const s_ReportEEGImageSeries& b) {
        return a.beginTime < b.beginTime;
    });
}

// ---- sleep figures ----

bool SeizureDataManager::updateSleepData(QDate refFirst, QDate refLast, QDate curFirst, QDate curLast)
{
    // The sleep vectors come from the watcher and can fail; the nap vectors come from markerList,
    // so updateStatisticsData must have run. After a failure the nap vectors keep their earlier
    // content.
    if (!updateSleepVectors(refFirst, refLast, refSleepDuration, refSleepTime, refWake, refREM, refN1, refN2, refN3))
        return false;
    if (!updateSleepVectors(curFirst, curLast, curSleepDuration, curSleepTime, curWake, curREM, curN1, curN2, curN3))
        return false;
    updateNapVector(refFirst, refLast, refNaps);
    updateNapVector(curFirst, curLast, curNaps);
    return true;
}

// Writes one element per accepted sleep into each vector, so the same index means the same sleep
// in all seven. Without a watcher the old values stay.
bool SeizureDataManager::updateSleepVectors(const QDate& first, const QDate& last, std::vector<int>& duration,
                                            std::vector<int>& sleepTime, std::vector<int>& wake,
                                            std::vector<int>& rem, std::vector<int>& n1, std::vector<int>& n2,
                                            std::vector<int>& n3) const
{
    if (!dbNocturnalSleepsWatcher) {
        qCritical().noquote() << "SeizureDataManager::updateSleepVectors - dbNocturnalSleepsWatcher is NULL.";
        return false;
    }
    for (auto* v : {&duration, &sleepTime, &wake, &rem, &n1, &n2, &n3})
        v->clear();
    // The end is midnight after the last date, so that date is covered in full.
    const NocturnalSleepResults sleeps = dbNocturnalSleepsWatcher->getNocturnalSleeps(
        toPtime(first, "00:00:00"), toPtime(last.addDays(1), "00:00:00"), false);
    for (const s_NocturnalSleepResult& s : sleeps) {
        // Too much missing data would distort the medians, so such a sleep is left out of all
        // vectors alike.
        if (s.missingData0to6 >= 3600)
            continue;
        // Duration runs from onset to offset, while the sleep time below adds up the four sleep
        // stages and leaves out Wake.
        duration.push_back(int(wholeSeconds(s.offsetTime - s.onsetTime)));
        sleepTime.push_back(s.REM + s.N1 + s.N2 + s.N3);
        wake.push_back(s.Wake);
        rem.push_back(s.REM);
        n1.push_back(s.N1);
        n2.push_back(s.N2);
        n3.push_back(s.N3);
    }
    return true;
}

// Stores one sum per date, with 0 for a date without naps. A nap belongs in full to the date it
// begins on: 23:30 to 00:30 adds 3600 s to the first.
void SeizureDataManager::updateNapVector(QDate first, QDate last, std::vector<int>& naps) const
{
    naps.clear();
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        const ptime from = toPtime(d, "00:00:00"), to = toPtime(d.addDays(1), "00:00:00");
        time_duration sum(0, 0, 0);
        for (const s_reportMarker& m : markerList)
            if (m.markerType == QLatin1String("Sleep-daytime") && !(m.beginTime < from) && m.beginTime < to)
                sum += m.endTime - m.beginTime;
        naps.push_back(int(wholeSeconds(sum)));
    }
}

// Maps the kind number to a vector of the chosen period. The numbers are shared with the callers
// and must not be reassigned here alone.
const std::vector<int>* SeizureDataManager::sleepVector(int kind, bool current) const
{
    switch (kind) {
    case 0: return current ? &curSleepDuration : &refSleepDuration;
    case 6: return current ? &curSleepTime : &refSleepTime;
    case 1: return current ? &curWake : &refWake;
    case 2: return current ? &curREM : &refREM;
    case 3: return current ? &curN1 : &refN1;
    case 4: return current ? &curN2 : &refN2;
    case 5: return current ? &curN3 : &refN3;
    default: return nullptr;
    }
}

int SeizureDataManager::getSleepMedian(int kind, bool current) const
{
    const std::vector<int>* v = sleepVector(kind, current);
    return v ? getMedian(*v) : 0;
}

// Kind 6, the sleep time, has a median but no percentile and gives 0, as an unknown kind does.
int SeizureDataManager::getSleepPercentile(int kind, bool current, float fraction) const
{
    if (kind == 6)
        return 0;
    const std::vector<int>* v = sleepVector(kind, current);
    return v ? getPercentile(*v, fraction) : 0;
}

// Sorts a copy, so the caller's order is kept. With an even count the two middle values are
// averaged and halves round up for positive values: 3 and 4 give 4. No values give 0.
int SeizureDataManager::getMedian(const std::vector<int>& values)
{
    if (values.empty())
        return 0;
    std::vector<int> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    if (n % 2 == 1)
        return sorted[n / 2];
    return int(roundf(float(sorted[n / 2 - 1] + sorted[n / 2]) * 0.5f));
}

// Picks an existing value and does not interpolate. For five values and a fraction of 0.25 the
// index is round(4 * 0.25) = 1, the second smallest.
int SeizureDataManager::getPercentile(const std::vector<int>& values, float fraction)
{
    if (values.empty())
        return 0;
    std::vector<int> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    int index = int(roundf(float(sorted.size() - 1) * fraction));
    // Keeps the index valid for fractions below 0 or above 1.
    index = std::max(0, std::min(index, int(sorted.size()) - 1));
    return sorted[size_t(index)];
}

int SeizureDataManager::getNumberOfDaysWithNaps(bool current) const
{
    const std::vector<int>& naps = current ? curNaps : refNaps;
    return int(std::count_if(naps.begin(), naps.end(), [](int v) { return v > 0; }));
}

// Dates without a nap are left out, as their zeros would pull the median down. Sums of 0, 1800, 0
// and 3600 s give 2700.
int SeizureDataManager::getMedianNapDuration(bool current) const
{
    const std::vector<int>& naps = current ? curNaps : refNaps;
    std::vector<int> positive;
    std::copy_if(naps.begin(), naps.end(), std::back_inserter(positive), [](int v) { return v > 0; });
    return getMedian(positive);
}

// Counts seizures during nocturnal sleeps by sleep stage. It adds to counts without clearing it,
// so start with an empty map. Besides the stage names it uses the keys "Total" and "Sleep".
bool SeizureDataManager::calculateNocturnalSeizures(QDate first, QDate last, int singleSeizureInterval,
                                                    std::map<QString, int>& counts) const
{
    if (!dbNocturnalSleepsWatcher || !dbMarkersWatcher) {
        qCritical().noquote() << "SeizureDataManager::calculateNocturnalSeizures() - dbMarkersWatcher or "
                                 "dbNocturnalSleepsWatcher is NULL.";
        return false;
    }
    const ptime t0 = toPtime(first, "00:00:00"), t1 = toPtime(last.addDays(1), "00:00:00");
    const NocturnalSleepResults sleeps = dbNocturnalSleepsWatcher->getNocturnalSleeps(t0, t1, true);
    // Kept outside the loop over the sleeps, so a cluster may run on from one sleep into the next.
    ptime clusterEnd(boost::posix_time::not_a_date_time);
    const std::vector<QString> types = {kUserSeizure, QStringLiteral("Seizure-tonic"), QStringLiteral("Seizure-Vireonix")};
    for (const s_NocturnalSleepResult& s : sleeps) {
        if (s.onsetTime.is_special() || s.offsetTime.is_special())
            continue;
        // Cuts the sleep to the period. A seizure in the part outside must not count.
        const ptime c = std::max(s.onsetTime, t0), d = std::min(s.offsetTime, t1);
        for (const s_MarkerResult& row : dbMarkersWatcher->getFilteredMarkers(c, d, true, types)) {
            // The begin is included and the end is not, so a marker on the border of two adjoining
            // sleeps is taken once.
            if (row.beginTimePoint < c || !(row.beginTimePoint < d))
                continue;
            // The cluster is measured from its first marker and not extended by skipped ones. With
            // an interval of 60, a marker at 02:00:00 covers those up to 02:01:00. This relies on
            // rows in ascending order.
            if (!clusterEnd.is_special() && !(row.beginTimePoint > clusterEnd))
                continue;
            // Moved on before the rating is checked, so an unapproved marker opens a cluster as
            // well.
            clusterEnd = row.beginTimePoint + seconds(singleSeizureInterval);
            if (row.markerTypeName != kUserSeizure && row.rating != Approved)
                continue;
            // A stage set by the user takes precedence over the one from the algorithm. With
            // neither, the seizure is not counted, not even in the total.
            const QString stage = !row.sleepStageUser.isEmpty() ? row.sleepStageUser : row.sleepStageAlgorithm;
            if (stage.isEmpty())
                continue;
            counts[stage] += 1;
            counts[QStringLiteral("Total")] += 1;
            // Wake goes into its own key and "Total" but not into "Sleep"; a stage such as N2 goes
            // into all three.
            if (stage != QLatin1String("Wake"))
                counts[QStringLiteral("Sleep")] += 1;
        }
    }
    return true;
}

// Averages clock times across midnight by shifting them onto one continuous scale. Onsets 23:00
// and 02:00 become 82800 and 93600; their mean 88200 is 1800 after the wrap back, so 00:30. With
// no sleep in the period both results are NaN.
void SeizureDataManager::calcMeanNocturnalSleepTimes(QDate first, QDate last, double& meanOnset,
                                                     double& meanOffset) const
{
    const ptime from = toPtime(first, "00:00:00"), to = toPtime(last, "23:59:59");
    std::vector<s_reportMarker> sleeps;
    for (const s_reportMarker& m : markerList)
        if (m.markerType.contains(QLatin1String("Sleep-nocturnal")) && m.beginTime > from && m.endTime < to)
            sleeps.push_back(m);
    // Parts of an interrupted night must be joined first, or each part would enter the mean with
    // its own onset and offset.
    mergeNocturnalSleeps(sleeps);
    int onsetSum = 0, offsetSum = 0;
    for (const s_reportMarker& s : sleeps) {
        int onset = int(wholeSeconds(s.beginTime.time_of_day()));
        // An onset before 09:00 is taken as belonging to the evening before and moves past 24 h.
        if (onset < 32400)
            onset += 86400;
        int offset = int(wholeSeconds(s.endTime.time_of_day()));
        // An offset after 21:00 is moved below zero, next to the early hours: 23:30 becomes -1800.
        if (offset > 75600)
            offset -= 86400;
        onsetSum += onset;
        offsetSum += offset;
    }
    const double count = double(sleeps.size());
    meanOnset = onsetSum / count;
    meanOffset = offsetSum / count;
    if (meanOffset < 0)
        meanOffset += 86400;
    if (meanOnset > 86400)
        meanOnset -= 86400;
}

// Joins nocturnal sleeps separated by less than nine hours, in place. 22:00-01:00 and 03:00-06:00
// become 22:00-06:00.
void SeizureDataManager::mergeNocturnalSleeps(std::vector<s_reportMarker>& sleeps)
{
    std::sort(sleeps.begin(), sleeps.end(),
              [](const s_reportMarker& a, const s_reportMarker& b) { return a.beginTime < b.beginTime; });
    for (size_t i = 0; i < sleeps.size(); ++i) {
        ptime runEnd = sleeps[i].endTime;
        size_t k = i + 1;
        for (; k < sleeps.size(); ++k) {
            if (wholeSeconds(sleeps[k].beginTime - runEnd) > 32399)
                break;
            // The gap is measured from the latest end so far, because a later part can end before
            // an earlier one.
            runEnd = std::max(runEnd, sleeps[k].endTime);
        }
        if (k > i + 1) {
            sleeps[i].endTime = runEnd;
            // Removes the joined parts behind i. Element i stays where it is, so the loop can go
            // on with the next run.
            sleeps.erase(sleeps.begin() + long(i) + 1, sleeps.begin() + long(k));
        }
    }
}

// ---- periodicity profiles and day data ----

bool SeizureDataManager::calcSeizures(bool daily, QDate first, QDate last, QList<int>& byTimeOfDay,
                                      QList<int>& byWeekday) const
{
    // Exceptions, for instance from parsing a date, become a log entry and false. A list may then
    // be partly filled.
    try {
        const int interval = singleSeizureIntervalOfConfig();
        const ptime t0 = toPtime(first, "00:00:00"), t1 = toPtime(last, "23:59:59");
        if (daily) {
            // Only the list chosen by daily is rebuilt; the other keeps its content. The daily
            // list has eight bins of three hours, the weekly one seven entries starting with
            // Monday.
            byTimeOfDay.clear();
            for (int bin = 0; bin < 8; ++bin)
                byTimeOfDay.append(countSeizuresInDayBin(t0, t1, bin, interval));
        } else {
            byWeekday.clear();
            for (int w = 0; w < 7; ++w)
                byWeekday.append(countSeizuresOnWeekday(t0, t1, w, interval));
        }
        return true;
    } catch (const std::exception& e) {
        qCritical().noquote() << "SeizureDataManager::calcSeizures() - Exception occured: " + QString::fromUtf8(e.what());
        return false;
    }
}

bool SeizureDataManager::calcUsagePeriodCurrent(bool daily, QDate first, QDate last, QList<double>& byTimeOfDay,
                                                QList<double>& byWeekTime) const
{
    return calcUsagePeriod("calcUsagePeriodCurrent", daily, first, last, byTimeOfDay, byWeekTime);
}

bool SeizureDataManager::calcUsagePeriodReference(bool daily, QDate first, QDate last, QList<double>& byTimeOfDay,
                                                  QList<double>& byWeekTime) const
{
    return calcUsagePeriod("calcUsagePeriodReference", daily, first, last, byTimeOfDay, byWeekTime);
}

// Shared by both public variants; operation just names the caller in the log. The daily list holds
// 180 bins of 8 minutes, the weekly one 90 bins of 6720 s.
bool SeizureDataManager::calcUsagePeriod(const char* operation, bool daily, QDate first, QDate last,
                                         QList<double>& byTimeOfDay, QList<double>& byWeekTime) const
{
    try {
        const ptime t0 = toPtime(first, "00:00:00"), t1 = toPtime(last, "23:59:59");
        if (daily) {
            byTimeOfDay.clear();
            for (int bin = 0; bin < 180; ++bin)
                byTimeOfDay.append(calcUsageInDayBin(t0, t1, bin));
        } else {
            byWeekTime.clear();
            for (int bin = 0; bin < 90; ++bin)
                byWeekTime.append(calcUsageInWeekBin(t0, t1, bin));
        }
        return true;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("SeizureDataManager::%1() - Exception occured: ").arg(QLatin1String(operation))
                                     + QString::fromUtf8(e.what());
        return false;
    }
}

// Keeps the length and order of counts: 1 and 3 give 25 and 75. If all counts are zero, so are the
// percentages.
void SeizureDataManager::calcPercentages(const QList<int>& counts, QList<double>& percentages)
{
    percentages.clear();
    int sum = 0;
    for (int c : counts)
        sum += c;
    for (int c : counts)
        percentages.append(sum == 0 ? 0.0 : double(c) / double(sum) * 100.0);
}

// Adds up one three-hour bin over all days of the period. Bin 2 covers 06:00 to 09:00. from must
// be a midnight, as the bins are offsets from it.
int SeizureDataManager::countSeizuresInDayBin(ptime from, ptime to, int bin, int singleSeizureInterval) const
{
    int count = 0;
    for (int k = 0;; ++k) {
        const ptime day = from + hours(24 * k);
        if (day > to)
            break;
        count += countSeizures(day + seconds(bin * 10800), day + seconds((bin + 1) * 10800), singleSeizureInterval);
    }
    return count;
}

int SeizureDataManager::countSeizuresOnWeekday(ptime from, ptime to, int weekday, int singleSeizureInterval) const
{
    // weekday runs from 0 for Monday to 6 for Sunday. Times 13 it becomes the first week bin of
    // that day, which getDaysToWeekday expects.
    const int offset = getDaysToWeekday(getDayOfWeek(from), weekday * 13);
    int count = 0;
    for (int f = 0;; ++f) {
        const ptime day = from + hours(24 * (offset + 7 * f));
        if (day > to)
            break;
        count += countSeizures(day, day + hours(24), singleSeizureInterval);
    }
    return count;
}

// Recorded share of one 8-minute bin over all days. If it is recorded in full on one of two days,
// the result is 50.
double SeizureDataManager::calcUsageInDayBin(ptime from, ptime to, int bin) const
{
    time_duration usage(0, 0, 0), binTime(0, 0, 0);
    for (int k = 0;; ++k) {
        const ptime day = from + hours(24 * k);
        if (day > to)
            break;
        usage += calcUsage(day + seconds(bin * 480), day + seconds((bin + 1) * 480));
        binTime += seconds(480);
    }
    return double(wholeSeconds(usage)) / double(wholeSeconds(binTime)) * 100.0;
}

// Recorded share of one week bin over all weeks. Bins are numbered 13 to a day, so bin 14 is the
// second on Tuesday and covers 6720 s to 13440 s after midnight.
double SeizureDataManager::calcUsageInWeekBin(ptime from, ptime to, int bin) const
{
    const long binBegin = long(bin % 13) * 604800 / 90;
    const long binEnd = (long(bin % 13) * 604800 + 604800) / 90;
    const int dayOffset = getDaysToWeekday(getDayOfWeek(from), bin);
    time_duration usage(0, 0, 0), binTime(0, 0, 0);
    for (int f = 0;; ++f) {
        const ptime day = from + hours(24 * (dayOffset + 7 * f));
        if (day > to)
            break;
        usage += calcUsage(day + seconds(binBegin), day + seconds(binEnd));
        binTime += seconds(6720);
    }
    const long u = wholeSeconds(usage), t = wholeSeconds(binTime);
    // A period shorter than a week may not contain the weekday at all; this avoids 0 / 0.
    if (u == 0 && t == 0)
        return 0.0;
    return double(u) / double(t) * 100.0;
}

// Returns 1 for Monday to 7 for Sunday, as getDaysToWeekday needs it, while boost counts Sunday as
// 0. A special time is logged and gives 0.
int SeizureDataManager::getDayOfWeek(ptime time)
{
    try {
        if (time.is_special())
            throw std::out_of_range("the time is not a normal date-time");
        const int day = time.date().day_of_week().as_number(); // 0 Sunday
        return day == 0 ? 7 : day;
    } catch (const std::exception& e) {
        qCritical().noquote() << "SeizureDataManager::getDayOfWeek() - Exception occured: " + QString::fromUtf8(e.what());
        return 0;
    }
}

// Days from the start weekday to the next one wanted, 0 if they match. From Wednesday (3) to bin
// 0, Monday (1), the difference -2 becomes 5.
int SeizureDataManager::getDaysToWeekday(int startDayOfWeek, int weekBin)
{
    const int target = weekBin >= 78 ? 7 : weekBin / 13 + 1;
    int days = target - startDayOfWeek;
    if (days < 0)
        days += 7;
    return days;
}

// Marks recorded slots per day, keyed by the number of days since first. slotSeconds must divide
// 86400, or the end of the day has no slot; 300 gives 288 slots.
void SeizureDataManager::calcRecordingSlots(QDate first, QDate last, int slotSeconds, DaySlotMap& recording) const
{
    const int slotsPerDay = 86400 / slotSeconds;
    const int days = int(first.daysTo(last));
    // Days without a recording get an entry too. calcSleepSlots walks this map and would otherwise
    // skip them.
    for (int k = 0; k <= days; ++k)
        recording[k] = std::vector<bool>(size_t(slotsPerDay), false);
    const ptime t0 = toPtime(first, "00:00:00"), t1 = toPtime(last, "23:59:59");
    for (const s_fileInfo& file : recordingFiles) {
        ptime clipBegin, clipEnd;
        if (!clipFileToPeriod(file, t0, t1, clipBegin, clipEnd))
            continue;
        // Length and start are rounded separately. With 300 s slots, 01:07 to 02:00 has 10.6, so
        // 11 slots, and starts at 13.4, so slot 13; slots 13 to 23 are set.
        const long n = roundHalfAway(double(wholeSeconds(clipEnd - clipBegin)) / slotSeconds);
        const QDate clipDate(int(clipBegin.date().year()), int(clipBegin.date().month()), int(clipBegin.date().day()));
        int k = int(first.daysTo(clipDate));
        long s = roundHalfAway(double(wholeSeconds(clipBegin - toPtime(clipDate, "00:00:00"))) / slotSeconds);
        for (long i = 0; i < n; ++i) {
            auto it = recording.find(k);
            // Carries on into the next day at its first slot. This also catches a start that was
            // rounded up to the end of its day.
            if (it != recording.end() && s == long(it->second.size())) {
                ++k;
                s = 0;
                it = recording.find(k);
            }
            // A slot rounded past the span's last day has no bit to set.
            if (it == recording.end() || s >= long(it->second.size()))
                break;
            it->second[size_t(s)] = true;
            ++s;
        }
    }
}

// Marks slots with sleep, using the map from calcRecordingSlots with the same dates and slot
// length. Sleep is first drawn on one flat row over all days, so markers across midnight need no
// special care.
void SeizureDataManager::calcSleepSlots(QDate first, QDate last, int slotSeconds, const DaySlotMap& recording,
                                        DaySlotMap& sleep) const
{
    const int slotsPerDay = 86400 / slotSeconds;
    const size_t total = size_t(slotsPerDay) * size_t(first.daysTo(last) + 1);
    std::vector<bool> flat(total, false);
    const ptime t0 = toPtime(first, "00:00:00"), t1 = toPtime(last, "23:59:59");
    // Cuts the run at both ends of the row, so a marker that runs past the period can simply pass
    // total as its count.
    auto setBits = [&](long from, long count) {
        for (long b = std::max(0L, from); b < from + count && b < long(total); ++b)
            flat[size_t(b)] = true;
    };
    for (const s_reportMarker& m : markerList) {
        if (!(m.markerType.contains(QLatin1String("Sleep-nocturnal")) || m.markerType.contains(QLatin1String("Sleep-daytime"))))
            continue;
        if (m.rating == Rejected || m.endTime < t0)
            continue;
        // The marker is cut to the period according to which of its ends lie inside. The first
        // slot is rounded down and the length up, so 1250 s at 300 s per slot set 5 slots.
        const bool beginAfter = m.beginTime > t0, beginBefore = m.beginTime < t0;
        const bool endBefore = m.endTime < t1, endAfter = m.endTime > t1;
        if (beginAfter && endBefore)
            setBits(wholeSeconds(m.beginTime - t0) / slotSeconds,
                    long(std::ceil(float(wholeSeconds(m.endTime - m.beginTime)) / float(slotSeconds))));
        else if (beginBefore && endBefore)
            setBits(0, long(std::ceil(float(wholeSeconds(m.endTime - t0)) / float(slotSeconds))));
        else if (beginAfter && endAfter)
            setBits(wholeSeconds(m.beginTime - t0) / slotSeconds, long(total));
        else if (beginBefore && endAfter)
            setBits(0, long(total));
    }
    for (const auto& [k, bits] : recording) {
        std::vector<bool> out(bits.size(), false);
        for (size_t j = 0; j < bits.size(); ++j) {
            const size_t flatIndex = size_t(k) * size_t(slotsPerDay) + j;
            // Sleep shows just where there is also a recording, whatever the marker says.
            out[j] = bits[j] && flatIndex < total && flat[flatIndex];
        }
        sleep[k] = out;
    }
}

// Copies the source slots on weekend days and gives the other days an empty row of the same
// length, so the result has an entry for each date.
void SeizureDataManager::calcWeekendSlots(QDate first, QDate last, int slotSeconds, const DaySlotMap& source,
                                          DaySlotMap& weekend)
{
    const std::vector<bool> flags = getWeekendDays(first, last);
    const int slotsPerDay = 86400 / slotSeconds;
    for (int k = 0; k < int(flags.size()); ++k) {
        auto it = source.find(k);
        weekend[k] = flags[size_t(k)] && it != source.end() ? it->second : std::vector<bool>(size_t(slotsPerDay), false);
    }
}

std::vector<bool> SeizureDataManager::getWeekendDays(QDate first, QDate last)
{
    std::vector<bool> flags;
    for (QDate d = first; d <= last; d = d.addDays(1))
        flags.push_back(d.dayOfWeek() >= 6);
    return flags;
}

// Each date is counted by itself. With an interval of 60, seizures at 23:59:30 and 00:00:10 count
// once on both dates.
std::vector<int> SeizureDataManager::getSeizuresPerDay(QDate first, QDate last, int singleSeizureInterval) const
{
    std::vector<int> perDay;
    for (QDate d = first; d <= last; d = d.addDays(1))
        perDay.push_back(countSeizures(toPtime(d, "00:00:00"), toPtime(d, "23:59:59"), singleSeizureInterval));
    return perDay;
}

// Returns false and leaves the outputs untouched if the file lies outside the period. A file that
// just touches a bound passes with a clip of zero length.
bool SeizureDataManager::clipFileToPeriod(const s_fileInfo& file, ptime from, ptime to, ptime& clipBegin,
                                          ptime& clipEnd)
{
    const ptime start = file.startTime, end = getFileEndTime(file);
    if (start > to || end < from)
        return false;
    clipBegin = std::max(start, from);
    clipEnd = std::min(end, to);
    return true;
}
