#include <edfport/EdfPort.h>

#include <edflib/VelkEdf.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

namespace pt = boost::posix_time;

namespace {

int fail(QString& error, const QString& text)
{
    error = text;
    qCritical().noquote() << text;
    return -1;
}

QString openErrorText(int code, const QString& path)
{
    switch (code) {
    case VELK_EDF_MALLOC_ERROR:
        return "EdfPort: unable to open file '" + path + "' - malloc error.";
    case VELK_EDF_NO_SUCH_FILE_OR_DIRECTORY:
        return "EdfPort: can not open file '" + path + "' - no such file or directory.";
    case VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS:
        return "EdfPort: the file '" + path
            + "' is not EDF(+) or BDF(+) compliant, it contains format errors.";
    case VELK_EDF_MAXFILES_REACHED:
        return "EdfPort: too many files opened.";
    case VELK_EDF_FILE_READ_ERROR:
        return "EdfPort: a read error occurred while opening file '" + path;
    case VELK_EDF_FILE_ALREADY_OPENED:
        return "EdfPort: file '" + path + "' has already been opened.";
    case VELK_EDF_FILE_IS_DISCONTINUOUS:
        return "EdfPort: '" + path
            + "' is an EDF+D (EDF+ discontinuous) file. This application is not designed to "
              "open EDF+D files. Please convert it to another format, e.g. standard EDF or "
              "EDF+C (EDF+ continuous) file!";
    default:
        return "EdfPort: unknown error while opening file '" + path;
    }
}

QString headerText(const char* field)
{
    return QString::fromLatin1(field);
}

} // namespace

EdfPort::EdfPort()
    : m_hdr(new velk_edf_hdr_struct())
{
    m_hdr->handle = -1;
}

EdfPort::~EdfPort()
{
    closeQuietly();
    for (int handle : m_writerHandles)
        velk_edfclose_writer(handle);
}

bool EdfPort::isOpen() const
{
    return m_hdr->handle >= 0;
}

void EdfPort::closeQuietly()
{
    if (!isOpen())
        return;
    velk_edfclose_file(m_hdr->handle, m_file.get());
    m_file.reset();
    m_path.clear();
    m_hdr->handle = -1;
    m_allowedChannels.clear();
}

int EdfPort::openFile(QString& fileName, dataif::GainVector& gain, dataif::GainVector& offset,
                      QString& error, QString&)
{
    error.clear();
    fileName = QDir::toNativeSeparators(fileName);

    if (!isOpen()) {
        m_path = fileName;
        if (!m_file)
            m_file.reset(new QFile);
        const int rc = velk_edfopen_file_readonly(m_path, m_hdr.get(),
                                                  VELK_EDF_DO_NOT_READ_ANNOTATIONS, m_file.get());
        if (rc < 0 || m_hdr->filetype < 0) {
            const int code = m_hdr->filetype < 0 ? m_hdr->filetype : rc;
            m_hdr->handle = -1;
            return fail(error, openErrorText(code, m_path));
        }
        static const char* const typeNames[] = {"EDF", "EDF+", "BDF", "BDF+"};
        qWarning().noquote() << QString("EdfPort::openFile: file type is %1")
                                    .arg(typeNames[m_hdr->filetype & 3]);
    } else if (fileName != m_path
               && QFileInfo(fileName).absoluteFilePath() != QFileInfo(m_path).absoluteFilePath()) {
        // Another recording while one is open: refuse rather than answer with the old one.
        const QString text = openErrorText(VELK_EDF_FILE_ALREADY_OPENED, fileName);
        closeQuietly();
        return fail(error, text);
    }

    int total = 0;
    QString totalError;
    if (getTotalNumberOfChannels(total, totalError) < 0) {
        closeQuietly();
        return fail(error, totalError + "EdfPort::openFile: getTotalNumberOfChannels failed.");
    }
    m_allowedChannels.clear();
    for (int i = 0; i < total; ++i)
        m_allowedChannels.append(true);
    if (m_allowedChannels.isEmpty()) {
        closeQuietly();
        return fail(error, "EdfPort::openFile: allowed channel list is empty. Please check the "
                           "electrodes of input file.");
    }
    if (!filterOutChannelsWithDifferentSamplingRates()) {
        closeQuietly();
        return fail(error, "EdfPort::openFile: filterOutChannelsWithDifferentSamplingRates failed.");
    }
    int n = 0;
    if (getNumberOfChannels(n, error) < 0) {
        closeQuietly();
        return -1;
    }
    if (offset.size() != static_cast<size_t>(n))
        offset.resize(static_cast<size_t>(n));
    if (gain.size() != static_cast<size_t>(n))
        gain.resize(static_cast<size_t>(n));
    size_t k = 0;
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (!m_allowedChannels[i])
            continue;
        const velk_edf_param_struct& p = m_hdr->signalparam[i];
        const float physMax = static_cast<float>(p.phys_max);
        const float physMin = static_cast<float>(p.phys_min);
        const float digMax = static_cast<float>(p.dig_max);
        const float digMin = static_cast<float>(p.dig_min);
        gain[k] = (physMax - physMin) / (digMax - digMin);
        offset[k] = physMin - digMin * gain[k];
        ++k;
    }
    return 0;
}

