#pragma once

// Records of the EEG data requests and answers between the consumers, their viewer data
// modules and the one EEG viewer provider of a process. Plain value types: copied on every
// signal hop, registered for queued connections by registerViewerMetaTypes().

#include <commonconfig/DBConnectionArgs.h>
#include <flowbase/MetaTypes.h>
#include <flowbasetypes/ElecType.h>
#include <markerrecords/MarkerRecords.h>

#include <QColor>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class DBPatientsWatcher;

// Plot ids: each consumer keeps only the answers that carry its own id.
namespace viewerplot {
constexpr quint64 EEGPage = 0;
constexpr quint64 EEGImageGenerator = 2;
constexpr quint64 Spectrogram = 42;
} // namespace viewerplot

// One request for EEG.
struct s_viewerparams
{
    // Which program asks; selects the files the loader leaves out of a patient's files.
    enum PluginType : qint32 { Viewer = 0, SeizureAnalysis = 1, DeepSleep = 2 };

    // Recording files in the requester's order; read only by an initial request.
    QStringList files;
    // "notch_<n>,lowpass_<n>,highpass_<n>"; read by the dynamic filter module only.
    QString filterSettings;
    // "NONE": the recorded montage. The provider always answers with the recorded channels.
    QString montageName;
    // Decimal text, "1" for none.
    QString downSamplingFactor;
    QString processingOptions;
    // First sample wanted.
    boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
    // Samples wanted at the recording's rate; 0 none; -1 in an initial request: the first
    // five seconds from the recording's start.
    qint32 numberOfSamples = 0;
    // false: initial request (sources opened anew, answered by sig_sendInitialData);
    // true: data request (answered by sig_sendData).
    bool isInitialized = false;
    // Database of the session's or patient's files. Stays in the process: never logged.
    DBConnectionArgs dbConnectionArgs;
    qint32 sessionID = -1;
    qint32 patientID = -1;
    // Follow a growing last file.
    bool updateEndTime = false;
    // Source of a patient's file list; not owned.
    DBPatientsWatcher* patientsWatcher = nullptr;
    PluginType pluginType = Viewer;
};

// One group of channels.
struct s_channelGroup
{
    QString name;
    QColor color;
    QString electrodeType;
    // "<label>-<reference>" or the bare label, in channel order.
    std::vector<QString> channels;
};

// The channel arrangement sent with every answer.
struct s_channelSetup
{
    std::vector<s_channelGroup> groups;
    // The common reference electrode, "BIPOLAR" or "Unknown".
    QString reference;
};

// One impedance measurement of a recording.
struct s_impedanceMeasurement
{
    QStringList electrodes;
    QList<double> numericValues;
    QStringList values;
    boost::posix_time::ptime time{boost::posix_time::not_a_date_time};
};

// One video of a recording, in the data interface's field order.
struct s_videoInfo
{
    QString fileName;
    QString description;
    boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTime{boost::posix_time::not_a_date_time};
};

// Montages stored in a recording file: name to definition.
typedef QMap<QString, QString> FileMontagesMap;
typedef std::vector<s_impedanceMeasurement> impedanceMeasurementsVector;
typedef std::vector<s_videoInfo> viewerVideoInfoVector;

Q_DECLARE_METATYPE(s_viewerparams)
Q_DECLARE_METATYPE(s_channelSetup)
Q_DECLARE_METATYPE(s_impedanceMeasurement)
Q_DECLARE_METATYPE(s_videoInfo)
Q_DECLARE_METATYPE(impedanceMeasurementsVector)
Q_DECLARE_METATYPE(viewerVideoInfoVector)
Q_DECLARE_METATYPE(std::vector<QString>)

// Registers "s_viewerparams", "s_channelSetup", "ublas_matrix_fc", "FileMontagesMap",
// "viewerMarkerVector", "impedanceMeasurementsVector", "viewerVideoInfoVector" and the
// further types of the provider's signals ("std::vector<ElecType>", "Rational::Rational<int>",
// "boost::posix_time::ptime", "std::vector<QString>", "DBConnectionArgs"). Safe to call
// repeatedly and from any thread.
void registerViewerMetaTypes();
