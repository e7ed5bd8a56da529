/*
 * Picks a reader for a recording, keeps it in m_reader and passes the calls on to it. openFile
 * does the choosing, from a test factory or from the file extension and the configuration, and a
 * failed open drops the reader again. m_type names the chosen reader and is cleared together with
 * it. Metadata is kept in this object and handed over at each open, so it has to be set before
 * openFile. The remaining getters refuse to work without a reader and otherwise return its result,
 * with only the channel labels being reworked here.
 */
#include <portselect/DataIF.h>

#include <applicationpath/ApplicationPath.h>
#include <edfport/EdfPort.h>
#include <sealport/Sealport.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <dataif_common/EdfReaderSupport.h>

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QMutex>
#include <QTextStream>

#include <new>

namespace {

const char* const ConfigReadFailed = "Failed to read DataInterface config.";

using dataif::fail;

// Guards the factory, which is shared by all DataIF objects of the process.
QMutex s_testReaderMutex;
DataIF::TestReaderFactory s_testReaderFactory;

// The factory runs while the lock is held, and the mutex is not recursive, so a factory must not
// call setTestReaderFactory or open a file through a DataIF without a reader. A null result leaves
// the choice to the extension.
DataIFCommon* testReader(const QString& fileName, QString& type)
{
    QMutexLocker lock(&s_testReaderMutex);
    return s_testReaderFactory ? s_testReaderFactory(fileName, type) : nullptr;
}

} // namespace

void DataIF::setTestReaderFactory(TestReaderFactory factory)
{
    QMutexLocker lock(&s_testReaderMutex);
    s_testReaderFactory = std::move(factory);
}

DataIF::DataIF()
{
    dataif::registerMetaTypes();
}

// The reader goes with the object, but its closeFile is not called from here; a caller who wants
// the result of closing calls closeFile first.
DataIF::~DataIF() = default;

void DataIF::setResourceFolder(const QString& folder)
{
    m_resourceFolder = folder;
}

// A folder that was set gets a slash at its end, "/tmp/cfg" becoming "/tmp/cfg/", because
// getChannelLabels appends its file name directly. The double slash in the configuration path does
// no harm, as POSIX reads it as one.
QString DataIF::resourceFolder() const
{
    return m_resourceFolder.isEmpty() ? resolveApplicationPath("/Resources/") : m_resourceFolder + "/";
}

// Type and reader go together, so getInterfaceType is empty again and the next openFile chooses
// afresh.
void DataIF::dropReader()
{
    m_type.clear();
    m_reader.reset();
}

// Fills m_conf with reader names and whether they are enabled. The details of a failure go to the
// log only; callers put the general ConfigReadFailed text into their error argument.
int DataIF::readDataIFConf()
{
    const QString path = resourceFolder() + "/DataIF_Conf.xml";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "Failed to open data interface config file " + path + ".";
        return -1;
    }
    // Read once, so that the validator and the parser below see the same bytes even if the file
    // changes in between.
    const QByteArray bytes = file.readAll();
    file.close();

    VelkXMLValidator validator;
    if (validator.validateXMLfile(bytes, resourceFolder() + "/DataIF_Conf.xsd") != 0) {
        qCritical().noquote() << "Invalid XML file or -scheme. DataIF_Conf.xml not successfully validated.";
        return -1;
    }
    QDomDocument doc;
    QString message;
    if (!doc.setContent(bytes, false, &message)) {
        qCritical().noquote() << "Failed to parse common config file DataIF_Conf.xml:" + message + ".";
        return -1;
    }
    for (QDomNode n = doc.documentElement().firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        // Comments and text between the elements become null elements and are passed over, as are
        // elements with another tag.
        if (e.isNull() || e.tagName() != QLatin1String("DataIF"))
            continue;
        // Only the exact value "1" enables a reader; "true" or a missing attribute disables it. If
        // a name occurs twice, the last entry counts.
        m_conf.insert(e.attribute("name"), e.attribute("enabled") == QLatin1String("1"));
    }
    return 0;
}

