/*
 * Works out sleep periods, nights and seizure sleep stages from a hypnogram that holds one stage
 * code per epoch, and writes them back through the database object. performTask picks the path by
 * mode. The analysis range is first widened, then handed to setAnalysisRange, and init reloads the
 * stage series, so that list index 0, hypnogramBegin and epochFlags describe the same range. The
 * window searches over epochFlags give sleep markers, user-changed markers replace the detected
 * ones they overlap, and runs of nocturnal markers are joined into bouts with stage totals.
 * Ordinary failures are logged and returned as false, while an index or time outside the loaded
 * series ends the process.
 */
#include "NoctiscanWorker.h"

#include "NoctiscanConstants.h"
#include "TimeTexts.h"

#include <markerstore/MarkerRating.h>

#include <QDebug>
#include <QtGlobal>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pt = boost::posix_time;
namespace gd = boost::gregorian;
using namespace noctiscan;

namespace {

const QString kTaskPrefix = QStringLiteral("NoctiscanWorker::performTask - ");
// The smallest step of the time comparison; subtracting it from an exclusive end gives the last
// instant that still belongs to the span.
const pt::time_duration kMicro = pt::microseconds(1);

// Spans include their begin and exclude their end, so neighbours that only touch do not intersect:
// 01:00-02:00 and 02:00-03:00 give false, while 01:00-02:00 and 01:59-03:00 give true.
bool spansIntersect(const pt::ptime& fb, const pt::ptime& fe, const pt::ptime& sb, const pt::ptime& se)
{
    const bool firstHasSecondBegin = fb <= sb && sb < fe;
    const bool secondHasFirstBegin = sb <= fb && fb < se;
    const bool secondReaches = sb < fb && !(se - kMicro < fb);
    return firstHasSecondBegin || secondHasFirstBegin || secondReaches;
}

// Parses the texts on each call and lets a parsing exception pass through, so callers need a try
// block around it, as combineMarkerLists has.
bool markersIntersect(const sleepMarker& a, const sleepMarker& b)
{
    return spansIntersect(readTime(a.beginTime), readTime(a.endTime), readTime(b.beginTime), readTime(b.endTime));
}

pt::ptime atTime(const gd::date& day, int hour, int minute)
{
    return pt::ptime(day, pt::hours(hour) + pt::minutes(minute));
}

} // namespace

NoctiscanWorker::NoctiscanWorker(QString patientID, QString startTime, QString endTime, QString mode, QString markerID,
                                 NoctiscanDatabase* database)
    : patientID(std::move(patientID)), startTime(std::move(startTime)), endTime(std::move(endTime)), mode(std::move(mode)),
      markerID(std::move(markerID)), database(database)
{
}

// Does not return, which is why callers use the result of the index conversions without an error
// check. std::exit does not unwind the stack, so local objects on the call path are not destroyed;
// on Linux the parent process sees exit status 255.
void NoctiscanWorker::endProcess()
{
    std::fflush(stdout);
    std::exit(-1);
}

// Reduces the stage codes to what the onset and offset searches need: 0 for wake, 1 for any sleep
// stage and missingDataFlag for code -1. Has to run after hypnogram and hypnogramLength are set,
// and again after each reload, because the flags share the hypnogram's indices.
void NoctiscanWorker::rebuildEpochFlags()
{
    epochFlags.clear();
    epochFlags.reserve(hypnogramLength + 122);
    for (int i = 0; i < hypnogramLength; ++i) {
        const int code = static_cast<int>(hypnogram[i]);
        epochFlags.append(code == -1 ? missingDataFlag : code == 0 ? 0 : 1);
    }
    // The wake padding is longer than either long window, so a sleep period still running at the
    // last loaded epoch finds its offset. With 1000 epochs that end asleep, the offset is index
    // 1000, the first padded one, which is the end time of the last real epoch.
    const int padding = qMax(onsetLongWindowEpochs, offsetLongWindowEpochs) + 2;
    for (int i = 0; i < padding; ++i)
        epochFlags.append(0);
}

// Indices outside the loaded values read as -1, the code for missing data. This covers the padded
// positions too, which exist in epochFlags but not in hypnogram.
int NoctiscanWorker::stageCode(int index) const
{
    if (index < 0 || index >= hypnogramLength || !hypnogram)
        return -1;
    return static_cast<int>(hypnogram[index]);
}

// Can be called repeatedly: the tasks call it again after widening the range, and indices taken
// before such a call no longer point to the same times. The flags are built last from the newly
// fetched array and length.
bool NoctiscanWorker::init()
{
    if (!database->loadHypnogramData()) {
        qCritical().noquote() << "NoctiscanWorker::init - Loading of hypnogram data failed for patient " + patientID;
        return false;
    }
    hypnogram = database->getHypnogramData(hypnogramLength);
    hypnogramBegin = database->getHypnogramBegin();
    // Without a valid time for value 0 no index could be turned into a time, so the run stops here
    // instead of failing later in the conversions.
    if (hypnogramBegin.is_special()) {
        qCritical().noquote() << "NoctiscanWorker::init - Loading of hypnogram data failed for patient " + patientID;
        return false;
    }
    rebuildEpochFlags();
    if (!checkIfDataStartsAtMarkerOnset()) {
        qCritical().noquote() << "NoctiscanWorker::init - Loading of already detected sleep markers failed for patient " + patientID;
        return false;
    }
    return true;
}

