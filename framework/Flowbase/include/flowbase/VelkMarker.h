#pragma once

#include <flowbase/Rational.h>
#include <flowbase/api.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QMetaType>
#include <QString>

#include <vector>

// Marker type by which a module marks a marker whose channelLabel holds a result document of
// its own ("<getResult>...</getResult>"); any other marker's label is plain text.
constexpr int kVelkResultDocumentMarkerType = 1000;

// One event reported by an algorithm module through a "Marker" output. The event is placed by
// processing cycle and sample; the two time functions turn that into clock times.
class FLOWBASE_API VelkMarker
{
public:
    QString channelLabel;
    int markerType = 1;   // 2 seizure, 5 spike
    int markerId = 0;
    int closedState = 0;  // 1: still open; 0 and 2: closed
    qint64 cycleIndex = 0;
    int sampleOffset = 0;
    int samplesPerCycle = 0;
    int durationSamples = 0;
    std::vector<int> extraValues;
    bool extraFlag = false;

    // Not-a-date-time when startTime is, or when the computation fails (logged).
    boost::posix_time::ptime getBeginTime(const boost::posix_time::ptime& startTime,
                                          const Rational::Rational<int>& secondsPerCycle) const;
    boost::posix_time::ptime getEndTime(const boost::posix_time::ptime& startTime,
                                        const Rational::Rational<int>& secondsPerCycle) const;
};

Q_DECLARE_METATYPE(VelkMarker)
