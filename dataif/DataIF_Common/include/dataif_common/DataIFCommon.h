#pragma once

// The contract behind which every recording format is read.
//
// Every operation returns 0 (or a non-negative count where stated) on success and -1 on
// failure, with a trailing error text that is cleared at the start of the call unless the
// operation says otherwise. Failures are logged as critical. Nothing is thrown across it.
// Sample positions and counts are 64-bit.

#include <dataif_common/DataIFTypes.h>
#include <dataif_common/api.h>

struct DBConnectionArgs;

class DATAIF_COMMON_API DataIFCommon
{
public:
    // Text of the default getData overloads.
    static const char* const WrongSpecializationText;

    virtual ~DataIFCommon();

    // Required operations.
    virtual int openFile(QString& fileName, dataif::GainVector& gain, dataif::GainVector& offset,
                         QString& error, QString& message) = 0;
    virtual int closeFile(QString& error) = 0;
    virtual int getStartTime(boost::posix_time::ptime& start, QString& error) = 0;
    virtual int getNumberOfSamples(qint64& count, QString& error) = 0;
    virtual int getSamplesPerSecond(Rational::Rational<int>& rate, QString& error) = 0;
    virtual int getNumberOfChannels(int& count, QString& error) = 0;
    virtual int getChannelLabels(std::vector<QString>& labels, QString& error) = 0;
    virtual int getReferenceElectrodes(std::vector<QString>& references, QString& error) = 0;
    virtual int getChannelTypes(std::vector<ElecType>& types, QString& error) = 0;

    // Optional operations; the defaults answer with nothing.
    virtual int getChannelPositions(std::vector<double>& x, std::vector<double>& y,
                                    std::vector<double>& z, QString& error);
    virtual int getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead,
                               QString& birthDate, QString& error);
    // Default: false, error text untouched.
    virtual int getIsDiscontinous(bool& discontinuous, QString& error);
    virtual int getPatientFinished(bool& finished, QString& error);
    virtual int getNewData(int count, dataif::MatrixFloatCM& data, QString& error);

    // Block reads: rows = samples, columns = delivered channels. The caller sizes both
    // matrices (>= count rows, exactly getNumberOfChannels columns). A reader implements
    // the overload of its native type and returns the samples read per channel or -1;
    // the others resize both matrices to 0x0 and fail with WrongSpecializationText.
    virtual qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixDoubleCM& data,
                           dataif::ReliabilityMatrix& reliability, QString& error);
    virtual qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixInt32CM& data,
                           dataif::ReliabilityMatrix& reliability, QString& error);
    virtual qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixUInt16CM& data,
                           dataif::ReliabilityMatrix& reliability, QString& error);
    virtual qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixInt16RM& data,
                           dataif::ReliabilityMatrix& reliability, QString& error);
    virtual qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixInt16CM& data,
                           dataif::ReliabilityMatrix& reliability, QString& error);
    virtual qint64 getData(qint64 firstSample, qint64 count, dataif::MatrixFloatCM& data,
                           dataif::ReliabilityMatrix& reliability, QString& error);

    virtual int configureDatabase(QString fileName, const DBConnectionArgs& connection,
                                  QString& error);
    virtual int getAnnotations(QList<AnnotationFromFile>& annotations, QString& error);
    virtual int getVideoInformation(QList<VideoInformation>& videos, QString& error);
    virtual int getMontages(QMap<QString, QString>& montages, QString& error);
    virtual int getLeaks(QMap<int, int>& leaks, QString& error);
    virtual int getImpedance(QList<ImpedanceFromFile>& impedances, QString& error);
    virtual int sendMetaData(FileMetaData metaData, QString& error);
    // Default: clears the error, leaves the code unchanged.
    virtual int getPatientCode(QString& code, QString& error);
    // Default: touches neither argument.
    virtual int getPhysicalSegments(QList<FilePhysicalSegments>& segments, QString& error);

protected:
    DataIFCommon() = default;
    DataIFCommon(const DataIFCommon&) = delete;
    DataIFCommon& operator=(const DataIFCommon&) = delete;
};
