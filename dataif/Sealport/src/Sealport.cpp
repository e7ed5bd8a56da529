#include <sealport/Sealport.h>

#include <commonconfig/StoredPassword.h>
#include <edfseallib/edfseallib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

namespace pt = boost::posix_time;

const char* const Sealport::KeySetting = "Security/EdfSealKey";

namespace {

QString headerText(const char* text, size_t size)
{
    return QString::fromLatin1(text, int(strnlen(text, size)));
}

constexpr qint64 kTicksPerSecond = 10000000;
constexpr qint64 kMaxSamplesPerRead = 1 << 20;

} // namespace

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

QByteArray Sealport::configuredKey()
{
    return readKeySetting(QString::fromLatin1(KeySetting), defaultKey());
}

Sealport::Sealport()
    : m_hdr(std::make_unique<edf_hdr_struct_decrypt>())
{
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

void Sealport::fail(QString& error, const QString& text) const
{
    error = text;
    qCritical().noquote() << text;
}

void Sealport::closeQuietly()
{
    m_readBuffer.clear();
    m_readBuffer.shrink_to_fit();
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

QString Sealport::openCodeText(int code) const
{
    const QString& path = m_path;
    switch (code) {
    case EDFSEAL_MALLOC_ERROR:
        return QStringLiteral("Sealport: unable to open file '") + path + QStringLiteral("' - malloc error.");
    case EDFSEAL_NO_SUCH_FILE:
        return QStringLiteral("Sealport: can not open file '") + path + QStringLiteral("' - no such file or directory.");
    case EDFSEAL_FORMAT_ERRORS:
        return QStringLiteral("Sealport: the file '") + path
               + QStringLiteral("' is not EDF(+) or BDF(+) compliant, it contains format errors.");
    case EDFSEAL_TOO_MANY_FILES:
        return QStringLiteral("Sealport: too many files opened.");
    case EDFSEAL_READ_ERROR:
        return QStringLiteral("Sealport: a read error occurred while opening file '") + path;
    case EDFSEAL_ALREADY_OPENED:
        return QStringLiteral("Sealport: file '") + path + QStringLiteral("' has already been opened.");
    case EDFSEAL_DISCONTINUOUS:
        return QStringLiteral("Sealport: '") + path
               + QStringLiteral("' is an EDF+D (EDF+ discontinuous) file. This application is not designed to "
                                "open EDF+D files. Please convert it to another format, e.g. standard EDF or "
                                "EDF+C (EDF+ continuous) file!");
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
        return QStringLiteral("Sealport: unknown error while opening file '") + path;
    }
}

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
        edfseal_set_key(reinterpret_cast<const unsigned char*>(key.constData()));
        key.fill('\0');
        edfopen_file_readonly_cpp(path.constData(), m_cFile, m_hdr.get(), EDFSEAL_READ_ANNOTATIONS);
        switch (m_hdr->filetype) {
        case EDFSEAL_FILETYPE_EDF: qWarning("Sealport::openFile: file type is EDF"); break;
        case EDFSEAL_FILETYPE_EDFPLUS: qWarning("Sealport::openFile: file type is EDF+"); break;
        case EDFSEAL_FILETYPE_BDF: qWarning("Sealport::openFile: file type is BDF"); break;
        case EDFSEAL_FILETYPE_BDFPLUS: qWarning("Sealport::openFile: file type is BDF+"); break;
        default: {
            const int code = m_hdr->filetype < 0 ? m_hdr->filetype : -100;
            fail(error, openCodeText(code));
            closeQuietly();
            return -1;
        }
        }
    } else if (fileName != m_path
               && QFileInfo(fileName).absoluteFilePath() != QFileInfo(m_path).absoluteFilePath()) {
        // Another recording while one is open: refused rather than answered with the old one,
        // and the open one is closed, so that a failed open leaves no file open.
        fail(error, QStringLiteral("Sealport: file '") + fileName + QStringLiteral("' has already been opened."));
        closeQuietly();
        return -1;
    }

    int total = 0;
    if (getTotalNumberOfChannels(total, error) != 0) {
        fail(error, error + QStringLiteral("Sealport::openFile: getTotalNumberOfChannels failed."));
        closeQuietly();
        return -1;
    }
    m_allowedChannels.clear();
    for (int i = 0; i < total; ++i)
        m_allowedChannels.append(true);
    if (m_allowedChannels.isEmpty()) {
        fail(error, QStringLiteral("Sealport::openFile: allowed channel list is empty. Please check the "
                                   "electrodes of input file."));
        closeQuietly();
        return -1;
    }
    if (!filterOutChannelsWithDifferentSamplingRates()) {
        fail(error, QStringLiteral("Sealport::openFile: filterOutChannelsWithDifferentSamplingRates failed."));
        closeQuietly();
        return -1;
    }
    int n = 0;
    if (getNumberOfChannels(n, error) != 0) {
        closeQuietly();
        return -1;
    }
    if (offset.size() != size_t(n))
        offset.resize(size_t(n));
    if (gain.size() != size_t(n))
        gain.resize(size_t(n));

    std::size_t k = 0;
    for (int i = 0; i < total; ++i) {
        const edf_param_struct_decrypt& p = m_hdr->signalparam[i];
        bool maxOk = false;
        bool minOk = false;
        const float physMax = QByteArray(p.phys_max).toFloat(&maxOk);
        const float physMin = QByteArray(p.phys_min).toFloat(&minOk);
        if (!maxOk || !minOk) {
            fail(error, QStringLiteral("Sealport::openFile: unable to understand phys_max and phys_min values "
                                       "being in header."));
            closeQuietly();
            return -1;
        }
        if (!m_allowedChannels[i])
            continue;
        if (p.dig_min < std::numeric_limits<qint16>::min() || p.dig_max > std::numeric_limits<qint16>::max()) {
            fail(error, QStringLiteral("Sealport::openFile: the digital range %1 to %2 of signal %3 ('%4') does "
                                       "not fit into 16 bits; the file cannot be read as 16-bit samples.")
                            .arg(p.dig_min)
                            .arg(p.dig_max)
                            .arg(i)
                            .arg(headerText(p.label, sizeof p.label)));
            closeQuietly();
            return -1;
        }
        const float digMax = float(p.dig_max);
        const float digMin = float(p.dig_min);
        gain[k] = (physMax - physMin) / (digMax - digMin);
        offset[k] = physMin - digMin * gain[k];
        ++k;
    }
    return 0;
}