int EdfPort::closeFile(QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::closeFile: No file is open.");
    closeQuietly();
    return 0;
}

int EdfPort::getTotalNumberOfChannels(int& count, QString& error)
{
    error.clear();
    count = 0;
    if (!isOpen())
        return fail(error, "EdfPort::getTotalNumberOfChannels() failed. No file is currently open.");
    count = m_hdr->edfsignals;
    return 0;
}

double EdfPort::signalRate(int signal) const
{
    const long long d = m_hdr->datarecord_duration;
    const double seconds = static_cast<double>(d / 10000000LL)
        + static_cast<double>(d % 10000000LL) / 10000000.0;
    return static_cast<double>(m_hdr->signalparam[signal].smp_in_datarecord) / seconds;
}

double EdfPort::mostFrequentRate() const
{
    const int n = isOpen() ? m_hdr->edfsignals : 0;
    double best = -1.0;
    int bestCount = 0;
    for (int i = 0; i < n; ++i) {
        const double r = signalRate(i);
        int c = 0;
        for (int j = 0; j < n; ++j)
            if (signalRate(j) == r)
                ++c;
        if (c > bestCount) {
            best = r;
            bestCount = c;
        }
    }
    return best;
}

QList<double> EdfPort::getAllChannelsSamplingRates() const
{
    QList<double> rates;
    const int n = isOpen() ? m_hdr->edfsignals : 0;
    for (int i = 0; i < n; ++i)
        rates.append(signalRate(i));
    return rates;
}

QList<QString> EdfPort::getAllChannelLabels() const
{
    QList<QString> labels;
    const int n = isOpen() ? m_hdr->edfsignals : 0;
    for (int i = 0; i < n; ++i)
        labels.append(headerText(m_hdr->signalparam[i].label).trimmed());
    return labels;
}

bool EdfPort::filterOutChannelsWithDifferentSamplingRates()
{
    Rational::Rational<int> rate;
    QString error;
    if (getSamplesPerSecond(rate, error) < 0) {
        qCritical().noquote() << error;
        return false;
    }
    const double best = mostFrequentRate();
    for (int i = 0; i < m_allowedChannels.size(); ++i)
        if (signalRate(i) != best)
            m_allowedChannels[i] = false;
    return true;
}

int EdfPort::getSamplesPerSecond(Rational::Rational<int>& rate, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::getSamplesPerSecond() failed: no file is currently open.");
    if (m_hdr->datarecord_duration <= 0)
        return fail(error, "EdfPort::getSamplesPerSecond() failed: secondPerCycle is 0.");
    const double scaled = mostFrequentRate() * 10000.0;
    if (!(std::fabs(scaled) < static_cast<double>(std::numeric_limits<int>::max())))
        return fail(error, "EdfPort::getSamplesPerSecond() failed: sampling rate out of range.");
    const int n = static_cast<int>(scaled);
    const int g = std::gcd(std::abs(n), 10000);
    rate = n == 0 ? Rational::Rational<int>(0, 1) : Rational::Rational<int>(n / g, 10000 / g);
    return 0;
}

int EdfPort::startTime(pt::ptime& start, bool withSubsecond, const char* method, QString& error)
{
    error.clear();
    start = pt::ptime(pt::not_a_date_time);
    if (!isOpen())
        return fail(error, QString("EdfPort::%1() failed. No file is currently open.").arg(method));
    const QString bad = QString("EdfPort::%1() - Error in function readHeader: starting time could "
                                "not be interpreted as a valid date-time.")
                            .arg(method);
    try {
        const int y = m_hdr->startdate_year;
        if (y < 1400 || y > 9999)
            return fail(error, bad);
        const boost::gregorian::date day(static_cast<unsigned short>(y),
                                         static_cast<unsigned short>(m_hdr->startdate_month),
                                         static_cast<unsigned short>(m_hdr->startdate_day));
        pt::time_duration t = pt::hours(m_hdr->starttime_hour) + pt::minutes(m_hdr->starttime_minute)
            + pt::seconds(m_hdr->starttime_second);
        if (withSubsecond)
            t += pt::milliseconds(m_hdr->starttime_subsecond / 10000);
        start = pt::ptime(day, t);
    } catch (const std::exception&) {
        start = pt::ptime(pt::not_a_date_time);
    }
    if (start.is_not_a_date_time())
        return fail(error, bad);
    return 0;
}

