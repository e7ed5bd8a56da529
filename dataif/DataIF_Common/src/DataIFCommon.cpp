/*
 * Gives the queries of a data interface plain default answers. The information queries return 0
 * without looking anything up, so a caller sees success with nothing delivered, not an error. The
 * getData overloads go the other way: they pass their matrices to one shared helper that empties
 * them and returns -1 with a fixed text. No object state is read or written, so the calls may come
 * in any order. registerMetaTypes stands apart and makes the value types known to Qt's meta-type
 * system.
 */
#include <dataif_common/DataIFCommon.h>

const char* const DataIFCommon::WrongSpecializationText =
    "The data interface you are using tried to call the wrong specialization of getData.";

namespace {
// A template because the overloads differ only in the matrix type. Both matrices shrink to 0 x 0
// with their contents dropped (the false), so a caller must size them again before the next read.
// Unlike dataif::fail, this only sets the text and logs nothing.
template <typename M>
qint64 wrongSpecialization(M& data, dataif::ReliabilityMatrix& reliability, QString& error)
{
    data.resize(0, 0, false);
    reliability.resize(0, 0, false);
    error = QString::fromLatin1(DataIFCommon::WrongSpecializationText);
    return -1;
}
} // namespace

DataIFCommon::~DataIFCommon() = default;

int DataIFCommon::getChannelPositions(std::vector<double>& x, std::vector<double>& y,
                                      std::vector<double>& z, QString& error)
{
    x.clear();
    y.clear();
    z.clear();
    error.clear();
    return 0;
}

int DataIFCommon::getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead,
                                 QString& birthDate, QString& error)
{
    patientName.clear();
    nameTail.clear();
    nameHead.clear();
    birthDate.clear();
    error.clear();
    return 0;
}

// The error text is left as it was, so a caller must not read a message from it after this call.
int DataIFCommon::getIsDiscontinous(bool& discontinuous, QString&)
{
    discontinuous = false;
    return 0;
}

// Reports the patient as finished at once, so a caller that polls for the end does not wait.
int DataIFCommon::getPatientFinished(bool& finished, QString& error)
{
    error.clear();
    finished = true;
    return 0;
}

// An empty matrix together with 0 means that there are no new samples; it is not a failure.
int DataIFCommon::getNewData(int, dataif::MatrixFloatCM& data, QString& error)
{
    data.resize(0, 0, false);
    error.clear();
    return 0;
}

qint64 DataIFCommon::getData(qint64, qint64, dataif::MatrixDoubleCM& data,
                             dataif::ReliabilityMatrix& reliability, QString& error)
{
    return wrongSpecialization(data, reliability, error);
}

qint64 DataIFCommon::getData(qint64, qint64, dataif::MatrixInt32CM& data,
                             dataif::ReliabilityMatrix& reliability, QString& error)
{
    return wrongSpecialization(data, reliability, error);
}

qint64 DataIFCommon::getData(qint64, qint64, dataif::MatrixUInt16CM& data,
                             dataif::ReliabilityMatrix& reliability, QString& error)
{
    return wrongSpecialization(data, reliability, error);
}

qint64 DataIFCommon::getData(qint64, qint64, dataif::MatrixInt16RM& data,
                             dataif::ReliabilityMatrix& reliability, QString& error)
{
    return wrongSpecialization(data, reliability, error);
}

qint64 DataIFCommon::getData(qint64, qint64, dataif::MatrixInt16CM& data,
                             dataif::ReliabilityMatrix& reliability, QString& error)
{
    return wrongSpecialization(data, reliability, error);
}

qint64 DataIFCommon::getData(qint64, qint64, dataif::MatrixFloatCM& data,
                             dataif::ReliabilityMatrix& reliability, QString& error)
{
    return wrongSpecialization(data, reliability, error);
}

// The connection arguments are ignored, so a return of 0 does not show that a database was
// reached.
int DataIFCommon::configureDatabase(QString, const DBConnectionArgs&, QString& error)
{
    error.clear();
    return 0;
}

int DataIFCommon::getAnnotations(QList<AnnotationFromFile>& annotations, QString& error)
{
    annotations.clear();
    error.clear();
    return 0;
}

int DataIFCommon::getVideoInformation(QList<VideoInformation>& videos, QString& error)
{
    videos.clear();
    error.clear();
    return 0;
}

int DataIFCommon::getMontages(QMap<QString, QString>& montages, QString& error)
{
    montages.clear();
    error.clear();
    return 0;
}

int DataIFCommon::getLeaks(QMap<int, int>& leaks, QString& error)
{
    leaks.clear();
    error.clear();
    return 0;
}

int DataIFCommon::getImpedance(QList<ImpedanceFromFile>& impedances, QString& error)
{
    impedances.clear();
    error.clear();
    return 0;
}

int DataIFCommon::sendMetaData(FileMetaData, QString& error)
{
    error.clear();
    return 0;
}

// Only the error is cleared: the code keeps what the caller put in, so it should be initialised
// before the call.
int DataIFCommon::getPatientCode(QString&, QString& error)
{
    error.clear();
    return 0;
}

// Neither argument is touched; entries already in the list stay there.
int DataIFCommon::getPhysicalSegments(QList<FilePhysicalSegments>&, QString&)
{
    return 0;
}

// Queued signal-slot connections look argument types up by name, so this has to run before such a
// signal is emitted. Each string must match the spelling used in the signal's signature.
// Registering a type again is harmless.
void dataif::registerMetaTypes()
{
    qRegisterMetaType<AnnotationFromFile>("AnnotationFromFile");
    qRegisterMetaType<QList<AnnotationFromFile>>("QList<AnnotationFromFile>");
    qRegisterMetaType<ElecType>("ElecType");
    qRegisterMetaType<std::vector<ElecType>>("std::vector<ElecType>");
    qRegisterMetaType<FileMetaData>("FileMetaData");
}