int DataIF::openFile(QString fileName, dataif::GainVector& gain, dataif::GainVector& offset,
                     QString& error, QString& message)
{
    // With a reader left from an earlier open, both this and the choice by extension are skipped.
    // A factory that returns a reader must also fill in the type, or the check for an empty m_type
    // below discards that reader.
    if (!m_reader)
        m_reader.reset(testReader(fileName, m_type));
    if (!m_reader) {
        // The configuration is read anew for every choice, so a change takes effect without a
        // restart. It comes before the look at the extension, so a broken configuration is
        // reported even for a file of unknown type.
        if (readDataIFConf() < 0)
            return fail(error, ConfigReadFailed);
        const bool edf = fileName.endsWith(".EDF", Qt::CaseInsensitive)
            || fileName.endsWith(".REC", Qt::CaseInsensitive)
            || fileName.endsWith(".BDF", Qt::CaseInsensitive);
        // The two flags exclude each other: "night.edfe" ends with ".edfe" but not with ".edf".
        const bool sealed = fileName.endsWith(".EDFE", Qt::CaseInsensitive);
        if (edf || sealed) {
            m_type = edf ? "EDF" : "EDFE";
            // A type that the configuration does not list counts as disabled. Clearing m_type
            // leads to the same "Unsupported data format." as an unknown extension.
            if (!m_conf.value(m_type, false)) {
                m_type.clear();
            } else {
                // nothrow turns a lack of memory into a null pointer, which the check below
                // reports as an error text instead of an exception.
                if (edf)
                    m_reader.reset(new (std::nothrow) EdfPort);
                else
                    m_reader.reset(new (std::nothrow) Sealport);
                if (!m_reader) {
                    m_type.clear();
                    return fail(error, "Initialization of data interface failed.");
                }
            }
        }
    }
    if (m_type.isEmpty()) {
        m_reader.reset();
        return fail(error, "Unsupported data format.");
    }

    // Sent at every open, also to a reader that is kept, and before the file is opened, so the
    // reader has the lists by then.
    FileMetaData meta;
    meta.allFiles = m_allFiles;
    meta.modalities = m_modalities;
    const int sent = m_reader->sendMetaData(meta, error);
    if (sent < 0) {
        dropReader();
        return sent;
    }
    QString path = fileName;
    const int rc = m_reader->openFile(path, gain, offset, error, message);
    if (rc >= 0)
        return rc;
    // This also drops a reader that has served earlier files, so after one failed open the next
    // file may get another type of reader.
    dropReader();
    return rc;
}

// The reader and its type survive the closing, so getInterfaceType still names it and the next
// openFile goes straight to it.
int DataIF::closeFile(QString& error)
{
    if (!m_reader)
        return 0;
    return m_reader->closeFile(error);
}

// The configuration is checked first, so a broken one gives -1 even without a reader. With a good
// one and no reader nothing is forwarded and the result is 0.
int DataIF::configureDatabase(QString fileName, const DBConnectionArgs& connection, QString& error)
{
    if (readDataIFConf() < 0)
        return fail(error, ConfigReadFailed);
    if (!m_reader)
        return 0;
    return m_reader->configureDatabase(fileName, connection, error);
}

// Only stores the two lists, replacing earlier ones, and cannot fail. An open reader learns of
// them at the next openFile.
int DataIF::sendMetaData(FileMetaData metaData, QString&)
{
    m_allFiles = metaData.allFiles;
    m_modalities = metaData.modalities;
    return 0;
}

QString DataIF::getInterfaceType() const
{
    return m_type;
}

int DataIF::getChannelLabels(std::vector<QString>& labels, QString& error)
{
    if (noReader("getChannelLabels", error))
        return -1;
    // Only the entries the reader appends are cleaned; what the caller had stays as it was.
    const size_t first = labels.size();
    const int rc = m_reader->getChannelLabels(labels, error);
    if (rc < 0)
        return rc;

    // A missing prefix file is no error: the labels then stay exactly as the reader gave them,
    // spaces included.
    QFile file(resourceFolder() + "channelPrefix.txt");
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "DataIF::getChannelLabels - file 'channelPrefix.txt' does not "
                                "exist, therefore it cannot be evaluated.";
        return rc;
    }
    QStringList prefixes;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // A line of blanks passes this test and is trimmed to an empty prefix, which the loop
        // below skips.
        if (!line.isEmpty())
            prefixes.append(line.trimmed());
    }
    file.close();

    for (size_t i = first; i < labels.size(); ++i) {
        QString label = labels[i];
        // Takes out inner spaces too, "EEG Fp1" becoming "EEGFp1". A prefix with a space inside
        // can therefore never match.
        label.remove(' ');
        // Each prefix works on what the earlier ones left, so the order in the file matters. With
        // "EEG" before "POL", "EEGPOLA1" becomes "POLA1" and then "A1"; the other way round it
        // ends as "POLA1".
        for (const QString& prefix : prefixes) {
            if (prefix.isEmpty())
                continue;
            // A match at either end, in any letter case, is required, but remove() then takes out
            // every occurrence: with "EEG", "EEGA1-EEGA2" becomes "A1-A2".
            if (label.trimmed().endsWith(prefix, Qt::CaseInsensitive)
                || label.startsWith(prefix, Qt::CaseInsensitive))
                label.remove(prefix, Qt::CaseInsensitive);
        }
        labels[i] = label;
    }
    return rc;
}

