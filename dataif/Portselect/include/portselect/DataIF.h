#pragma once

// The one class through which programs read recordings. The first openFile picks the reader
// by the file's extension (".EDF", ".REC", ".BDF": "EDF"; ".EDFE": "EDFE"; any letter case)
// when "DataIF_Conf.xml" in Resources enables it; that reader then serves every later open
// until an open fails. Labels are rewritten by the prefix list "channelPrefix.txt".
// All operations return 0 (or a count) on success and -1 (or the reader's negative result)
// on failure with a text in the trailing error argument.

#include <portselect/api.h>

#include <dataif_common/DataIFCommon.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class PORTSELECT_API DataIF
{
public:
    DataIF();
    ~DataIF();
    DataIF(const DataIF&) = delete;
    DataIF& operator=(const DataIF&) = delete;

    int openFile(QString fileName, dataif::GainVector& gain, dataif::GainVector& offset,
                 QString& error, QString& message);
    // 0 without a reader (error text untouched).
    int closeFile(QString& error);
    int configureDatabase(QString fileName, const DBConnectionArgs& connection, QString& error);
    int sendMetaData(FileMetaData metaData, QString& error);
    // "EDF", "EDFE" or empty before a successful open.
    QString getInterfaceType() const;
    int getChannelLabels(std::vector<QString>& labels, QString& error);

    // Forwarded to the active reader; without one they fail with -1.
    int getStartTime(boost::posix_time::ptime& start, QString& error);
    int getNumberOfSamples(qint64& count, QString& error);
    int getSamplesPerSecond(Rational::Rational<int>& rate, QString& error);
    int getNumberOfChannels(int& count, QString& error);
    int getReferenceElectrodes(std::vector<QString>& references, QString& error);
    int getChannelTypes(std::vector<ElecType>& types, QString& error);
    int getChannelPositions(std::vector<double>& x, std::vector<double>& y,
                            std::vector<double>& z, QString& error);
    int getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead,
                       QString& birthDate, QString& error);
    int getIsDiscontinous(bool& discontinuous, QString& error);
    int getPatientFinished(bool& finished, QString& error);
    int getNewData(int count, dataif::MatrixFloatCM& data, QString& error);
    // Native types: "EDF" 32-bit integers, "EDFE" signed 16-bit column-major.
    qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixDoubleCM& data,
                   dataif::ReliabilityMatrix& reliability, QString& error);
    qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixInt32CM& data,
                   dataif::ReliabilityMatrix& reliability, QString& error);
    qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixUInt16CM& data,
                   dataif::ReliabilityMatrix& reliability, QString& error);
    qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixInt16RM& data,
                   dataif::ReliabilityMatrix& reliability, QString& error);
    qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixInt16CM& data,
                   dataif::ReliabilityMatrix& reliability, QString& error);
    qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixFloatCM& data,
                   dataif::ReliabilityMatrix& reliability, QString& error);
    int getAnnotations(QList<AnnotationFromFile>& annotations, QString& error);
    int getVideoInformation(QList<VideoInformation>& videos, QString& error);
    int getMontages(QMap<QString, QString>& montages, QString& error);
    int getLeaks(QMap<int, int>& leaks, QString& error);
    int getImpedance(QList<ImpedanceFromFile>& impedances, QString& error);
    int getPatientCode(QString& code, QString& error);
    int getPhysicalSegments(QList<FilePhysicalSegments>& segments, QString& error);

    // The folder of "DataIF_Conf.xml", its schema and "channelPrefix.txt"; by default the
    // program's Resources folder. For tools and tests that bring their own configuration.
    void setResourceFolder(const QString& folder);

    // Test-only seam for reader types this system does not contain: while set, an open
    // without an active reader asks it first; a reader it returns (its type name in `type`)
    // replaces the extension rules. Null (the default) leaves them alone.
    using TestReaderFactory = std::function<DataIFCommon*(const QString& fileName, QString& type)>;
    static void setTestReaderFactory(TestReaderFactory factory);

private:
    int readDataIFConf();
    QString resourceFolder() const;
    bool noReader(const char* method, QString& error) const;
    void dropReader();

    QMap<QString, bool> m_conf;
    std::unique_ptr<DataIFCommon> m_reader;
    QString m_type;
    QStringList m_allFiles;
    QStringList m_modalities;
    QString m_resourceFolder;
};
