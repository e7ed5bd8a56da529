#pragma once

// Reader of EDF, EDF+ (continuous), BDF and BDF+ (continuous) recordings behind the
// data-interface contract, and the EDF+/BDF+ writer functions.
//
// Delivered channels are the signals sampled at the most frequent rate of the file;
// labels, references, gains, offsets and matrix columns follow their order.

#include <edfport/api.h>

#include <dataif_common/DataIFCommon.h>

#include <QList>
#include <QString>

#include <memory>
#include <set>

class QFile;
struct velk_edf_hdr_struct;

class EDFPORT_API EdfPort : public DataIFCommon
{
public:
    EdfPort();
    ~EdfPort() override;

    // The path's separators are made native in place. While a file is open, the same
    // path refills gain and offset; another path fails with the already-open text.
    int openFile(QString& fileName, dataif::GainVector& gain, dataif::GainVector& offset,
                 QString& error, QString& message) override;
    int closeFile(QString& error) override;
    int getStartTime(boost::posix_time::ptime& start, QString& error) override;
    int getNumberOfSamples(qint64& count, QString& error) override;
    int getSamplesPerSecond(Rational::Rational<int>& rate, QString& error) override;
    int getNumberOfChannels(int& count, QString& error) override;
    int getChannelLabels(std::vector<QString>& labels, QString& error) override;
    int getReferenceElectrodes(std::vector<QString>& references, QString& error) override;
    int getChannelTypes(std::vector<ElecType>& types, QString& error) override;
    int getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead,
                       QString& birthDate, QString& error) override;
    using DataIFCommon::getData;
    // Digital values; the caller applies gain and offset.
    qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixInt32CM& data,
                   dataif::ReliabilityMatrix& reliability, QString& error) override;
    // Annotations of "Events.xml" beside the recording first, then those of the file.
    int getAnnotations(QList<AnnotationFromFile>& annotations, QString& error) override;
    int getPatientCode(QString& code, QString& error) override;

    // Trimmed labels of all signals (delivered or not); empty with no file open.
    QList<QString> getAllChannelLabels() const;
    // Rate of every signal in signal order.
    QList<double> getAllChannelsSamplingRates() const;
    int getAnnotationsFromEventFile(QList<AnnotationFromFile>& annotations, QString& error);

    // ---- Writer (EDF+ and BDF+). Results are those of the EDF library, unchanged:
    // a handle >= 0 or 0 on success, negative on failure. Writer files still open when
    // the object is destroyed are closed.
    int edfopenfilewriteonly(const char* path, int filetype, int numberOfSignals);
    int edfsetsamplefrequency(int handle, int signal, int samplesPerRecord);
    int edfsetphysicalmaximum(int handle, int signal, double value);
    int edfsetphysicalminimum(int handle, int signal, double value);
    int edfsetdigitalmaximum(int handle, int signal, int value);
    int edfsetdigitalminimum(int handle, int signal, int value);
    int edfsetlabel(int handle, int signal, const char* text);
    int edfsetphysicaldimension(int handle, int signal, const char* text);
    int edfsetprefilter(int handle, int signal, const char* text);
    int edfsettransducer(int handle, int signal, const char* text);
    int edfsetstartdatetime(int handle, int year, int month, int day, int hour, int minute,
                            int second);
    int edfsetpatientname(int handle, const char* text);
    int edfsetpatientcode(int handle, const char* text);
    int edfsetbirthdate(int handle, int year, int month, int day);
    int edfsetpatientadditional(int handle, const char* text);
    int edfsetadmincode(int handle, const char* text);
    int edfsettechnician(int handle, const char* text);
    int edfsetequipment(int handle, const char* text);
    int edfsetrecordingadditional(int handle, const char* text);
    int edfsetdatarecordduration(int handle, int duration); // units of 10 us
    int edfwritephysicalsamples(int handle, double* samples);
    int edfwritedigitalsamples(int handle, int* samples);
    int edfwritedigitalshortsamples(int handle, short* samples);
    // onset and duration in units of 100 us (duration -1: none)
    int edfwriteannotationlatin1(int handle, long long onset, long long duration,
                                 const char* text);
    // The same with a UTF-8 text (cut to 40 bytes at a character boundary).
    int edfwriteannotationutf8(int handle, long long onset, long long duration, const char* text);
    int edfclosefile(int handle);

private:
    bool isOpen() const;
    void closeQuietly();
    bool filterOutChannelsWithDifferentSamplingRates();
    int getTotalNumberOfChannels(int& count, QString& error);
    int getStartTimeAnnotationsRelatesTo(boost::posix_time::ptime& start, QString& error);

    std::unique_ptr<QFile> m_file;
    QString m_path;
    std::unique_ptr<velk_edf_hdr_struct> m_hdr;
    QList<bool> m_allowedChannels;
    QList<qint64> m_recordOnsets;
    std::set<int> m_writerHandles;
};
