#pragma once

// Marker records that travel between the database watchers and the viewer's widgets by value.

#include <markerstore/MarkerRating.h>

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>


// One marker row of the database as the viewer holds it.
// The members are ordered so that none is padded (144 bytes): the viewer holds a record per
// marker in several lists.
struct s_MarkerResult
{
    qint32 markerId = -1;
    qint32 markerTypeId = -1;
    qint32 montageId = -1;
    qint32 sessionWorkUpId = -1;
    qint32 rating = -1;
    qint32 acnsMarkerId = -1;
    boost::posix_time::ptime beginTimePoint{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTimePoint{boost::posix_time::not_a_date_time};
    // The database texts of the times, held only where they are not the time point's own text
    // (`storedTimeText`): read them through markerBeginText and markerEndText. Not compared.
    QString beginTime;
    QString endTime;
    QString markerTypeName;
    QString comment;
    QColor color;
    bool visible = false;
    bool deleted = false;
    bool isFromFile = false;
    qint16 acnsMT2 = -1;
    QString sleepStageAlgorithm;
    QString sleepStageUser;
    boost::posix_time::ptime acnsBeginTimePoint{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime acnsEndTimePoint{boost::posix_time::not_a_date_time};
    QColor acnsColor;

    // Every field but the two time texts.
    bool operator==(const s_MarkerResult& other) const;
    bool operator!=(const s_MarkerResult& other) const { return !(*this == other); }
};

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

// One marker type with its colour and channel selection. A type that only the database
// defines carries its name followed by "*" (its map key is the name without it).
struct s_markerType
{
    QString name;
    qint32 markerTypeId = 0;
    bool isDefaultUndefined = false;
    QColor color;
    QString selectionType; // for example "allChannels"
    bool isFileFormatType = false;
    QString fileFormat;

    bool operator==(const s_markerType& other) const;
    bool operator!=(const s_markerType& other) const { return !(*this == other); }
};

typedef std::vector<s_MarkerResult> MarkerVector;
typedef std::map<int, s_MarkerResult> MarkerMap;
typedef std::map<QString, s_markerType> MarkerTypeMap;
typedef std::vector<s_marker> viewerMarkerVector;

Q_DECLARE_METATYPE(s_MarkerResult)
Q_DECLARE_METATYPE(MarkerVector)
Q_DECLARE_METATYPE(MarkerMap)
Q_DECLARE_METATYPE(MarkerTypeMap)
Q_DECLARE_METATYPE(s_marker)
Q_DECLARE_METATYPE(QList<s_marker>)
Q_DECLARE_METATYPE(viewerMarkerVector)
Q_DECLARE_METATYPE(s_markerType)

// The lighter marker of a row: id, type, begin, comment, file flag, rating and both sleep
// stages; every other field keeps its default (the end included).
s_marker markerFromResult(const s_MarkerResult& row);

// A row for a marker read from a recording file: id, both time points, comment, type, file,
// visible and deleted flags and montage; rating Locked.
s_MarkerResult resultFromFileMarker(const s_marker& marker);

// Registers "s_MarkerResult", "MarkerVector", "MarkerMap", "MarkerTypeMap", "s_marker",
// "QList<s_marker>", "viewerMarkerVector" and "s_markerType"; safe to call repeatedly and from
// any thread.
void registerMarkerMetaTypes();

// A time point as "yyyy-MM-dd HH:mm:ss", with ".zzz" (milliseconds, truncated) when it has a
// fraction of a second.
QString formatTimePointForDisplay(const boost::posix_time::ptime& time);

// The begin and end texts of a row as read or written: the held text, or, when the row holds
// none, the time point's own text ("yyyy-MM-dd HH:mm:ss" with ".zzz" when it has a fraction;
// empty for a special time).
QString markerBeginText(const s_MarkerResult& row);
QString markerEndText(const s_MarkerResult& row);

// What a row holds of the text a time was read from: nothing when the time point gives the same
// text (a row per marker need not carry 100,000 copies of what its times say), else the text.
QString storedTimeText(const QString& text, const boost::posix_time::ptime& time);