bool NoctiscanWorker::checkIfDataStartsAtMarkerOnset()
{
    QList<sleepMarker> markers;
    if (!database->getBeginOfAllSleepMarkersOfPatient(markers)) {
        qCritical().noquote() << "NoctiscanWorker::checkIfDataStartsAtMarkerOnset - getBeginOfAllSleepMarkersOfPatient returned with error.";
        return false;
    }
    return true;
}

bool NoctiscanWorker::performTask()
{
    const QString m = mode.toLower();
    // A seizure run reads the hypnogram and the sleep markers once, for its range widened by the
    // look-back (a first read of the bare range would only be read again).
    if (m == QLatin1String("seizure"))
        return performSeizureTask();
    if (!init()) {
        qCritical().noquote() << kTaskPrefix + "Initializing sleep marker and nocturnal sleep 'marker' detections failed.";
        return false;
    }
    // Both modes detect in the same way; the difference is carried by the mode text, which
    // performSleepTask passes on to storeNewMarkers.
    if (m == QLatin1String("sleep") || m == QLatin1String("gapfilling"))
        return performSleepTask();
    if (m == QLatin1String("nocturnal"))
        return performNocturnalTask();
    qCritical().noquote() << kTaskPrefix + "program is called with unknown 'mode' parameter: " + mode;
    return false;
}

// Detects again over whole nights rather than just the requested range, because a night cut off at
// the range's edge would be stored with a wrong onset or offset. The order is: widen the range,
// reload, detect, merge the user's changes, derive the bouts, store.
bool NoctiscanWorker::performSleepTask()
{
    auto fail = [](const char* text) {
        qCritical().noquote() << kTaskPrefix + QLatin1String(text);
        return false;
    };
    QList<nocturalSleepInfo> stored;
    if (!getExistingNocturnalSleepBouts(stored))
        return fail("reading of nocturnal sleep bouts from database failed.");
    if (!getNocturnalSleepBoutsInAnalysisRange(stored))
        return fail("getting nocturnal sleep bouts in analysis range failed.");
    // The range only grows, and the bouts must be in time order for first and last to be its outer
    // limits. A request for 02:00-04:00 inside a single stored night of 22:00-06:00 becomes
    // 22:00-06:00.
    if (!stored.isEmpty()) {
        try {
            if (readTime(stored.first().onsetTime) < readTime(startTime))
                startTime = stored.first().onsetTime;
            if (readTime(endTime) < readTime(stored.last().offsetTime))
                endTime = stored.last().offsetTime;
        } catch (const std::exception&) {
            return fail("caught exception.");
        }
    }
    // The database keeps its own copy of the range, so it must be told before init reloads the
    // series; otherwise the indices would still belong to the narrower range.
    database->setAnalysisRange(startTime, endTime);
    if (!init())
        return fail("Initializing sleep marker and nocturnal sleep 'marker' detections failed.");
    QList<sleepMarker> detected;
    if (!getSleepOnsetAndOffsetMarker(detected))
        return fail("getSleepOnsetAndOffsetMarker failed.");
    QList<sleepMarker> modified;
    if (!database->getModifiedSleepMarkersInRange(modified, startTime, endTime))
        return fail("getModifiedSleepMarkersInRange failed.");
    // Merged before the bouts are derived, so that the nights follow the user's markers where
    // these replaced detected ones.
    if (!combineMarkerLists(detected, modified))
        return fail("combineMarkerLists failed.");
    QList<nocturalSleepInfo> bouts;
    if (!getNocturnalSleepOnsetAndOffsetTableEntries(detected, bouts))
        return fail("getNocturnalSleepOnsetAndOffsetTableEntries failed.");
    if (!database->storeNewMarkers(detected, mode))
        return fail("Storing of sleep markers in database failed.");
    // Belongs directly before storeNewNocturalData, which carries out the delete and the insert in
    // one transaction. It is also needed when no bout was found, so that outdated nights in the
    // range disappear.
    if (!database->deleteNocturnalSleepBoutsInRange())
        return fail("Storing of nocturnal data in database failed.");
    if (!database->storeNewNocturalData(bouts))
        return fail("Storing of nocturnal data in database failed.");
    // Comes last, so a run that failed earlier leaves the session's time stamp as it was.
    if (!database->updateStillAliveTimeStamp(QStringLiteral("sleep")))
        return fail("Updating stillAliveTimeStamp in database failed.");
    return true;
}

