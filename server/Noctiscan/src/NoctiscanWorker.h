#pragma once

#include "NoctiscanDatabase.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

// The detection task of one run: loads the hypnogram of the range and, by mode, stores sleep
// markers and nocturnal bouts, re-derives the bouts of a changed marker's night, or gives
// seizure markers their sleep stage.
class NoctiscanWorker : public QObject
{
    Q_OBJECT

public:
    NoctiscanWorker(QString patientID, QString startTime, QString endTime, QString mode, QString markerID,
                    NoctiscanDatabase* database);

    bool init();
    bool performTask();

    bool getExistingSleepMarkerTimes(QList<sleepMarker>& markers);
    bool getExistingNocturnalSleepBouts(QList<nocturalSleepInfo>& bouts);
    bool getSleepMarkersInAnalysisRange(QList<sleepMarker>& markers);
    bool getSeizureMarkersInAnalysisRange(QList<seizureMarkerInfo>& markers);
    bool takeRangeForNocturnalRangeDetection();
    bool combineMarkerLists(QList<sleepMarker>& detected, QList<sleepMarker> modified);
    bool updateMarkerType(QList<sleepMarker> markers);
    bool handleSeizureMarkers();
    bool calculateSleepStagesForSeizureMarkers(QList<seizureMarkerInfo>& markers);
    bool checkIfDataStartsAtMarkerOnset();

    // Onset and offset detection.
    boost::posix_time::ptime convertListIndexToTimestamp(int index);
    int convertTimestampToListIndex(boost::posix_time::ptime time);
    int getNextSleepOnsetIdx(int startIndex);
    int getNextSleepOffsetIdx(int startIndex);
    int getMarkerDuration(int beginIndex, int endIndex);
    bool getSleepOnsetAndOffsetMarker(QList<sleepMarker>& markers);
    sleepMarker createMarkerFromIdx(int index, QString markerType, int durationSeconds);
    QString getSleepStageOfMarker(int index);

    // Nocturnal bouts.
    bool isNocturnalSleepMarker(int onsetIndex, int offsetIndex, bool& isNocturnal);
    bool isNocturnalOnset(const sleepMarker& marker);
    bool isNocturnalOffset(const sleepMarker& marker, const sleepMarker& next);
    bool getNocturnalSleepBoutsInAnalysisRange(QList<nocturalSleepInfo>& bouts);
    bool getNocturnalSleepOnsetAndOffsetTableEntries(const QList<sleepMarker>& markers, QList<nocturalSleepInfo>& bouts);
    bool setNocturnalRanges(int onsetIndex, int offsetIndex, int& fromIndex, int& toIndex);
    bool getEffectiveNocturnalSleepStageTimes(int beginIndex, int endIndex, int missingFromIndex, int missingToIndex,
                                              QHash<QString, int>& times);

private:
    bool performSleepTask();
    bool performNocturnalTask();
    bool performSeizureTask();
    void rebuildEpochFlags();
    // Hypnogram value i; "MissingData" (-1) past the loaded values.
    int stageCode(int index) const;
    int asleepCount(int from, int length) const;
    [[noreturn]] void endProcess();

public:
    QString patientID;
    QString startTime;
    QString endTime;
    QString mode;
    QString markerID;
    double* hypnogram = nullptr;
    int hypnogramLength = 0;
    // Time of epoch index 0: the first loaded value's epoch, counted from the series' begin (not
    // the range's begin, which may lie before the series or inside an epoch).
    boost::posix_time::ptime hypnogramBegin{boost::posix_time::not_a_date_time};
    QList<int> epochFlags;
    sleepMarker previousMarker;
    NoctiscanDatabase* database = nullptr;
    QString previousStartTime;
    QString previousEndTime;
};
