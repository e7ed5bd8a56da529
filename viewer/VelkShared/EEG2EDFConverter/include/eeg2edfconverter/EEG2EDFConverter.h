#pragma once

// Export of one encrypted recording (".edfe") as a plain EDF+ file: header, annotations and
// every sample (as physical values) through the EDF writer. One converter serves any number
// of conversions in a row, one at a time, in the thread that made it.
//
// The target is written under a temporary name in its folder and renamed to the target only
// after a successful close; a failed conversion leaves neither behind, and an existing target
// is never replaced.

#include <dataif_common/DataIFTypes.h>
#include <edfport/EdfPort.h>

#include <QList>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <vector>

class Sealport;

class EEG2EDFConverter
{
public:
    EEG2EDFConverter();
    ~EEG2EDFConverter();
    EEG2EDFConverter(const EEG2EDFConverter&) = delete;
    EEG2EDFConverter& operator=(const EEG2EDFConverter&) = delete;

    // True when the target was written and closed; otherwise false with a text for the user
    // in `error` (emptied first).
    bool convertToEDF(QString& sourcePath, QString& targetPath, QString& error);

    // Samples of one signal in one data record: the exact rate times the record duration
    // (units of 100 ns), rounded half away from zero.
    static qint64 samplesPerRecord(const Rational::Rational<int>& rate, qint64 recordDuration);

private:
    bool checkParameters();
    bool readMetadataFromSource();
    bool readPhysicalAndDigitalDimensions();
    bool doVerificationOfReadData();
    bool writeMetadataToDestination();
    bool writeSampleFrequency();
    bool writeChannelLabels();
    bool writePhysicalDimension();
    bool writePatientName();
    bool writePatientCode();
    bool writeBirthDate();
    bool writePhysicalDimensions();
    bool writeDigitalDimensions();
    bool writeAnnotations();
    bool writeStartTime();
    bool writeEquipment();
    bool writeTransducerTypes();
    bool writePreFilteringValues();
    bool readAndWriteEEGData();
    bool closeFiles();
    bool publishTarget();
    bool fail(const char* step, const QString& text, QString& error);
    void discardTarget();

    std::unique_ptr<Sealport> m_source;
    EdfPort m_writer;
    int m_handle = -1;
    QString m_partPath; // the target under its temporary name while it is written

    QString m_sourcePath;
    QString m_targetPath;
    dataif::GainVector m_gain;
    dataif::GainVector m_offset;

    int m_numberOfChannels = 0;
    boost::posix_time::ptime m_startTime;
    qint64 m_numberOfSamples = 0;
    std::vector<QString> m_channelLabels;
    std::vector<QString> m_referenceLabels;
    Rational::Rational<int> m_samplesPerSecond;
    qint64 m_datarecordDuration = 0; // units of 100 ns
    qint64 m_samplesPerRecord = 0;
    QString m_patientName;
    QString m_patientNameTail;
    QString m_patientNameHead;
    QString m_birthDate;
    QString m_patientCode;
    QList<AnnotationFromFile> m_annotations;
    QList<double> m_physMax;
    QList<double> m_physMin;
    QList<int> m_digMax;
    QList<int> m_digMin;
    QString m_equipment;
    QList<QString> m_transducerTypes;
    QList<QString> m_prefilteringValues;
};