// Derives the nights again around one marker given by its ID. Sleep is not detected anew here: the
// bouts come from the stored markers, and the hypnogram supplies the stage times.
bool NoctiscanWorker::performNocturnalTask()
{
    auto fail = [](const char* text) {
        qCritical().noquote() << kTaskPrefix + QLatin1String(text);
        return false;
    };
    QList<sleepMarker> markers;
    if (!getExistingSleepMarkerTimes(markers))
        return fail("Requesting existing sleep markers from database failed.");
    if (markerID.isEmpty())
        return fail("a valid marker ID is needed for performing task.");
    sleepMarker marker;
    if (!database->getActualMarkerFromID(markerID, marker))
        return fail("Requesting marker based on ID failed.");
    // takeRangeForNocturnalRangeDetection takes its second range from the previous members, so
    // they must be filled before startTime and endTime are overwritten. A requested range of
    // 20:00-23:00 and a marker of 22:30-23:30 give 20:00-23:30.
    previousStartTime = startTime;
    previousEndTime = endTime;
    startTime = marker.beginTime;
    endTime = marker.endTime;
    if (!takeRangeForNocturnalRangeDetection())
        return fail("determining the range of nocturnal detection failed.");
    QList<nocturalSleepInfo> bouts;
    if (!getExistingNocturnalSleepBouts(bouts))
        return fail("reading of nocturnal sleep bouts from database failed.");
    if (!getNocturnalSleepBoutsInAnalysisRange(bouts))
        return fail("getting nocturnal sleep bouts in analysis range failed.");
    // A second union, now of the range so far with the stored bouts around it, so that a night
    // which the marker touches is derived from its beginning to its end.
    if (!bouts.isEmpty()) {
        previousStartTime = startTime;
        previousEndTime = endTime;
        startTime = bouts.first().onsetTime;
        endTime = bouts.last().offsetTime;
        if (!takeRangeForNocturnalRangeDetection())
            return fail("determining the range of nocturnal detection failed.");
    }
    // Also without stored bouts the night of the changed marker is derived on the widened range.
    database->setAnalysisRange(startTime, endTime);
    if (!init())
        return fail("Initializing sleep marker and nocturnal sleep 'marker' detections failed.");
    // Filtered only now, against the fully widened range; the earlier and narrower range would
    // drop markers that belong to the same night.
    if (!getSleepMarkersInAnalysisRange(markers))
        return fail("getting markers in analysis range failed.");
    QList<nocturalSleepInfo> newBouts;
    if (!getNocturnalSleepOnsetAndOffsetTableEntries(markers, newBouts))
        return fail("getNocturnalSleepOnsetAndOffsetTableEntries failed.");
    if (!database->deleteNocturnalSleepBoutsInRange())
        return fail("Storing of nocturnal data in database failed.");
    if (!database->storeNewNocturalData(newBouts))
        return fail("Storing of nocturnal data in database failed.");
    // Works on its own copy of the list, so the bouts stored above rest on the marker types as
    // they were read.
    if (!updateMarkerType(markers))
        return fail("Updating marker type in database failed.");
    if (!database->updateStillAliveTimeStamp(QStringLiteral("sleep")))
        return fail("Updating stillAliveTimeStamp in database failed.");
    return true;
}

// Moves the start back by the look-back time, so that the epoch which decides the stage of a
// marker near the range's begin is loaded too. The later filter uses the same widened start, so
// seizure markers that end within the look-back are also handled.
bool NoctiscanWorker::performSeizureTask()
{
    try {
        startTime = timeText(readTime(startTime) - pt::seconds(stageLookbackSeconds));
        database->setAnalysisRange(startTime, endTime);
    } catch (const std::exception&) {
        qCritical().noquote() << kTaskPrefix + "caught exception.";
        return false;
    }
    if (!init()) {
        qCritical().noquote() << kTaskPrefix + "Initializing seizure marker sleep stage detections failed.";
        return false;
    }
    if (!handleSeizureMarkers()) {
        qCritical().noquote() << kTaskPrefix + "handling of seizure markers failed.";
        return false;
    }
    if (!database->updateStillAliveTimeStamp(QStringLiteral("seizure"))) {
        qCritical().noquote() << kTaskPrefix + "Updating stillAliveTimeStamp in database failed.";
        return false;
    }
    return true;
}

bool NoctiscanWorker::getExistingSleepMarkerTimes(QList<sleepMarker>& markers)
{
    if (!database->getExistingSleepMarkers(markers)) {
        qCritical().noquote() << "NoctiscanWorker::getExistingSleepMarkers - unable to read existing sleep markers from database for "
                                 "patient: " + patientID;
        return false;
    }
    // Runs from the back, so that removing an entry does not shift those still to be checked.
    for (int i = markers.size() - 1; i >= 0; --i)
        if (markers[i].rating == Rejected)
            markers.removeAt(i);
    return true;
}

bool NoctiscanWorker::getExistingNocturnalSleepBouts(QList<nocturalSleepInfo>& bouts)
{
    if (!database->getExistingNocturnalSleepBouts(bouts)) {
        qCritical().noquote() << "NoctiscanWorker::getExistingNocturnalSleepBouts - unable to read existing nocturnal sleep bouts from "
                                 "database for patient: " + patientID;
        return false;
    }
    return true;
}

// Extends startTime and endTime to the union with the previous range. All four texts are parsed
// before anything is assigned, so an unreadable time leaves both members unchanged.
bool NoctiscanWorker::takeRangeForNocturnalRangeDetection()
{
    try {
        const pt::ptime s = readTime(startTime), e = readTime(endTime);
        const pt::ptime ps = readTime(previousStartTime), pe = readTime(previousEndTime);
        if (ps < s)
            startTime = previousStartTime;
        if (e < pe)
            endTime = previousEndTime;
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::takeRangeForNocturnalSleepDetection - Exception in boost::posix_time";
        return false;
    }
    return true;
}