int Sealport::closeFile(QString& error)
{
    error.clear();
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::closeFile: No file is open."));
        return -1;
    }
    closeQuietly();
    m_file.reset();
    return 0;
}

int Sealport::getTotalNumberOfChannels(int& count, QString& error)
{
    error.clear();
    if (!isOpen()) {
        error = QStringLiteral("Sealport::getTotalNumberOfChannels() failed. No file is currently open.");
        return -1;
    }
    count = m_hdr->edfsignals;
    return 0;
}

double Sealport::signalRate(int signal) const
{
    const qint64 d = m_hdr->datarecord_duration;
    const double seconds = double(d / kTicksPerSecond) + double(d % kTicksPerSecond) / double(kTicksPerSecond);
    return double(m_hdr->signalparam[signal].smp_in_datarecord) / seconds;
}

double Sealport::mostFrequentRate() const
{
    std::vector<double> rates;
    for (int i = 0; i < m_hdr->edfsignals; ++i)
        rates.push_back(signalRate(i));
    double best = -1.0;
    int bestCount = 0;
    for (double r : rates) {
        const int c = int(std::count(rates.begin(), rates.end(), r));
        if (c > bestCount) {
            best = r;
            bestCount = c;
        }
    }
    return best;
}

bool Sealport::filterOutChannelsWithDifferentSamplingRates()
{
    Rational::Rational<int> rate;
    QString error;
    if (getSamplesPerSecond(rate, error) != 0) {
        qCritical().noquote() << error;
        return false;
    }
    const double best = mostFrequentRate();
    for (int i = 0; i < m_allowedChannels.size(); ++i)
        if (signalRate(i) != best)
            m_allowedChannels[i] = false;
    return true;
}

int Sealport::getSamplesPerSecond(Rational::Rational<int>& rate, QString& error)
{
    error.clear();
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::getSamplesPerSecond() failed: no file is currently open."));
        return -1;
    }
    if (m_hdr->datarecord_duration <= 0) {
        fail(error, QStringLiteral("Sealport::getSamplesPerSecond() failed: secondPerCycle is 0."));
        return -1;
    }
    const double scaled = std::trunc(mostFrequentRate() * 10000.0);
    if (!(std::fabs(scaled) <= double(std::numeric_limits<int>::max()))) {
        fail(error, QStringLiteral("Sealport::getSamplesPerSecond() failed: the sampling rate is out of range."));
        return -1;
    }
    const int n = int(scaled);
    const int g = n == 0 ? 10000 : std::gcd(std::abs(n), 10000);
    rate = Rational::Rational<int>(n / g, 10000 / g);
    return 0;
}