int EdfPort::getStartTime(pt::ptime& start, QString& error)
{
    return startTime(start, true, "getStartTime", error);
}

int EdfPort::getStartTimeAnnotationsRelatesTo(pt::ptime& start, QString& error)
{
    return startTime(start, false, "getStartTimeAnnotationsRelatesTo", error);
}

int EdfPort::getNumberOfSamples(qint64& count, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::getNumberOfRecords() failed. No file is currently open.");
    count = static_cast<qint64>(m_hdr->signalparam[0].smp_in_datarecord) * m_hdr->datarecords_in_file;
    return 0;
}

int EdfPort::getNumberOfChannels(int& count, QString& error)
{
    error.clear();
    count = 0;
    if (!isOpen())
        return fail(error, "EdfPort::getNumberOfChannels() failed. No file is currently open.");
    count = static_cast<int>(m_allowedChannels.count(true));
    if (count == 0)
        return fail(error, "EdfPort::getNumberOfChannels() failed. There is no appropriate EEG "
                           "channels in this file.");
    return 0;
}

int EdfPort::getChannelLabels(std::vector<QString>& labels, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::getChannelLabels() failed. No file is currently open.");
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (!m_allowedChannels[i])
            continue;
        const QString label = headerText(m_hdr->signalparam[i].label).trimmed();
        const QStringList parts = label.split('-', Qt::KeepEmptyParts, Qt::CaseSensitive);
        labels.push_back(parts.size() < 2 ? label : parts[0]);
    }
    return 0;
}

int EdfPort::getReferenceElectrodes(std::vector<QString>& references, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::getChannelLabels() failed. No file is currently open.");
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (!m_allowedChannels[i])
            continue;
        const QString label = headerText(m_hdr->signalparam[i].label).trimmed();
        const QStringList parts = label.split('-', Qt::KeepEmptyParts, Qt::CaseSensitive);
        references.push_back(parts.size() < 2 ? QString() : parts[1]);
    }
    return 0;
}

int EdfPort::getChannelTypes(std::vector<ElecType>& types, QString& error)
{
    error.clear();
    int n = 0;
    if (getNumberOfChannels(n, error) < 0)
        return -1;
    types.insert(types.end(), static_cast<size_t>(n), ELEC_EEG);
    return 0;
}

int EdfPort::getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead,
                            QString& birthDate, QString& error)
{
    error.clear();
    birthDate = headerText(m_hdr->birthdate);
    QString source;
    if (m_hdr->filetype == VELK_EDF_FILETYPE_EDF || m_hdr->filetype == VELK_EDF_FILETYPE_BDF) {
        source = headerText(m_hdr->patient);
        if (source.isEmpty())
            source = headerText(m_hdr->patient_name);
    } else {
        source = headerText(m_hdr->patient_name);
    }

    const QStringList parts = source.split(' ', Qt::KeepEmptyParts);
    patientName = parts.value(0);
    if (parts.size() > 2)
        birthDate = parts[2];
    QString name;
    for (int i = 3; i < parts.size(); ++i)
        name += parts[i];

    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int m = 0; m < 12; ++m)
        birthDate.replace(months[m], QString::asprintf("%02d", m + 1), Qt::CaseInsensitive);
    const QStringList date = birthDate.split('-', Qt::KeepEmptyParts);
    if (date.size() >= 3)
        birthDate = date[2] + "-" + date[1] + "-" + date[0];

    const QStringList nameParts = name.split('_', Qt::KeepEmptyParts);
    nameHead = nameParts.value(0);
    nameTail = nameParts.value(1);
    if (nameHead.isEmpty() && nameTail.isEmpty()) {
        patientName = source;
        nameTail = source;
        nameHead.clear();
    }
    for (QString* s : {&nameTail, &nameHead, &birthDate, &patientName}) {
        *s = s->trimmed();
        if (*s == "X" || *s == "x")
            s->clear();
    }
    return 0;
}

int EdfPort::getPatientCode(QString& code, QString& error)
{
    error.clear();
    code = headerText(m_hdr->patientcode);
    return 0;
}