// Keeps markers that overlap the range or just touch its ends: with a range from 22:00, a marker
// ending at exactly 22:00 stays. When a time cannot be read, false is returned and the list may
// already be partly filtered.
bool NoctiscanWorker::getSleepMarkersInAnalysisRange(QList<sleepMarker>& markers)
{
    try {
        const pt::ptime s = readTime(startTime), e = readTime(endTime);
        for (int i = markers.size() - 1; i >= 0; --i)
            if (readTime(markers[i].endTime) < s || e < readTime(markers[i].beginTime))
                markers.removeAt(i);
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::getSleepMarkersInAnalysisRange - caught exception.";
        return false;
    }
    return true;
}

// Only the end of a seizure marker counts, as that is the time its sleep stage is looked up for;
// both limits of the range are included.
bool NoctiscanWorker::getSeizureMarkersInAnalysisRange(QList<seizureMarkerInfo>& markers)
{
    try {
        const pt::ptime s = readTime(startTime), e = readTime(endTime);
        for (int i = markers.size() - 1; i >= 0; --i) {
            const pt::ptime end = readTime(markers[i].endTime);
            if (end < s || e < end)
                markers.removeAt(i);
        }
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::getSeizureMarkersInAnalysisRange - caught exception.";
        return false;
    }
    return true;
}

// Replaces detected markers by the user-changed ones that overlap them. For detected 22:00-02:00
// and 02:30-06:00 with a user marker of 21:00-03:00, the first is replaced and the second dropped,
// leaving 21:00-03:00. A user marker that meets no detected one is not added. The detected list
// has to be in time order.
bool NoctiscanWorker::combineMarkerLists(QList<sleepMarker>& detected, QList<sleepMarker> modified)
{
    try {
        int d = 0;
        while (d < detected.size()) {
            const sleepMarker D = detected[d];
            QList<sleepMarker> hits;
            // A hit is taken out of the by-value list, so one user marker cannot enter the result
            // twice. The index advances only when nothing was taken, because takeAt moves the next
            // entry into the same place.
            for (int m = 0; m < modified.size();) {
                if (markersIntersect(D, modified[m]))
                    hits.append(modified.takeAt(m));
                else
                    ++m;
            }
            if (hits.isEmpty()) {
                ++d;
                continue;
            }
            // The user's markers take the detected one's place, in their order.
            detected.removeAt(d);
            for (int h = 0; h < hits.size(); ++h)
                detected.insert(d + h, hits[h]);
            // The first detected marker behind the inserted ones. The loop keeps this index while
            // it removes entries and stops at the first one that meets none of the hits, which is
            // enough because the list is ordered by time.
            const int after = d + hits.size();
            while (after < detected.size()) {
                bool meets = false;
                for (const sleepMarker& h : qAsConst(hits))
                    meets = meets || markersIntersect(h, detected[after]);
                if (!meets)
                    break;
                detected.removeAt(after);
            }
            // Steps over the inserted user markers, so that they are not themselves treated as
            // detected ones.
            d = after;
        }
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::combineMarkerLists - caught exception.";
        return false;
    }
    return true;
}

// Classifies stored markers as nocturnal or daytime again by their clock times. Needs a range that
// was loaded by init, since a marker time outside the series makes convertTimestampToListIndex end
// the process.
bool NoctiscanWorker::updateMarkerType(QList<sleepMarker> markers)
{
    try {
        for (sleepMarker& m : markers) {
            const pt::ptime s = readTime(startTime), e = readTime(endTime);
            const pt::ptime b = readTime(m.beginTime), end = readTime(m.endTime);
            // Requires a real overlap: a marker that only touches the range's begin or end keeps
            // its type, although getSleepMarkersInAnalysisRange lets it through.
            if (!(s < end && b < e))
                continue;
            bool nocturnal = false;
            if (!isNocturnalSleepMarker(convertTimestampToListIndex(b), convertTimestampToListIndex(end), nocturnal)) {
                qCritical().noquote() << "NoctiscanWorker::updateMarkerType - isNocturnalSleepMarker failed.";
                return false;
            }
            m.markerType = nocturnal ? kSleepNocturnal : kSleepDaytime;
            database->updateMarkerType(m);
        }
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::updateMarkerType - caught exception.";
        return false;
    }
    return true;
}

bool NoctiscanWorker::handleSeizureMarkers()
{
    const QString prefix = QStringLiteral("NoctiscanWorker::handleSeizureMarkers - ");
    QList<seizureMarkerInfo> markers;
    if (!database->fetchAllSeizureMarkersOfPatient(markers)) {
        qCritical().noquote() << prefix + "reading of seizure markers from database failed.";
        return false;
    }
    // Must come before the stage calculation, because a marker that ends beyond the loaded series
    // would end the process when its time is converted to an index.
    if (!getSeizureMarkersInAnalysisRange(markers)) {
        qCritical().noquote() << prefix + "getting seizure markers in analysis range failed.";
        return false;
    }
    if (!calculateSleepStagesForSeizureMarkers(markers)) {
        qCritical().noquote() << prefix + "calculateSleepStagesForSeizureMarkers failed.";
        return false;
    }
    if (!database->addSleepStageToSeizureMarkers(markers)) {
        qCritical().noquote() << prefix + "adding sleep stage to seizure markers in database failed.";
        return false;
    }
    return true;
}