// Returns true when there is no reader and then names the refused method in the error text;
// otherwise the error text is left alone.
bool DataIF::noReader(const char* method, QString& error) const
{
    if (m_reader)
        return false;
    fail(error, QString("DataIF::%1: no data interface is active; open a file first.").arg(method));
    return true;
}

// Expands to two statements, so it has to be the whole body of a function with a parameter called
// error. That parameter is appended as the last argument, after at least one other.
#define VX_FORWARD(method, ...)               \
    if (noReader(#method, error))             \
        return -1;                            \
    return m_reader->method(__VA_ARGS__, error)

int DataIF::getStartTime(boost::posix_time::ptime& start, QString& error) { VX_FORWARD(getStartTime, start); }
int DataIF::getNumberOfSamples(qint64& count, QString& error) { VX_FORWARD(getNumberOfSamples, count); }
int DataIF::getSamplesPerSecond(Rational::Rational<int>& rate, QString& error) { VX_FORWARD(getSamplesPerSecond, rate); }
int DataIF::getNumberOfChannels(int& count, QString& error) { VX_FORWARD(getNumberOfChannels, count); }
int DataIF::getReferenceElectrodes(std::vector<QString>& references, QString& error) { VX_FORWARD(getReferenceElectrodes, references); }
int DataIF::getChannelTypes(std::vector<ElecType>& types, QString& error) { VX_FORWARD(getChannelTypes, types); }
int DataIF::getChannelPositions(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z, QString& error) { VX_FORWARD(getChannelPositions, x, y, z); }
int DataIF::getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead, QString& birthDate, QString& error) { VX_FORWARD(getPatientInfo, patientName, nameTail, nameHead, birthDate); }
int DataIF::getIsDiscontinous(bool& discontinuous, QString& error) { VX_FORWARD(getIsDiscontinous, discontinuous); }
int DataIF::getPatientFinished(bool& finished, QString& error) { VX_FORWARD(getPatientFinished, finished); }
int DataIF::getNewData(int count, dataif::MatrixFloatCM& data, QString& error) { VX_FORWARD(getNewData, count, data); }
// The matrix type of the caller selects the reader's overload at compile time. Nothing is
// converted or range-checked here, and the count returned is the reader's own.
qint64 DataIF::getData(qint64 first, qint64 count, dataif::MatrixDoubleCM& data, dataif::ReliabilityMatrix& reliability, QString& error) { VX_FORWARD(getData, first, count, data, reliability); }
qint64 DataIF::getData(qint64 first, qint64 count, dataif::MatrixInt32CM& data, dataif::ReliabilityMatrix& reliability, QString& error) { VX_FORWARD(getData, first, count, data, reliability); }
qint64 DataIF::getData(qint64 first, qint64 count, dataif::MatrixUInt16CM& data, dataif::ReliabilityMatrix& reliability, QString& error) { VX_FORWARD(getData, first, count, data, reliability); }
qint64 DataIF::getData(qint64 first, qint64 count, dataif::MatrixInt16RM& data, dataif::ReliabilityMatrix& reliability, QString& error) { VX_FORWARD(getData, first, count, data, reliability); }
qint64 DataIF::getData(qint64 first, qint64 count, dataif::MatrixInt16CM& data, dataif::ReliabilityMatrix& reliability, QString& error) { VX_FORWARD(getData, first, count, data, reliability); }
qint64 DataIF::getData(qint64 first, qint64 count, dataif::MatrixFloatCM& data, dataif::ReliabilityMatrix& reliability, QString& error) { VX_FORWARD(getData, first, count, data, reliability); }
int DataIF::getAnnotations(QList<AnnotationFromFile>& annotations, QString& error) { VX_FORWARD(getAnnotations, annotations); }
int DataIF::getVideoInformation(QList<VideoInformation>& videos, QString& error) { VX_FORWARD(getVideoInformation, videos); }
int DataIF::getMontages(QMap<QString, QString>& montages, QString& error) { VX_FORWARD(getMontages, montages); }
int DataIF::getLeaks(QMap<int, int>& leaks, QString& error) { VX_FORWARD(getLeaks, leaks); }
int DataIF::getImpedance(QList<ImpedanceFromFile>& impedances, QString& error) { VX_FORWARD(getImpedance, impedances); }
int DataIF::getPatientCode(QString& code, QString& error) { VX_FORWARD(getPatientCode, code); }
int DataIF::getPhysicalSegments(QList<FilePhysicalSegments>& segments, QString& error) { VX_FORWARD(getPhysicalSegments, segments); }