qint64 EdfPort::getData(qint64 firstSample, qint64 count, dataif::MatrixInt32CM& data,
                        dataif::ReliabilityMatrix& reliability, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::getData: Error: no file is open.");
    if (static_cast<quint64>(count) > data.size1())
        return fail(error, "EdfPort::getData: Matrix 'inputData' has a too low number of rows.");
    int n = 0;
    if (getNumberOfChannels(n, error) < 0)
        return -1;
    if (data.size2() != static_cast<size_t>(n))
        return fail(error, "EdfPort::getData: Matrix 'inputData' has an invalid number of columns.");
    if (static_cast<quint64>(count) > reliability.size1())
        return fail(error, "EdfPort::getData: Matrix 'inputReliab' has a too low number of rows.");
    if (reliability.size2() != static_cast<size_t>(n))
        return fail(error, "EdfPort::getData: Matrix 'inputReliab' has an invalid number of columns.");

    std::fill(data.data().begin(), data.data().end(), 0);
    std::fill(reliability.data().begin(), reliability.data().end(), 0.0f);

    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (m_allowedChannels[i])
            velk_edfrewind(m_hdr->handle, i);
    }
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (m_allowedChannels[i] && velk_edfseek(m_hdr->handle, i, firstSample) < 0)
            return fail(error, QString("EdfPort::getData: error while seeking to sample %1 for channel %2")
                                   .arg(firstSample)
                                   .arg(i));
    }

    std::vector<qint32> buffer;
    try {
        buffer.resize(static_cast<size_t>(count));
    } catch (const std::exception&) {
        return fail(error, "EdfPort::getData: calloc error");
    }
    qint64 read = -1;
    bool unequal = false;
    size_t column = 0;
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (!m_allowedChannels[i])
            continue;
        const qint64 m = velk_edfread_digital_samples(m_hdr->handle, i, count, buffer.data(),
                                                      m_file.get());
        if (m < 0)
            return fail(error, "EdfPort::getData: Failed to read from file '" + m_path + "'.");
        for (qint64 r = 0; r < m; ++r) {
            data(static_cast<size_t>(r), column) = buffer[static_cast<size_t>(r)];
            reliability(static_cast<size_t>(r), column) = 1.0f;
        }
        if (read >= 0 && m != read)
            unequal = true;
        read = m;
        ++column;
    }
    if (unequal)
        return fail(error, "EdfPort::getData: Error - not able to read euqal number of data for "
                           "each channel.");
    return read < 0 ? 0 : read;
}

int EdfPort::getAnnotations(QList<AnnotationFromFile>& annotations, QString& error)
{
    if (getAnnotationsFromEventFile(annotations, error) < 0) {
        qCritical().noquote() << "EdfPort::getAnnotations(): unable to read events from 'Events.xml' file.";
        return -1;
    }

    velk_edf_annotation_struct annot;
    if (velk_edf_get_annotation(m_hdr->handle, 0, m_hdr.get(), &annot, m_file.get(), 1) < 0) {
        const QString text = "EdfPort::getAnnotations(): unable to read the annotations of '" + m_path + "'.";
        error += text;
        qCritical().noquote() << text;
        return -1;
    }
    const long long count = m_hdr->annotations_in_file;
    if (count == 0)
        return 0;

    pt::ptime reference;
    QString referenceError;
    if (getStartTimeAnnotationsRelatesTo(reference, referenceError) < 0) {
        error += referenceError;
        return -1;
    }

    int fetched = 0;
    for (long long i = 0; i < count && i <= std::numeric_limits<int>::max(); ++i) {
        if (velk_edf_get_annotation(m_hdr->handle, static_cast<int>(i), m_hdr.get(), &annot,
                                    m_file.get(), 0) < 0)
            continue;
        const long long us = (annot.onset / 10000000LL) * 1000000LL + (annot.onset % 10000000LL) / 10;
        AnnotationFromFile a;
        a.startTime = reference + pt::microseconds(us);
        a.endTime = a.startTime;
        a.text = QString::fromUtf8(annot.annotation);
        a.type = "EDF Annotation";
        annotations.append(a);
        ++fetched;
    }
    if (fetched == 0) {
        const QString text = "EdfPort::getAnnotations(): The file contains annotations but none of them can be read.";
        error += text;
        qCritical().noquote() << text;
        return -1;
    }

    if (m_hdr->filetype == VELK_EDF_FILETYPE_EDFPLUS || m_hdr->filetype == VELK_EDF_FILETYPE_BDFPLUS) {
        m_recordOnsets.clear();
        for (long long o : velk_edf_datarecord_onsets())
            m_recordOnsets.append(o);
        if (m_recordOnsets.size() >= 2) {
            const qint64 step = m_recordOnsets[1] - m_recordOnsets[0];
            for (int j = 2; j < m_recordOnsets.size(); ++j) {
                if (m_recordOnsets[j] - m_recordOnsets[j - 1] == step)
                    continue;
                const QString text = openErrorText(VELK_EDF_FILE_IS_DISCONTINUOUS, m_path);
                error += text;
                qCritical().noquote() << text;
                QString examined;
                for (int e = 0; e <= j; ++e)
                    examined += QString::number(m_recordOnsets[e]) + "; ";
                qInfo().noquote() << examined;
                return -1;
            }
        }
    }
    return 0;
}