bool NoctiscanWorker::calculateSleepStagesForSeizureMarkers(QList<seizureMarkerInfo>& markers)
{
    for (seizureMarkerInfo& m : markers) {
        pt::ptime end;
        try {
            end = readTime(m.endTime);
        } catch (const std::exception&) {
            qCritical().noquote() << "NoctiscanWorker::calculateSleepStagesForSeizureMarkers - caught exception.";
            return false;
        }
        // A marker that ends before the loaded values ends before the series' begin: no stage.
        const QString stage = end < hypnogramBegin ? kMissingData : getSleepStageOfMarker(convertTimestampToListIndex(end));
        // An empty text stands for a stage code outside -1 to 4 and stops the whole calculation;
        // missing data comes back as kMissingData and is stored like any other stage.
        if (stage.isEmpty())
            return false;
        m.sleepStage = stage;
    }
    return true;
}

// ---- onset and offset detection ----

pt::ptime NoctiscanWorker::convertListIndexToTimestamp(int index)
{
    if (hypnogramBegin.is_special()) {
        qCritical().noquote() << "NoctiscanWorker::convertListIndexToTimestamp - caught exception.";
        return pt::ptime(pt::not_a_date_time);
    }
    // Gives the begin of the epoch. The index is not checked against the length, so padded
    // positions give valid times after the data's end. The 64-bit product avoids an int overflow
    // for large indices.
    return hypnogramBegin + pt::seconds(qint64(index) * epochLengthSeconds);
}

// Counterpart of convertListIndexToTimestamp that rounds down to the epoch containing the time:
// with 30-second epochs, a time 95 s after hypnogramBegin gives index 3. Special, too early and
// too late times end the process instead of being reported to the caller.
int NoctiscanWorker::convertTimestampToListIndex(pt::ptime time)
{
    const pt::ptime start = hypnogramBegin;
    if (start.is_special()) {
        qCritical().noquote() << "NoctiscanWorker::convertTimestampToListIndex - caught exception.";
        endProcess();
    }
    if (time.is_special()) {
        qCritical().noquote() << "NoctiscanWorker::convertTimestampToListIndex - caught exception.";
        endProcess();
    }
    // Calculated from ticks to keep fractions of a second; whole seconds would turn half a second
    // before the begin into 0 and let it pass the next check.
    const double d = double((time - start).ticks()) / double(pt::time_duration::ticks_per_second());
    if (d < 0) {
        qCritical().noquote() << "NoctiscanWorker::convertTimestampToListIndex - Timestamp provided is before the file start time!";
        endProcess();
    }
    const double index = d / epochLengthSeconds;
    // Measured against the padded flags, not hypnogramLength, so that the end of a marker closing
    // at the last epoch still converts. A time exactly at the padding's end is accepted and gives
    // an index one past the last flag.
    if (index > double(epochFlags.size())) {
        qCritical().noquote() << "NoctiscanWorker::convertTimestampToListIndex - Timestamp provided is beyond the file end time!";
        endProcess();
    }
    return static_cast<int>(index);
}

// Counts flags other than 0, so missing epochs count according to missingDataFlag. Positions
// beyond the list add nothing and therefore act as wake; from must not be negative.
int NoctiscanWorker::asleepCount(int from, int length) const
{
    int count = 0;
    const int end = qMin(from + length, int(epochFlags.size()));
    for (int i = from; i < end; ++i)
        count += epochFlags[i] != 0 ? 1 : 0;
    return count;
}

// Returns the first index at or after startIndex where sleep begins and lasts, or -1. A candidate
// is a flag other than 0 that follows a 0 or opens the list: in 0 0 1 1 only index 2 qualifies.
// Both windows start at the candidate; if either holds too little sleep, the search moves on to
// the next such change.
int NoctiscanWorker::getNextSleepOnsetIdx(int startIndex)
{
    if (startIndex >= epochFlags.size()) {
        qCritical().noquote() << "NoctiscanWorker::getNextSleepOnsetIdx - start_idx beyond sleep data!";
        endProcess();
    }
    for (int i = qMax(startIndex, 0); i < epochFlags.size(); ++i) {
        if (!((i == 0 || epochFlags[i - 1] == 0) && epochFlags[i] != 0))
            continue;
        if (asleepCount(i, onsetShortWindowEpochs) < onsetShortWindowMinAsleep)
            continue;
        if (asleepCount(i, onsetLongWindowEpochs) >= onsetLongWindowMinAsleep)
            return i;
    }
    return -1;
}

// Mirror image of getNextSleepOnsetIdx: looks for the first change from sleep to wake that is
// followed by enough wake in both windows, so short awakenings do not end a sleep period.
int NoctiscanWorker::getNextSleepOffsetIdx(int startIndex)
{
    if (startIndex >= epochFlags.size()) {
        qCritical().noquote() << "NoctiscanWorker::getNextSleepOffsetIdx - start_idx beyond sleep data!";
        endProcess();
    }
    for (int i = qMax(startIndex, 0); i < epochFlags.size(); ++i) {
        if (!((i == 0 || epochFlags[i - 1] != 0) && epochFlags[i] == 0))
            continue;
        // Wake is the window length minus the sleeping epochs, so places cut off at the end of the
        // list count as wake.
        if (offsetShortWindowEpochs - asleepCount(i, offsetShortWindowEpochs) < offsetShortWindowMinAwake)
            continue;
        if (offsetLongWindowEpochs - asleepCount(i, offsetLongWindowEpochs) >= offsetLongWindowMinAwake)
            return i;
    }
    return -1;
}

