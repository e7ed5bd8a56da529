/*
 * Opens an encrypted EDF recording through the edfseal calls and delivers gains, 16-bit samples,
 * annotations and header fields from it. openFile hands over the key, lets the library fill the
 * header in m_hdr, marks the signals to deliver in m_allowedChannels and then checks their ranges.
 * The later queries read from these two members, so they depend on a successful openFile; the
 * handle in the header alone decides whether a file counts as open. A refusal inside openFile goes
 * through closeQuietly once the file has been opened, which leaves the reader ready for another
 * try. Work that is not specific to sealed files is passed to the dataif helpers.
 */
#include <sealport/Sealport.h>

#include <commonconfig/StoredPassword.h>
#include <edfseallib/edfseallib.h>

#include <dataif_common/EdfReaderSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pt = boost::posix_time;

// Name of the entry in the common configuration. It also appears in the wrong-key text, so
// renaming it changes both the lookup and the message.
const char* const Sealport::KeySetting = "Security/EdfSealKey";

using dataif::headerText;

namespace {

// Handed to the dataif helpers, which put it at the start of their error texts. Changing it
// changes messages that the tests compare word for word.
const char* const Reader = "Sealport";

// A NUL-terminated header text of at most N bytes, as bytes (for number conversions).
template <std::size_t N>
QByteArray headerBytes(const char (&field)[N])
{
    // strnlen stops at N, so a field without a terminating NUL is not read past its end.
    return QByteArray(field, int(strnlen(field, N)));
}

// A physical range text as double; 0.0 when the signal index or the text is not valid.
template <class Param>
double physValue(int signal, const char (Param::*field)[9], const edf_hdr_struct_decrypt& hdr)
{
    if (signal < 0 || signal >= EDFSEAL_MAX_SIGNALS)
        return 0.0;
    bool ok = false;
    const double v = headerBytes(hdr.signalparam[signal].*field).toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace

// Gives the 32-byte key that configuredKey falls back on. Files sealed with it open without any
// setting, so changing a word makes those files unreadable.
QByteArray Sealport::defaultKey()
{
    // Assembled at run time, so the key does not stand in the binary as one block.
    const std::uint32_t words[8] = {0x5e1a7c03u, 0x9b24d6f1u, 0x03c8e55au, 0x7f1d2b96u,
                                    0xc46e0a38u, 0x2a9f71e4u, 0x88b3c50du, 0x16e4f9a7u};
    QByteArray key(32, '\0');
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            key[4 * i + b] = char((words[i] >> (24 - 8 * b)) & 0xFF);
    return key;
}

// The setting holds the key as hex digits; a text that is not hex leads back to defaultKey.
// openFile calls this for each file it opens, so a changed setting counts from the next open on.
QByteArray Sealport::configuredKey()
{
    return readKeySetting(QString::fromLatin1(KeySetting), defaultKey());
}

Sealport::Sealport()
    : m_hdr(std::make_unique<edf_hdr_struct_decrypt>())
{
    // A zeroed header lets the getters without an open check return empty texts and zeros on a new
    // reader. The handle must be set afterwards, because 0 would count as open in isOpen.
    std::memset(m_hdr.get(), 0, sizeof *m_hdr);
    m_hdr->handle = -1;
}

Sealport::~Sealport()
{
    closeQuietly();
}

bool Sealport::isOpen() const
{
    return m_hdr->handle >= 0;
}

// Brings the reader back to the closed state and may be called at any time, also twice. It clears
// m_path, so an error text that names the file must be built before this call. The header fields
// other than the handle are not reset here.
void Sealport::closeQuietly()
{
    // The library handle goes first, since the library was given m_cFile to read from; the stream
    // is closed after that.
    if (m_hdr->handle >= 0)
        edfclose_file_cpp(m_hdr->handle);
    m_hdr->handle = -1;
    if (m_cFile) {
        std::fclose(m_cFile);
        m_cFile = nullptr;
    }
    m_path.clear();
    m_allowedChannels.clear();
}

// Words the codes that concern the sealing itself and leaves all others to the shared EDF texts.
// It reads m_path, so it must run before closeQuietly.
QString Sealport::openCodeText(int code) const
{
    const QString& path = m_path;
    switch (code) {
    case EDFSEAL_NOT_SEALED:
        return QStringLiteral("Sealport: the file '") + path + QStringLiteral("' is not an encrypted EDF file.");
    case EDFSEAL_UNSUPPORTED_VERSION:
        return QStringLiteral("Sealport: the file '") + path
               + QStringLiteral("' is an encrypted EDF file of an unsupported format version.");
    case EDFSEAL_WRONG_KEY:
        return QStringLiteral("Sealport: the file '") + path
               + QStringLiteral("' cannot be decrypted with the configured key (setting ")
               + QString::fromLatin1(KeySetting) + QStringLiteral(").");
    case EDFSEAL_DAMAGED:
        return QStringLiteral("Sealport: the file '") + path
               + QStringLiteral("' is damaged or truncated: its integrity check failed.");
    case EDFSEAL_CRYPTO_ERROR:
        return QStringLiteral("Sealport: the cipher library failed while opening file '") + path + QStringLiteral("'.");
    default:
        return dataif::edfOpenErrorText(Reader, code, path);
    }
}

// Returns 0 with gain and offset filled for the delivered channels, or -1 with a text in error.
// Calling it again for the file that is already open skips the opening and computes the channel
// choice and scaling afresh. fileName is rewritten with native separators.
int Sealport::openFile(QString& fileName, dataif::GainVector& gain, dataif::GainVector& offset,
                       QString& error, QString& message)
{
    Q_UNUSED(message);
    error.clear();
    fileName = QDir::toNativeSeparators(fileName);

    if (!isOpen()) {
        m_path = fileName;
        if (!m_file)
            m_file = std::make_unique<QFile>(fileName);
        const QByteArray path = fileName.toUtf8();
        m_cFile = std::fopen(path.constData(), "rb");
        if (!m_cFile) {
            error = QStringLiteral("Sealport::openFile: the file") + fileName + QStringLiteral(" does not exist.");
            return -1;
        }
        QByteArray key = configuredKey();
        // The call passes no length, so the buffer must be as long as the key the library expects.
        // The key has to be set before the open call below, and the local buffer is overwritten
        // only after it was handed over.
        edfseal_set_key(reinterpret_cast<const unsigned char*>(key.constData()));
        key.fill('\0');
        edfopen_file_readonly_cpp(path.constData(), m_cFile, m_hdr.get(), EDFSEAL_READ_ANNOTATIONS);
        if (!dataif::logEdfFileType(Reader, m_hdr->filetype)) {
            // A type of zero or above can be refused as well, but it is no error code. In that
            // case -100 is passed, so that openCodeText still receives a negative value.
            const int code = m_hdr->filetype < 0 ? m_hdr->filetype : -100;
            dataif::fail(error, openCodeText(code));
            closeQuietly();
            return -1;
        }
    } else if (fileName != m_path
               && QFileInfo(fileName).absoluteFilePath() != QFileInfo(m_path).absoluteFilePath()) {
        // Another recording while one is open: refused rather than answered with the old one,
        // and the open one is closed, so that a failed open leaves no file open. The text names
        // the file that is open.
        dataif::fail(error, dataif::edfOpenErrorText(Reader, EDFSEAL_ALREADY_OPENED, m_path));
        closeQuietly();
        return -1;
    }

    // selectChannels is shared between readers and works through these callbacks. It leaves its
    // choice in m_allowedChannels and the number of delivered channels in n, which sizes gain and
    // offset.
    dataif::ChannelSteps steps;
    steps.totalChannels = [this](int& count, QString& e) { return getTotalNumberOfChannels(count, e); };
    steps.filter = [this] { return filterOutChannelsWithDifferentSamplingRates(); };
    steps.channels = [this](int& count, QString& e) { return getNumberOfChannels(count, e); };
    int n = 0;
    if (dataif::selectChannels(Reader, steps, m_allowedChannels, n, error) < 0) {
        closeQuietly();
        return -1;
    }
    dataif::resizeGainAndOffset(gain, offset, n);
    const int total = int(m_allowedChannels.size());

    // The physical range texts of every signal, delivered or not, must be numbers.
    std::vector<float> physMax(std::size_t(total), 0.0f);
    std::vector<float> physMin(std::size_t(total), 0.0f);
    for (int i = 0; i < total; ++i) {
        bool maxOk = false;
        bool minOk = false;
        // toFloat also fails for a number beyond single precision: 1e39 is a valid double but sets
        // maxOk to false.
        physMax[std::size_t(i)] = headerBytes(m_hdr->signalparam[i].phys_max).toFloat(&maxOk);
        physMin[std::size_t(i)] = headerBytes(m_hdr->signalparam[i].phys_min).toFloat(&minOk);
        if (!maxOk || !minOk) {
            dataif::fail(error, QStringLiteral("Sealport::openFile: unable to understand phys_max and phys_min "
                                               "values being in header."));
            closeQuietly();
            return -1;
        }
    }
    // i counts the signals in the file, k the delivered ones. With the flags true, false, false,
    // true, signal 3 gets gain[1] and offset[1], which matches its column in getData.
    std::size_t k = 0;
    for (int i = 0; i < total; ++i) {
        if (!m_allowedChannels[i])
            continue;
        const edf_param_struct_decrypt& p = m_hdr->signalparam[i];
        // getData delivers qint16, so the declared range must fit: -32768 to 32767 passes, the
        // 24-bit range -8388608 to 8388607 is refused. Dropped signals are not held to this.
        if (p.dig_min < std::numeric_limits<qint16>::min() || p.dig_max > std::numeric_limits<qint16>::max()) {
            dataif::fail(error, QStringLiteral("Sealport::openFile: the digital range %1 to %2 of signal %3 ('%4') "
                                               "does not fit into 16 bits; the file cannot be read as 16-bit "
                                               "samples.")
                                    .arg(p.dig_min)
                                    .arg(p.dig_max)
                                    .arg(i)
                                    .arg(headerText(p.label)));
            closeQuietly();
            return -1;
        }
        // The usability check works on doubles, while the gain below is computed from the float
        // values read earlier.
        QString problem;
        if (!dataif::edfScaleUsable(headerBytes(p.phys_max).toDouble(), headerBytes(p.phys_min).toDouble(), p.dig_max,
                                    p.dig_min, problem)) {
            dataif::fail(error, QStringLiteral("Sealport::openFile: signal %1 ('%2') cannot be scaled: %3; the "
                                               "recording is refused.")
                                    .arg(i)
                                    .arg(headerText(p.label).trimmed(), problem));
            closeQuietly();
            return -1;
        }
        dataif::edfGainAndOffset(physMax[std::size_t(i)], physMin[std::size_t(i)], p.dig_max, p.dig_min,
                                 gain[k], offset[k]);
        ++k;
    }
    return 0;
}

int Sealport::closeFile(QString& error)
{
    error.clear();
    if (!isOpen())
        return dataif::fail(error, QStringLiteral("Sealport::closeFile: No file is open."));
    closeQuietly();
    m_file.reset();
    return 0;
}

// Counts the signals in the file, whether delivered or not; getNumberOfChannels gives the
// delivered ones.
int Sealport::getTotalNumberOfChannels(int& count, QString& error)
{
    error.clear();
    count = 0;
    if (!isOpen())
        return dataif::fail(error, dataif::noFileText(Reader, "getTotalNumberOfChannels"));
    count = m_hdr->edfsignals;
    return 0;
}

// Marks the signals at the most frequent rate in m_allowedChannels. The call to
// getSamplesPerSecond only proves that such a rate can be formed; its value is not used here. With
// rates of 256, 256 and 64 the third signal is dropped.
bool Sealport::filterOutChannelsWithDifferentSamplingRates()
{
    Rational::Rational<int> rate;
    QString error;
    if (getSamplesPerSecond(rate, error) != 0) {
        qCritical().noquote() << error;
        return false;
    }
    dataif::keepMostFrequentRate(*m_hdr, m_allowedChannels);
    return true;
}

int Sealport::getSamplesPerSecond(Rational::Rational<int>& rate, QString& error)
{
    error.clear();
    if (!isOpen())
        return dataif::fail(error, QStringLiteral("Sealport::getSamplesPerSecond() failed: no file is currently open."));
    // Checked before the rates are asked for, since a rate is the samples of a record divided by
    // its duration.
    if (m_hdr->datarecord_duration <= 0)
        return dataif::fail(error, QStringLiteral("Sealport::getSamplesPerSecond() failed: secondPerCycle is 0."));
    if (!dataif::exactRate(dataif::mostFrequentRate(getAllChannelsSamplingRates()), rate))
        return dataif::fail(error,
                            QStringLiteral("Sealport::getSamplesPerSecond() failed: the sampling rate is out of range."));
    return 0;
}

int Sealport::getStartTime(pt::ptime& start, QString& error)
{
    // A null header tells the helper that no file is open. The flag true keeps the fraction of the
    // start second, so a recording may start at 22:00:00.250.
    return dataif::readerStartTime(isOpen() ? m_hdr.get() : nullptr, Reader, "getStartTime", true, start, error);
}

int Sealport::getStartTimeAnnotationsRelatesTo(pt::ptime& start, QString& error)
{
    // Here the flag is false and the fraction is left out, because annotation onsets count from
    // the whole second.
    return dataif::readerStartTime(isOpen() ? m_hdr.get() : nullptr, Reader, "getStartTimeAnnotationsRelatesTo", false,
                                   start, error);
}

int Sealport::getNumberOfSamples(qint64& count, QString& error)
{
    error.clear();
    if (!isOpen())
        return dataif::fail(error, dataif::noFileText(Reader, "getNumberOfRecords"));
    // The first signal decides, even when it is not delivered: 64 samples in each of 10 records
    // give 640. The cast comes before the multiplication, so the product is formed in 64 bits.
    count = qint64(m_hdr->signalparam[0].smp_in_datarecord) * m_hdr->datarecords_in_file;
    return 0;
}

int Sealport::getNumberOfChannels(int& count, QString& error)
{
    count = 0;
    error.clear();
    if (!isOpen())
        return dataif::fail(error, dataif::noFileText(Reader, "getNumberOfChannels"));
    count = int(std::count(m_allowedChannels.begin(), m_allowedChannels.end(), true));
    // An open file without a delivered channel is an error, not an empty result; count is 0 then
    // as well.
    if (count == 0)
        return dataif::fail(error, QStringLiteral("Sealport::getNumberOfChannels() failed. There is no appropriate "
                                                  "EEG channels in this file."));
    return 0;
}

int Sealport::getChannelLabels(std::vector<QString>& labels, QString& error)
{
    error.clear();
    if (!isOpen())
        return dataif::fail(error, dataif::noFileText(Reader, "getChannelLabels"));
    // The flag selects the part of the label: false gives the electrode, such as "EEG T1", and
    // true in getReferenceElectrodes gives its reference, such as "T2". Entries are added for
    // delivered channels.
    dataif::appendLabelParts(*m_hdr, m_allowedChannels, false, labels);
    return 0;
}

int Sealport::getReferenceElectrodes(std::vector<QString>& references, QString& error)
{
    error.clear();
    if (!isOpen())
        return dataif::fail(error, dataif::noFileText(Reader, "getChannelLabels"));
    dataif::appendLabelParts(*m_hdr, m_allowedChannels, true, references);
    return 0;
}

int Sealport::getChannelTypes(std::vector<ElecType>& types, QString& error)
{
    error.clear();
    int n = 0;
    // This call also serves as the check for an open file, so the error text names
    // getNumberOfChannels. The types are added behind what the vector already holds.
    if (getNumberOfChannels(n, error) != 0)
        return -1;
    types.insert(types.end(), size_t(n), ELEC_EEG);
    return 0;
}

int Sealport::getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead, QString& birthDate,
                             QString& error)
{
    error.clear();
    dataif::headerPatientInfo(*m_hdr, patientName, nameTail, nameHead, birthDate);
    return 0;
}

int Sealport::getPatientCode(QString& code, QString& error)
{
    error.clear();
    code = headerText(m_hdr->patientcode);
    return 0;
}

qint64 Sealport::getData(qint64 firstSample, qint64 count, dataif::MatrixInt16CM& data,
                         dataif::ReliabilityMatrix& reliability, QString& error)
{
    error.clear();
    if (!isOpen())
        return dataif::fail(error, QStringLiteral("Sealport::getData: Error: no file is open."));
    // The callbacks hold a copy of the handle, but readBlock refers to the local vector chosen.
    // They are therefore valid only during this call and must not be stored.
    const int handle = m_hdr->handle;
    dataif::BlockSource source;
    source.channels = [this](int& n, QString& e) { return getNumberOfChannels(n, e); };
    source.rewind = [handle](int signal) { edfrewind_cpp(handle, signal); };
    source.seek = [handle](int signal, qint64 position) { return qint64(edfseek_cpp(handle, signal, position, 0)); };
    source.read = [handle](int signal, qint64 want, qint32* buffer) {
        return qint64(edfread_digital_samples_cpp(handle, signal, int(want), buffer));
    };
    // Maps columns to signals: column c of a block is signal chosen[c], in file order.
    std::vector<int> chosen;
    for (int i = 0; i < m_allowedChannels.size(); ++i)
        if (m_allowedChannels[i])
            chosen.push_back(i);
    source.readBlock = [handle, &chosen](qint64 first, qint64 want, qint32* const* columns) {
        return qint64(edfread_digital_block_cpp(handle, chosen.data(), int(chosen.size()), first, want, columns));
    };
    return dataif::readEdfBlock(Reader, m_path, m_allowedChannels, firstSample, count, data, reliability, source,
                                error);
}

int Sealport::getAnnotations(QList<AnnotationFromFile>& annotations, QString& error)
{
    error.clear();
    if (!isOpen()) {
        return dataif::fail(error, dataif::noFileText(Reader, "getAnnotations"));
    }
    // A count of zero is a success and leaves the list as it was.
    const int count = int(m_hdr->annotations_in_file & 0xFFFFFFFF);
    if (count <= 0)
        return 0;
    // Reading the first annotation serves as a probe: if it fails, the call ends with an error
    // before anything is appended. Later annotations that cannot be read are skipped one by one.
    edf_annotation_struct_decrypt record;
    if (edf_get_annotation_cpp(m_hdr->handle, 0, &record) < 0) {
        return dataif::fail(error, QStringLiteral("Sealport::getAnnotations(): unable to read the annotations of '")
                                       + m_path + QStringLiteral("'."));
    }
    // A bad start date does not stop the call: the annotations then carry no time and the
    // error text says why.
    pt::ptime reference;
    getStartTimeAnnotationsRelatesTo(reference, error);
    int fetched = 0;
    for (int i = 0; i < count; ++i) {
        if (edf_get_annotation_cpp(m_hdr->handle, i, &record) < 0)
            continue;
        AnnotationFromFile a;
        const qint64 microseconds = dataif::edfOnsetMicroseconds(record.onset);
        a.startTime = reference + pt::microseconds(microseconds);
        a.endTime = a.startTime;
        a.text = QString::fromUtf8(record.annotation, int(strnlen(record.annotation, sizeof record.annotation)));
        a.type = QStringLiteral("EDF Annotation");
        annotations.append(a);
        ++fetched;
    }
    if (fetched == 0) {
        const QString text = QStringLiteral("Sealport::getAnnotations(): The file contains annotations but none of "
                                            "them can be read.");
        // Appended rather than assigned, so that a reason left by the start time call above stays
        // in the text.
        error += text;
        qCritical().noquote() << text;
        return -1;
    }
    return 0;
}

qint32 Sealport::getDatarecordDuration() const
{
    // Keeps the low 32 bits of the library's duration; one second is 10000000.
    return qint32(std::uint32_t(std::uint64_t(m_hdr->datarecord_duration) & 0xFFFFFFFFu));
}

int Sealport::getDigMax(int signal) const
{
    // The index is checked against the size of the header array, not against the signals in the
    // file.
    return signal >= 0 && signal < EDFSEAL_MAX_SIGNALS ? m_hdr->signalparam[signal].dig_max : 0;
}

int Sealport::getDigMin(int signal) const
{
    return signal >= 0 && signal < EDFSEAL_MAX_SIGNALS ? m_hdr->signalparam[signal].dig_min : 0;
}

double Sealport::getPhysMax(int signal) const
{
    return physValue(signal, &edf_param_struct_decrypt::phys_max, *m_hdr);
}

double Sealport::getPhysMin(int signal) const
{
    return physValue(signal, &edf_param_struct_decrypt::phys_min, *m_hdr);
}

QString Sealport::getEquipment() const
{
    return headerText(m_hdr->equipment);
}

QList<QString> Sealport::getPrefilteringValues() const
{
    QList<QString> values;
    // A closed reader gives an empty list. Dropped signals are included, so the position is the
    // signal index in the file and not the column in getData.
    for (int i = 0; isOpen() && i < m_hdr->edfsignals; ++i)
        values << headerText(m_hdr->signalparam[i].prefilter);
    return values;
}

QList<QString> Sealport::getTransducerTypes() const
{
    QList<QString> values;
    for (int i = 0; isOpen() && i < m_hdr->edfsignals; ++i)
        values << headerText(m_hdr->signalparam[i].transducer);
    return values;
}

QList<QString> Sealport::getAllChannelLabels() const
{
    return dataif::allTrimmedLabels(*m_hdr);
}

QList<double> Sealport::getAllChannelsSamplingRates() const
{
    // Covers the dropped signals too; getSamplesPerSecond picks the most frequent of these values.
    return dataif::allSignalRates(*m_hdr);
}