int Sealport::startTime(pt::ptime& start, bool withSubsecond, const char* method, QString& error)
{
    start = pt::ptime(pt::not_a_date_time);
    error.clear();
    const QString name = QString::fromLatin1(method);
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::") + name + QStringLiteral("() failed. No file is currently open."));
        return -1;
    }
    const int year = m_hdr->startdate_year;
    const int month = m_hdr->startdate_month;
    const int day = m_hdr->startdate_day;
    bool valid = year >= 1400 && year <= 9999 && month >= 1 && month <= 12 && day >= 1
                 && day <= boost::gregorian::gregorian_calendar::end_of_month_day(
                        static_cast<unsigned short>(year), static_cast<unsigned short>(month));
    if (valid) {
        try {
            start = pt::ptime(boost::gregorian::date(year, month, day),
                              pt::hours(m_hdr->starttime_hour) + pt::minutes(m_hdr->starttime_minute)
                                  + pt::seconds(m_hdr->starttime_second)
                                  + pt::milliseconds(withSubsecond ? m_hdr->starttime_subsecond / 10000 : 0));
        } catch (const std::exception&) {
            start = pt::ptime(pt::not_a_date_time);
        }
        valid = !start.is_not_a_date_time();
    }
    if (!valid) {
        start = pt::ptime(pt::not_a_date_time);
        fail(error, QStringLiteral("Sealport::") + name
                        + QStringLiteral("() - Error in function readHeader: starting time could not be "
                                         "interpreted as a valid date-time."));
        return -1;
    }
    return 0;
}

int Sealport::getStartTime(pt::ptime& start, QString& error)
{
    return startTime(start, true, "getStartTime", error);
}

int Sealport::getStartTimeAnnotationsRelatesTo(pt::ptime& start, QString& error)
{
    return startTime(start, false, "getStartTimeAnnotationsRelatesTo", error);
}

int Sealport::getNumberOfSamples(qint64& count, QString& error)
{
    error.clear();
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::getNumberOfRecords() failed. No file is currently open."));
        return -1;
    }
    count = qint64(m_hdr->signalparam[0].smp_in_datarecord) * m_hdr->datarecords_in_file;
    return 0;
}

int Sealport::getNumberOfChannels(int& count, QString& error)
{
    count = 0;
    error.clear();
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::getNumberOfChannels() failed. No file is currently open."));
        return -1;
    }
    count = int(std::count(m_allowedChannels.begin(), m_allowedChannels.end(), true));
    if (count == 0) {
        fail(error, QStringLiteral("Sealport::getNumberOfChannels() failed. There is no appropriate EEG "
                                   "channels in this file."));
        return -1;
    }
    return 0;
}

int Sealport::getChannelLabels(std::vector<QString>& labels, QString& error)
{
    error.clear();
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::getChannelLabels() failed. No file is currently open."));
        return -1;
    }
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (!m_allowedChannels[i])
            continue;
        const QString label = headerText(m_hdr->signalparam[i].label, sizeof m_hdr->signalparam[i].label).trimmed();
        const QStringList parts = label.split(QLatin1Char('-'), Qt::KeepEmptyParts, Qt::CaseSensitive);
        labels.push_back(parts.size() < 2 ? label : parts[0]);
    }
    return 0;
}

int Sealport::getReferenceElectrodes(std::vector<QString>& references, QString& error)
{
    error.clear();
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::getChannelLabels() failed. No file is currently open."));
        return -1;
    }
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (!m_allowedChannels[i])
            continue;
        const QString label = headerText(m_hdr->signalparam[i].label, sizeof m_hdr->signalparam[i].label).trimmed();
        const QStringList parts = label.split(QLatin1Char('-'), Qt::KeepEmptyParts, Qt::CaseSensitive);
        references.push_back(parts.size() < 2 ? QString() : parts[1]);
    }
    return 0;
}

int Sealport::getChannelTypes(std::vector<ElecType>& types, QString& error)
{
    error.clear();
    int n = 0;
    if (getNumberOfChannels(n, error) != 0)
        return -1;
    types.insert(types.end(), size_t(n), ELEC_EEG);
    return 0;
}