// The end index is the first epoch no longer in the marker and is not counted: with 30-second
// epochs, 120 to 1080 gives 960 epochs, or 28800 s.
int NoctiscanWorker::getMarkerDuration(int beginIndex, int endIndex)
{
    if (endIndex < beginIndex) {
        qCritical().noquote() << "NoctiscanWorker::getMarkerDuration - marker_start_idx after marker_end_idx!";
        endProcess();
    }
    return (endIndex - beginIndex) * epochLengthSeconds;
}

// Alternates between the two searches, which gives markers in time order without overlap. The flag
// at an onset is not 0, so the offset found is always a later index and the loop moves forward
// until no further onset exists.
bool NoctiscanWorker::getSleepOnsetAndOffsetMarker(QList<sleepMarker>& markers)
{
    markers.clear();
    int index = 0;
    for (;;) {
        const int onset = getNextSleepOnsetIdx(index);
        if (onset == -1)
            return true;
        const int offset = getNextSleepOffsetIdx(onset);
        if (offset == -1) {
            qCritical().noquote() << "NoctiscanWorker::getSleepOnsetAndOffsetMarker - No offset found!";
            return false;
        }
        const int duration = getMarkerDuration(onset, offset);
        bool nocturnal = false;
        if (!isNocturnalSleepMarker(onset, offset, nocturnal)) {
            qCritical().noquote() << "NoctiscanWorker::getSleepOnsetAndOffsetMarker - isNocturnalSleepMarker failed.";
            return false;
        }
        // A sleep period of 20 h or more holds no plausible night: the staging has failed on
        // this recording (or it holds no wake). The marker is stored, but not silently.
        if (duration >= kImplausibleSleepSeconds) {
            // Built just for the two times in the warning; the marker added to the list below
            // takes its type from isNocturnalSleepMarker.
            const sleepMarker m = createMarkerFromIdx(onset, kSleepNocturnal, duration);
            qWarning().noquote() << QStringLiteral("NoctiscanWorker - a sleep period of %1 h from %2 to %3 holds no plausible "
                                                   "night; the sleep staging of this recording needs review.")
                                        .arg(duration / 3600.0, 0, 'f', 1)
                                        .arg(m.beginTime, m.endTime);
        }
        markers.append(createMarkerFromIdx(onset, nocturnal ? kSleepNocturnal : kSleepDaytime, duration));
        index = offset;
    }
}

// If a time cannot be formatted, an empty marker is returned instead of an error. The rating and
// sleepStageAlgorithm keep their default values.
sleepMarker NoctiscanWorker::createMarkerFromIdx(int index, QString markerType, int durationSeconds)
{
    sleepMarker marker;
    try {
        const pt::ptime begin = convertListIndexToTimestamp(index);
        const pt::ptime end = begin + pt::seconds(durationSeconds);
        marker.beginTime = markerTimeText(begin);
        marker.endTime = markerTimeText(end);
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::createMarkerFromIdx - caught exception.";
        return sleepMarker();
    }
    marker.comment = markerType == kSleepDaytime ? kNonNocturnalPrefix : QString();
    marker.markerType = markerType;
    // This is the stage stageLookbackEpochs before the onset, not the stage at the onset itself.
    marker.sleepStageUser = getSleepStageOfMarker(index);
    return marker;
}

// Names the stage found stageLookbackEpochs before the given index, so it tells what preceded the
// event. An index close to 0 leads to a position before the loaded values: with a look-back of 2,
// index 1 means the epoch just before hypnogramBegin, which is read from the database separately.
QString NoctiscanWorker::getSleepStageOfMarker(int index)
{
    int code = -1;
    try {
        const int j = index - stageLookbackEpochs;
        if (j >= 0) {
            code = stageCode(j);
        } else {
            // The epoch lies before the loaded values: read from it on, unless it lies before
            // the series' begin too (no stage there).
            if (hypnogramBegin.is_special())
                throw std::invalid_argument("time");
            const pt::ptime epoch = hypnogramBegin + pt::seconds(qint64(j) * epochLengthSeconds);
            // When the patient's begin is unknown or the epoch lies before it, nothing is read and
            // the code stays -1, which gives kMissingData.
            if (!database->patientBegin.is_special() && !(epoch < database->patientBegin)) {
                double* data = nullptr;
                int length = 0;
                if (!database->getHypnogramDataInRange(epoch, hypnogramBegin, &data, length)) {
                    qCritical().noquote() << "NoctiscanWorker::getSleepStageOfMarker - unable to read hypnogram data.";
                    endProcess();
                }
                // The read starts at the wanted epoch, so its first value is the answer; an empty
                // result counts as missing data. The buffer belongs to this method and is released
                // right after.
                code = length > 0 ? static_cast<int>(data[0]) : -1;
                delete[] data;
            }
        }
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::getSleepStageOfMarker - caught exception.";
        endProcess();
    }
    switch (code) {
    case 0: return kWake;
    case 1: return kN1;
    case 2: return kN2;
    case 3: return kN3;
    case 4: return kREM;
    case -1: return kMissingData;
    default:
        qCritical().noquote() << "NoctiscanWorker::getSleepStageOfMarker - unknown sleep stage " + QString::number(code);
        return QString();
    }
}

