#pragma once

// Reader of encrypted EDF recordings (".edfe") behind the data-interface contract.
//
// Decryption and parsing are EdfSealLib's; this class adds the channel selection (the
// signals at the most frequent rate), gains and offsets, the exact sampling rate, the start
// time, the label split, the patient fields and block reads of signed 16-bit samples.
// The key is the installation's: the common configuration's setting KeySetting (64 hex
// digits), or the built-in default when the setting is missing or invalid.

#include <sealport/api.h>

#include <dataif_common/DataIFCommon.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <memory>
#include <vector>

class QFile;
struct edf_hdr_struct_decrypt;

class SEALPORT_API Sealport : public DataIFCommon
{
public:
    // Setting of the common configuration that holds the key as 64 hex digits.
    static const char* const KeySetting;
    // The built-in default key (32 bytes), assembled at run time.
    static QByteArray defaultKey();
    // The key in use: KeySetting, or defaultKey() when that is missing or invalid.
    static QByteArray configuredKey();

    Sealport();
    ~Sealport() override;

    // The path's separators are made native in place. While a file is open, the same path
    // refills gain and offset; another path fails and closes the open file. A signal whose digital range does not fit
    // into 16 bits is refused (its samples could not be delivered unchanged).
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
    // Digital values (signed 16-bit, column-major); the caller applies gain and offset.
    qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixInt16CM& data,
                   dataif::ReliabilityMatrix& reliability, QString& error) override;
    // The annotations stored in the file (no "Events.xml" step, no continuity check).
    int getAnnotations(QList<AnnotationFromFile>& annotations, QString& error) override;
    int getPatientCode(QString& code, QString& error) override;

    // Header queries for the export to plain EDF; call them only while a file is open, with
    // a signal index from 0 to the number of signals - 1. They report no errors.
    qint32 getDatarecordDuration() const; // low 32 bits, units of 100 ns
    int getDigMax(int signal) const;
    int getDigMin(int signal) const;
    double getPhysMax(int signal) const; // 0.0 when the header text is not a number
    double getPhysMin(int signal) const;
    QString getEquipment() const;
    QList<QString> getPrefilteringValues() const; // every signal, delivered or not
    QList<QString> getTransducerTypes() const;
    // Trimmed labels of all signals (delivered or not); empty with no file open.
    QList<QString> getAllChannelLabels() const;
    // Rate of every signal in signal order.
    QList<double> getAllChannelsSamplingRates() const;

private:
    bool isOpen() const;
    void closeQuietly();
    bool filterOutChannelsWithDifferentSamplingRates();
    int getTotalNumberOfChannels(int& count, QString& error);
    int getStartTimeAnnotationsRelatesTo(boost::posix_time::ptime& start, QString& error);
    QString openCodeText(int code) const;

    std::FILE* m_cFile = nullptr;
    std::unique_ptr<QFile> m_file;
    QString m_path;
    std::unique_ptr<edf_hdr_struct_decrypt> m_hdr;
    QList<bool> m_allowedChannels;
};