int Sealport::getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead, QString& birthDate,
                             QString& error)
{
    error.clear();
    patientName.clear();
    nameTail.clear();
    nameHead.clear();
    birthDate = headerText(m_hdr->birthdate, sizeof m_hdr->birthdate);
    const bool plus = m_hdr->filetype == EDFSEAL_FILETYPE_EDFPLUS || m_hdr->filetype == EDFSEAL_FILETYPE_BDFPLUS;
    QString source = plus ? QString() : headerText(m_hdr->patient, sizeof m_hdr->patient);
    if (source.isEmpty())
        source = headerText(m_hdr->patient_name, sizeof m_hdr->patient_name);

    const QStringList parts = source.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    patientName = parts.value(0);
    if (parts.size() > 2)
        birthDate = parts[2];
    QString name;
    for (int i = 3; i < parts.size(); ++i)
        name += parts[i];

    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int m = 0; m < 12; ++m)
        birthDate.replace(QString::fromLatin1(kMonths[m]), QStringLiteral("%1").arg(m + 1, 2, 10, QLatin1Char('0')),
                          Qt::CaseInsensitive);
    const QStringList dateParts = birthDate.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (dateParts.size() >= 3)
        birthDate = dateParts[2] + QLatin1Char('-') + dateParts[1] + QLatin1Char('-') + dateParts[0];

    const QStringList nameParts = name.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    nameHead = nameParts.value(0);
    nameTail = nameParts.value(1);
    if (nameHead.isEmpty() && nameTail.isEmpty()) {
        patientName = source;
        nameTail = source;
        nameHead.clear();
    }
    for (QString* text : {&nameTail, &nameHead, &birthDate, &patientName}) {
        *text = text->trimmed();
        if (*text == QLatin1String("X") || *text == QLatin1String("x"))
            text->clear();
    }
    return 0;
}

int Sealport::getPatientCode(QString& code, QString& error)
{
    error.clear();
    code = headerText(m_hdr->patientcode, sizeof m_hdr->patientcode);
    return 0;
}

qint64 Sealport::getData(qint64 firstSample, qint64 count, dataif::MatrixInt16CM& data,
                         dataif::ReliabilityMatrix& reliability, QString& error)
{
    error.clear();
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::getData: Error: no file is open."));
        return -1;
    }
    if (data.size1() < static_cast<std::size_t>(count)) {
        fail(error, QStringLiteral("Sealport::getData: Matrix 'inputData' has a too low number of rows."));
        return -1;
    }
    int n = 0;
    if (getNumberOfChannels(n, error) != 0)
        return -1;
    if (data.size2() != std::size_t(n)) {
        fail(error, QStringLiteral("Sealport::getData: Matrix 'inputData' has an invalid number of columns."));
        return -1;
    }
    if (reliability.size1() < static_cast<std::size_t>(count)) {
        fail(error, QStringLiteral("Sealport::getData: Matrix 'inputReliab' has a too low number of rows."));
        return -1;
    }
    if (reliability.size2() != std::size_t(n)) {
        fail(error, QStringLiteral("Sealport::getData: Matrix 'inputReliab' has an invalid number of columns."));
        return -1;
    }
    std::fill(data.data().begin(), data.data().end(), qint16(0));
    std::fill(reliability.data().begin(), reliability.data().end(), 0.0f);

    const int handle = m_hdr->handle;
    for (int i = 0; i < m_allowedChannels.size(); ++i)
        if (m_allowedChannels[i])
            edfrewind_cpp(handle, i);
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (m_allowedChannels[i] && edfseek_cpp(handle, i, firstSample, 0) < 0) {
            fail(error, QStringLiteral("Sealport::getData: error while seeking to sample %1 for channel %2")
                            .arg(firstSample)
                            .arg(i));
            return -1;
        }
    }
    try {
        m_readBuffer.assign(std::size_t(std::min(count, kMaxSamplesPerRead)), 0);
    } catch (const std::exception&) {
        fail(error, QStringLiteral("Sealport::getData: calloc error"));
        return -1;
    }

    qint64 firstCount = -1;
    bool unequal = false;
    std::size_t column = 0;
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (!m_allowedChannels[i])
            continue;
        qint64 done = 0;
        while (done < count) {
            const int want = int(std::min(count - done, kMaxSamplesPerRead));
            const int got = edfread_digital_samples_cpp(handle, i, want, m_readBuffer.data());
            if (got < 0) {
                fail(error, QStringLiteral("Sealport::getData: Failed to read from file '") + m_path
                                + QStringLiteral("'."));
                m_readBuffer.clear();
                return -1;
            }
            for (int s = 0; s < got; ++s) {
                const int v = m_readBuffer[std::size_t(s)];
                if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max()) {
                    fail(error, QStringLiteral("Sealport::getData: the sample %1 of signal %2 in '%3' does not fit "
                                               "into 16 bits.")
                                    .arg(v)
                                    .arg(i)
                                    .arg(m_path));
                    m_readBuffer.clear();
                    return -1;
                }
                data(std::size_t(done + s), column) = qint16(v);
                reliability(std::size_t(done + s), column) = 1.0f;
            }
            done += got;
            if (got < want)
                break;
        }
        if (firstCount < 0)
            firstCount = done;
        else if (done != firstCount)
            unequal = true;
        ++column;
    }
    m_readBuffer.clear();
    if (unequal) {
        fail(error, QStringLiteral("Sealport::getData: Error - not able to read euqal number of data for each channel."));
        return -1;
    }
    return firstCount < 0 ? 0 : firstCount;
}