// ---- nocturnal bouts ----

bool NoctiscanWorker::isNocturnalSleepMarker(int onsetIndex, int offsetIndex, bool& isNocturnal)
{
    isNocturnal = false;
    if (offsetIndex < onsetIndex) {
        qCritical().noquote() << "NoctiscanWorker::isNocturnalSleepMarker - Onset marker idx is after offset marker idx!";
        return false;
    }
    try {
        const pt::ptime onset = convertListIndexToTimestamp(onsetIndex);
        const pt::ptime offset = convertListIndexToTimestamp(offsetIndex);
        if (onset.is_special() || offset.is_special())
            throw std::invalid_argument("time");
        // The night is assumed to start on the onset's date and end on the following one. A sleep
        // that ends before that start can only belong to the night before, so the window moves
        // back by a day. With a night of 22:00-06:00, sleep from 01:00 to 05:00 is compared with
        // the previous evening's window and is nocturnal, while 13:00-14:00 is not.
        pt::ptime nightStart = atTime(onset.date(), nightStartHour, nightStartMinute);
        pt::ptime nightEnd = atTime(onset.date() + gd::days(1), nightEndHour, nightEndMinute);
        if (offset < nightStart) {
            nightStart -= pt::hours(24);
            nightEnd -= pt::hours(24);
        }
        // Nocturnal when the onset or the offset falls inside the night, or when the sleep
        // encloses the whole night and both its ends lie outside.
        isNocturnal = (nightStart < onset && onset < nightEnd) || (nightStart < offset && offset < nightEnd)
                      || (onset < nightStart && nightEnd < offset);
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::isNocturnalSleepMarker - caught exception.";
        return false;
    }
    return true;
}

// Tells whether a nocturnal marker opens a new night. It compares with the previousMarker member,
// which the caller must set first. A time that cannot be read is logged and counts as no onset.
bool NoctiscanWorker::isNocturnalOnset(const sleepMarker& marker)
{
    try {
        if (marker.markerType != kSleepNocturnal)
            return false;
        if (previousMarker.markerType != kSleepNocturnal)
            return true;
        const pt::ptime begin = readTime(marker.beginTime), end = readTime(marker.endTime);
        // The start of the night this marker belongs to. With a night start of 20:00, a marker of
        // 02:00-06:00 gets 20:00 of the evening before: a predecessor that ended at 01:00 is part
        // of the same night, one that ended at 19:00 is not.
        pt::ptime boundary = atTime(begin.date(), nightStartHour, nightStartMinute);
        if (end < boundary)
            boundary -= pt::hours(24);
        return readTime(previousMarker.endTime) < boundary;
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::isNocturnalOnset - caught exception.";
        return false;
    }
}

// Uses the same boundary as isNocturnalOnset, seen from the following marker. For two nocturnal
// neighbours both methods therefore agree: where one night closes, the next marker opens another.
bool NoctiscanWorker::isNocturnalOffset(const sleepMarker& marker, const sleepMarker& next)
{
    try {
        if (marker.markerType != kSleepNocturnal)
            return false;
        if (next.markerType != kSleepNocturnal)
            return true;
        const pt::ptime begin = readTime(next.beginTime), end = readTime(next.endTime);
        pt::ptime boundary = atTime(begin.date(), nightStartHour, nightStartMinute);
        if (end < boundary)
            boundary -= pt::hours(24);
        return readTime(marker.endTime) < boundary;
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::isNocturnalOffset - caught exception.";
        return false;
    }
}

// Joins consecutive nocturnal markers of one night into a bout. Nocturnal markers of 22:00-01:00
// and 02:00-06:00 give one bout of 22:00-06:00, and the waking hour between them enters its stage
// times. The markers must be in time order and lie within the loaded series.
bool NoctiscanWorker::getNocturnalSleepOnsetAndOffsetTableEntries(const QList<sleepMarker>& markers, QList<nocturalSleepInfo>& bouts)
{
    bouts.clear();
    // Both values outlive a single marker: they are set at a night's onset and used at its offset,
    // which may come several markers later.
    QString onsetText;
    int onsetIndex = 0;
    try {
        for (int i = 0; i < markers.size(); ++i) {
            const sleepMarker& m = markers[i];
            bool isOnset;
            if (i == 0) {
                isOnset = m.markerType == kSleepNocturnal;
            } else {
                previousMarker = markers[i - 1];
                isOnset = isNocturnalOnset(m);
            }
            // The first and last markers have no neighbour on one side, so there the type alone
            // decides. A night cut off by the end of the list is therefore still closed.
            const bool isOffset = i == markers.size() - 1 ? m.markerType == kSleepNocturnal : isNocturnalOffset(m, markers[i + 1]);
            if (isOnset) {
                onsetIndex = convertTimestampToListIndex(readTime(m.beginTime));
                onsetText = m.beginTime;
            }
            if (isOffset) {
                const int offsetIndex = convertTimestampToListIndex(readTime(m.endTime));
                nocturalSleepInfo bout;
                bout.onsetTime = onsetText;
                bout.offsetTime = m.endTime;
                int from = 0, to = 0;
                QHash<QString, int> times;
                if (!setNocturnalRanges(onsetIndex, offsetIndex, from, to)
                    || !getEffectiveNocturnalSleepStageTimes(onsetIndex, offsetIndex, from, to, times)) {
                    qCritical().noquote()
                        << "NoctiscanWorker::getNocturnalSleepOnsetAndOffsetTableEntries - Unable to count sleep stage times.";
                    return false;
                }
                for (auto it = times.constBegin(); it != times.constEnd(); ++it)
                    bout.sleepStageTimes.insert(it.key(), it.value());
                bouts.append(bout);
            }
        }
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::getNocturnalSleepOnsetAndOffsetTableEntries - caught exception.";
        return false;
    }
    return true;
}

