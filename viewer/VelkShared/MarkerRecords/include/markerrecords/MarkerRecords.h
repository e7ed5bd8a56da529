#pragma once

// Marker records that travel between the viewer's threads by value.

#include <QList>
#include <QMetaType>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

// A marker passed between widgets; markerId -2 marks one read from a recording file
// (an annotation or an impedance measurement) that is not stored yet.
struct s_marker
{
    qint32 markerId = -1;
    QString markerTypeName = QStringLiteral("Undefined");
    boost::posix_time::ptime beginTimePoint{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTimePoint{boost::posix_time::not_a_date_time};
    double durationSeconds = 0.0;
    QString comment;
    bool visible = true;
    bool deleted = false;
    qint32 montageId = -1;
    bool isFromFile = false;
    qint32 rating = 0;
    bool addedToReport = false;
    QString sleepStageAlgorithm;
    QString sleepStageUser;
};

typedef std::vector<s_marker> viewerMarkerVector;

Q_DECLARE_METATYPE(s_marker)
Q_DECLARE_METATYPE(QList<s_marker>)
Q_DECLARE_METATYPE(viewerMarkerVector)

// Registers "s_marker", "QList<s_marker>" and "viewerMarkerVector"; safe to call repeatedly.
void registerMarkerMetaTypes();