int Sealport::getAnnotations(QList<AnnotationFromFile>& annotations, QString& error)
{
    error.clear();
    if (!isOpen()) {
        fail(error, QStringLiteral("Sealport::getAnnotations() failed. No file is currently open."));
        return -1;
    }
    const int count = int(m_hdr->annotations_in_file & 0xFFFFFFFF);
    if (count <= 0)
        return 0;
    edf_annotation_struct_decrypt record;
    if (edf_get_annotation_cpp(m_hdr->handle, 0, &record) < 0) {
        fail(error, QStringLiteral("Sealport::getAnnotations(): unable to read the annotations of '") + m_path
                        + QStringLiteral("'."));
        return -1;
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
        const qint64 microseconds = record.onset / 10;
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
        error += text;
        qCritical().noquote() << text;
        return -1;
    }
    return 0;
}

qint32 Sealport::getDatarecordDuration() const
{
    return qint32(std::uint32_t(std::uint64_t(m_hdr->datarecord_duration) & 0xFFFFFFFFu));
}

int Sealport::getDigMax(int signal) const
{
    return signal >= 0 && signal < EDFSEAL_MAX_SIGNALS ? m_hdr->signalparam[signal].dig_max : 0;
}

int Sealport::getDigMin(int signal) const
{
    return signal >= 0 && signal < EDFSEAL_MAX_SIGNALS ? m_hdr->signalparam[signal].dig_min : 0;
}

double Sealport::getPhysMax(int signal) const
{
    if (signal < 0 || signal >= EDFSEAL_MAX_SIGNALS)
        return 0.0;
    bool ok = false;
    const double v = QByteArray(m_hdr->signalparam[signal].phys_max).toDouble(&ok);
    return ok ? v : 0.0;
}

double Sealport::getPhysMin(int signal) const
{
    if (signal < 0 || signal >= EDFSEAL_MAX_SIGNALS)
        return 0.0;
    bool ok = false;
    const double v = QByteArray(m_hdr->signalparam[signal].phys_min).toDouble(&ok);
    return ok ? v : 0.0;
}

QString Sealport::getEquipment() const
{
    return headerText(m_hdr->equipment, sizeof m_hdr->equipment);
}

QList<QString> Sealport::getPrefilteringValues() const
{
    QList<QString> values;
    for (int i = 0; isOpen() && i < m_hdr->edfsignals; ++i)
        values << headerText(m_hdr->signalparam[i].prefilter, sizeof m_hdr->signalparam[i].prefilter);
    return values;
}

QList<QString> Sealport::getTransducerTypes() const
{
    QList<QString> values;
    for (int i = 0; isOpen() && i < m_hdr->edfsignals; ++i)
        values << headerText(m_hdr->signalparam[i].transducer, sizeof m_hdr->signalparam[i].transducer);
    return values;
}

QList<QString> Sealport::getAllChannelLabels() const
{
    QList<QString> labels;
    for (int i = 0; isOpen() && i < m_hdr->edfsignals; ++i)
        labels << headerText(m_hdr->signalparam[i].label, sizeof m_hdr->signalparam[i].label).trimmed();
    return labels;
}

QList<double> Sealport::getAllChannelsSamplingRates() const
{
    QList<double> rates;
    for (int i = 0; isOpen() && i < m_hdr->edfsignals; ++i)
        rates << signalRate(i);
    return rates;
}