// Keeps the stored bouts around the analysis range and one more on each side, so a non-empty list
// does not become empty. Of five nights with the range inside the third, the second to fourth
// remain. The bouts must be in time order.
bool NoctiscanWorker::getNocturnalSleepBoutsInAnalysisRange(QList<nocturalSleepInfo>& bouts)
{
    if (bouts.isEmpty())
        return true;
    try {
        const pt::ptime s = readTime(startTime), e = readTime(endTime);
        int firstIndex = -1;
        int lastIndex = -1;
        for (int i = 0; i < bouts.size(); ++i) {
            const pt::ptime onset = readTime(bouts[i].onsetTime), offset = readTime(bouts[i].offsetTime);
            // No break here: the last bout that begins at or before the range's start wins,
            // whereas the check below keeps the first bout that ends at or after the range's end.
            if (!(s < onset))
                firstIndex = i;
            if (lastIndex < 0 && !(offset < e))
                lastIndex = i;
        }
        if (lastIndex < 0)
            lastIndex = bouts.size() - 1;
        // If no bout begins before the range, firstIndex is still -1, and the limit at 0 makes the
        // selection start with the first bout.
        const int from = qMax(firstIndex - 1, 0);
        const int to = qMin(lastIndex + 1, int(bouts.size()) - 1);
        bouts = bouts.mid(from, to - from + 1);
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::getNocturnalSleepBoutsInAnalysisRange - caught exception.";
        return false;
    }
    return true;
}

// Determines in which part of a bout missing epochs count as missing data: roughly midnight to
// 06:00, cut to the bout. A bout of 23:00-07:30 gives 00:00-06:00, one of 01:00-05:00 gives
// 01:00-05:00.
bool NoctiscanWorker::setNocturnalRanges(int onsetIndex, int offsetIndex, int& fromIndex, int& toIndex)
{
    try {
        const pt::ptime onset = convertListIndexToTimestamp(onsetIndex);
        const pt::ptime offset = convertListIndexToTimestamp(offsetIndex);
        if (onset.is_special() || offset.is_special())
            throw std::invalid_argument("time");
        const pt::time_duration six = pt::hours(6);
        pt::ptime from, to;
        if (onset.date() == offset.date()) {
            if (onset.time_of_day() >= six) {
                // A bout that begins after 06:00 and ends on the same day has no such part. As the
                // later test includes both limits, this leaves just the onset epoch.
                from = to = onset;
            } else {
                from = onset;
                to = offset.time_of_day() < six ? offset : pt::ptime(onset.date(), six);
            }
        } else {
            // A time built from a date alone is midnight, here the one that follows the onset.
            from = pt::ptime(onset.date() + gd::days(1));
            to = offset.time_of_day() < six ? offset : pt::ptime(offset.date(), six);
        }
        fromIndex = convertTimestampToListIndex(from);
        toIndex = convertTimestampToListIndex(to);
    } catch (const std::exception&) {
        qCritical().noquote() << "NoctiscanWorker::setNocturnalRanges - caught exception.";
        return false;
    }
    return true;
}

// Adds up the seconds per stage from beginIndex up to, but not including, endIndex. An unknown
// code makes the whole calculation fail.
bool NoctiscanWorker::getEffectiveNocturnalSleepStageTimes(int beginIndex, int endIndex, int missingFromIndex, int missingToIndex,
                                                          QHash<QString, int>& times)
{
    times.clear();
    // Stages that do not occur are thus present with 0 seconds, so the result has the same keys
    // for each bout.
    for (const QString& k : {kWake, kN1, kN2, kN3, kREM, kMissingData})
        times.insert(k, 0);
    for (int i = beginIndex; i < endIndex; ++i) {
        const int code = stageCode(i);
        switch (code) {
        case -1:
            // Missing epochs outside the limits go into no total, so the sum can be shorter than
            // the bout: with limits of 00:00-06:00, a gap at 03:00 counts and one at 06:30 does
            // not.
            if (missingFromIndex <= i && i <= missingToIndex)
                times[kMissingData] += epochLengthSeconds;
            break;
        case 0: times[kWake] += epochLengthSeconds; break;
        case 1: times[kN1] += epochLengthSeconds; break;
        case 2: times[kN2] += epochLengthSeconds; break;
        case 3: times[kN3] += epochLengthSeconds; break;
        case 4: times[kREM] += epochLengthSeconds; break;
        default:
            qCritical().noquote() << "NoctiscanWorker::getEffectiveNocturnalSleepStageTimes - Unknown sleep stage: " + QString::number(code);
            return false;
        }
    }
    return true;
}
