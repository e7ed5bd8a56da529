#pragma once

#include <flowbase/MetaTypes.h>
#include <flowbasetypes/Rational.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/ublas/matrix.hpp>

#include <QByteArray>
#include <QColor>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <map>

// Records that the seizure worker's calculation thread hands to its result store through
// queued connections, and the maps they travel in.

// One pattern marker.
struct s_VigilarMarker
{
    int id = -1;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    QString patternTerm;    // the ACNS code
    QString markerTypeName;
};

// One seizure marker.
struct s_SeizureMarker
{
    int id = -1;
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    QString markerTypeName;
    QColor color;
    QString comment;
};

// One background-frequency epoch: four band shares (percent) and their sub-codes.
struct s_BGEEGMarker
{
    int id = -1;
    int secondId = -1;
    boost::posix_time::ptime beginTime;
    QByteArray data;
    boost::posix_time::ptime endTime;
    float bandShares[4] = {0.f, 0.f, 0.f, 0.f};
    std::int16_t bandClasses[4] = {0, 0, 0, 0};
    bool flag = false;
};

// The aEEG values of one block: one row per output sample, column 0 lower, column 1 upper.
struct s_AEEGMarker
{
    int firstId = -1;
    int secondId = -1;
    boost::numeric::ublas::matrix<double, boost::numeric::ublas::column_major> values;
};

// The aEEG output's configuration.
struct s_OutputConfig
{
    Rational::Rational<int> samplesPerSecond;
    Rational::Rational<int> effectiveDelay;
    std::map<int, QString> channelNames;
};

typedef std::map<int, s_VigilarMarker> vigilarMarkerMap;
typedef std::map<int, s_SeizureMarker> vigilarSeizureMap;
typedef std::map<int, s_AEEGMarker> vigilarAEEGMap;
typedef std::map<int, s_BGEEGMarker> vigilarBGEEGMap;

Q_DECLARE_METATYPE(s_VigilarMarker)
Q_DECLARE_METATYPE(s_SeizureMarker)
Q_DECLARE_METATYPE(s_AEEGMarker)
Q_DECLARE_METATYPE(s_BGEEGMarker)
Q_DECLARE_METATYPE(s_OutputConfig)
Q_DECLARE_METATYPE(vigilarMarkerMap)
Q_DECLARE_METATYPE(vigilarSeizureMap)
Q_DECLARE_METATYPE(vigilarAEEGMap)
Q_DECLARE_METATYPE(vigilarBGEEGMap)

// Registers the records and maps under the names above, with DBConnectionArgs and
// boost::posix_time::ptime, for queued connections. Idempotent.
void registerResultMetaTypes();
