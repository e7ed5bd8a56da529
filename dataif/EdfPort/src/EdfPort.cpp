/*
 * Reads EDF and BDF recordings by combining the velk_edf library calls with the shared dataif
 * helpers. openFile has to succeed first: it fills the header, marks the delivered signals in
 * m_allowedChannels and derives gain and offset, and the later queries answer from that state. The
 * handle in the header doubles as the open flag. getData hands library calls to a shared block
 * reader as callbacks, while getAnnotations merges events from a neighbouring file with those of
 * the recording.
 */
#include <edfport/EdfPort.h>

#include <edflib/VelkEdf.h>

#include <dataif_common/EdfReaderSupport.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>
#include <limits>

namespace pt = boost::posix_time;

using dataif::fail;

namespace {

const char* const Reader = "EdfPort";

} // namespace

EdfPort::EdfPort()
    : m_hdr(new velk_edf_hdr_struct())
{
    // The value-initialised header could hold handle 0, which isOpen counts as an open file, so
    // the closed state has to be set explicitly.
    m_hdr->handle = -1;
}

// Handles already closed through edfclosefile have been removed from the set, so the loop meets
// only writers that are still open.
EdfPort::~EdfPort()
{
    closeQuietly();
    for (int handle : m_writerHandles)
        velk_edfclose_writer(handle);
}

// No null check is needed: m_hdr is allocated in the constructor and never released before the
// object dies.
bool EdfPort::isOpen() const
{
    return m_hdr->handle >= 0;
}

// Does nothing when no file is open, so error paths can call it freely. The library's close result
// is dropped.
void EdfPort::closeQuietly()
{
    if (!isOpen())
        return;
    // The library still gets the QFile here, so this call must come before m_file is reset. It
    // also needs the handle before that becomes -1.
    velk_edfclose_file(m_hdr->handle, m_file.get());
    m_file.reset();
    m_path.clear();
    m_hdr->handle = -1;
    m_allowedChannels.clear();
}

// Works in three stages: open the file or recognise it as the one already open, select the
// channels, then compute the scaling. A repeated call skips only the first stage. Two spellings of
// a path count as the same file when their absolute paths agree. The last argument is not used.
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
        // Failure can show in the return code or in a negative file type, and the file type takes
        // precedence for the message. With rc -1 and filetype -3 the code is -3.
        if (rc < 0 || m_hdr->filetype < 0) {
            const int code = m_hdr->filetype < 0 ? m_hdr->filetype : rc;
            // Forces the closed state whatever the library left in the header; otherwise isOpen
            // could be true after a failed open.
            m_hdr->handle = -1;
            return fail(error, dataif::edfOpenErrorText(Reader, code, m_path));
        }
        dataif::logEdfFileType(Reader, m_hdr->filetype);
    } else if (fileName != m_path
               && QFileInfo(fileName).absoluteFilePath() != QFileInfo(m_path).absoluteFilePath()) {
        // Another recording while one is open: refuse rather than answer with the old one; the
        // text names the file that is open.
        const QString text = dataif::edfOpenErrorText(Reader, VELK_EDF_FILE_ALREADY_OPENED, m_path);
        // The text is built before this call because closing clears m_path. Afterwards no file is
        // open, so the next openFile may name either recording.
        closeQuietly();
        return fail(error, text);
    }

    // The callbacks let the shared selection code use this reader's private functions. The filter
    // step fills m_allowedChannels, which the channels step then counts.
    dataif::ChannelSteps steps;
    steps.totalChannels = [this](int& count, QString& e) { return getTotalNumberOfChannels(count, e); };
    steps.filter = [this] { return filterOutChannelsWithDifferentSamplingRates(); };
    steps.channels = [this](int& count, QString& e) { return getNumberOfChannels(count, e); };
    int n = 0;
    if (dataif::selectChannels(Reader, steps, m_allowedChannels, n, error) < 0) {
        // From here on the library has the file open, so each failure must close it before
        // returning.
        closeQuietly();
        return -1;
    }
    dataif::resizeGainAndOffset(gain, offset, n);
    // i walks over all signals, k only over delivered ones. With flags true, false, true, signal 2
    // is stored at gain[1] and offset[1], matching its matrix column.
    size_t k = 0;
    for (int i = 0; i < m_allowedChannels.size(); ++i) {
        if (!m_allowedChannels[i])
            continue;
        const velk_edf_param_struct& p = m_hdr->signalparam[i];
        QString problem;
        // One unusable delivered signal refuses the whole recording. Signals that were filtered
        // out are skipped above and cannot cause this.
        if (!dataif::edfScaleUsable(p.phys_max, p.phys_min, p.dig_max, p.dig_min, problem)) {
            fail(error, QStringLiteral("EdfPort::openFile: signal %1 ('%2') of '%3' cannot be scaled: %4; the "
                                       "recording is refused.")
                            .arg(i)
                            .arg(dataif::headerText(p.label).trimmed(), m_path, problem));
            closeQuietly();
            return -1;
        }
        dataif::edfGainAndOffset(static_cast<float>(p.phys_max), static_cast<float>(p.phys_min),
                                 p.dig_max, p.dig_min, gain[k], offset[k]);
        ++k;
    }
    return 0;
}

// Closing twice is an error for the caller, unlike closeQuietly, which ignores it.
int EdfPort::closeFile(QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::closeFile: No file is open.");
    closeQuietly();
    return 0;
}

// Counts every signal in the header, including those that the rate filter drops;
// getNumberOfChannels counts only the delivered ones.
int EdfPort::getTotalNumberOfChannels(int& count, QString& error)
{
    error.clear();
    count = 0;
    if (!isOpen())
        return fail(error, dataif::noFileText(Reader, "getTotalNumberOfChannels"));
    count = m_hdr->edfsignals;
    return 0;
}

QList<double> EdfPort::getAllChannelsSamplingRates() const
{
    return dataif::allSignalRates(*m_hdr);
}

QList<QString> EdfPort::getAllChannelLabels() const
{
    return dataif::allTrimmedLabels(*m_hdr);
}

// The rate itself is not used here. Asking for it first rejects a recording without a
// representable rate before any channel is marked. The reason goes to the log, as the caller gets
// only a bool.
bool EdfPort::filterOutChannelsWithDifferentSamplingRates()
{
    Rational::Rational<int> rate;
    QString error;
    if (getSamplesPerSecond(rate, error) < 0) {
        qCritical().noquote() << error;
        return false;
    }
    dataif::keepMostFrequentRate(*m_hdr, m_allowedChannels);
    return true;
}

// Works from the rates of all signals, not from m_allowedChannels, because the filter calls it
// before that list is filled. For rates 256, 256 and 1 the answer is 256.
int EdfPort::getSamplesPerSecond(Rational::Rational<int>& rate, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::getSamplesPerSecond() failed: no file is currently open.");
    if (m_hdr->datarecord_duration <= 0)
        return fail(error, "EdfPort::getSamplesPerSecond() failed: secondPerCycle is 0.");
    if (!dataif::exactRate(dataif::mostFrequentRate(getAllChannelsSamplingRates()), rate))
        return fail(error, "EdfPort::getSamplesPerSecond() failed: sampling rate out of range.");
    return 0;
}

// A null header tells the helper that no file is open. The flag true is what separates this from
// the variant used for annotations.
int EdfPort::getStartTime(pt::ptime& start, QString& error)
{
    return dataif::readerStartTime(isOpen() ? m_hdr.get() : nullptr, Reader, "getStartTime", true, start, error);
}

// Base time for the annotations stored in the recording. Events from "Events.xml" are placed
// relative to getStartTime instead.
int EdfPort::getStartTimeAnnotationsRelatesTo(pt::ptime& start, QString& error)
{
    return dataif::readerStartTime(isOpen() ? m_hdr.get() : nullptr, Reader, "getStartTimeAnnotationsRelatesTo", false,
                                   start, error);
}

int EdfPort::getNumberOfSamples(qint64& count, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, dataif::noFileText(Reader, "getNumberOfRecords"));
    count = static_cast<qint64>(m_hdr->signalparam[0].smp_in_datarecord) * m_hdr->datarecords_in_file;
    return 0;
}

// Having no delivered channel is an error, not a valid count of 0, so getChannelTypes fails too in
// that case.
int EdfPort::getNumberOfChannels(int& count, QString& error)
{
    error.clear();
    count = 0;
    if (!isOpen())
        return fail(error, dataif::noFileText(Reader, "getNumberOfChannels"));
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
        return fail(error, dataif::noFileText(Reader, "getChannelLabels"));
    // The false here asks for the label part and the true in getReferenceElectrodes for the
    // reference part. Both pass the same flags, which keeps the two lists in step.
    dataif::appendLabelParts(*m_hdr, m_allowedChannels, false, labels);
    return 0;
}

int EdfPort::getReferenceElectrodes(std::vector<QString>& references, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, dataif::noFileText(Reader, "getChannelLabels"));
    dataif::appendLabelParts(*m_hdr, m_allowedChannels, true, references);
    return 0;
}

int EdfPort::getChannelTypes(std::vector<ElecType>& types, QString& error)
{
    error.clear();
    int n = 0;
    if (getNumberOfChannels(n, error) < 0)
        return -1;
    // Types are appended without clearing the vector: a second call with three channels leaves six
    // entries. Every delivered channel is reported as EEG.
    types.insert(types.end(), static_cast<size_t>(n), ELEC_EEG);
    return 0;
}

int EdfPort::getPatientInfo(QString& patientName, QString& nameTail, QString& nameHead,
                            QString& birthDate, QString& error)
{
    error.clear();
    dataif::headerPatientInfo(*m_hdr, patientName, nameTail, nameHead, birthDate);
    return 0;
}

int EdfPort::getPatientCode(QString& code, QString& error)
{
    error.clear();
    code = dataif::headerText(m_hdr->patientcode);
    return 0;
}

// Only gathers the callbacks and the channel choice; readEdfBlock does the reading and fills both
// matrices.
qint64 EdfPort::getData(qint64 firstSample, qint64 count, dataif::MatrixInt32CM& data,
                        dataif::ReliabilityMatrix& reliability, QString& error)
{
    error.clear();
    if (!isOpen())
        return fail(error, "EdfPort::getData: Error: no file is open.");
    const int handle = m_hdr->handle;
    dataif::BlockSource source;
    source.channels = [this](int& n, QString& e) { return getNumberOfChannels(n, e); };
    source.rewind = [handle](int signal) { velk_edfrewind(handle, signal); };
    source.seek = [handle](int signal, qint64 position) {
        return velk_edfseek(handle, signal, position);
    };
    source.read = [this, handle](int signal, qint64 want, qint32* buffer) {
        return velk_edfread_digital_samples(handle, signal, want, buffer, m_file.get());
    };
    // Maps matrix columns to signal numbers: flags true, false, true give 0 and 2. The order must
    // match the one openFile used for gain and offset.
    std::vector<int> chosen;
    for (int i = 0; i < m_allowedChannels.size(); ++i)
        if (m_allowedChannels[i])
            chosen.push_back(i);
    // Reads all chosen signals in one call, where seek and read handle one signal at a time.
    // Capturing chosen by reference is valid because source does not outlive this function.
    source.readBlock = [this, handle, &chosen](qint64 first, qint64 want, qint32* const* columns) {
        return velk_edfread_digital_block(handle, chosen.data(), static_cast<int>(chosen.size()),
                                          first, want, columns, m_file.get());
    };
    return dataif::readEdfBlock(Reader, m_path, m_allowedChannels, firstSample, count, data,
                                reliability, source, error);
}

int EdfPort::getAnnotations(QList<AnnotationFromFile>& annotations, QString& error)
{
    if (getAnnotationsFromEventFile(annotations, error) < 0) {
        qCritical().noquote() << "EdfPort::getAnnotations(): unable to read events from 'Events.xml' file.";
        return -1;
    }

    velk_edf_annotation_struct annot;
    // Index 0 with a final argument of 1 is a preparatory call, and its annotation is not stored.
    // The loop below passes 0 and fetches index 0 again.
    if (velk_edf_get_annotation(m_hdr->handle, 0, m_hdr.get(), &annot, m_file.get(), 1) < 0) {
        const QString text = "EdfPort::getAnnotations(): unable to read the annotations of '" + m_path + "'.";
        error += text;
        qCritical().noquote() << text;
        return -1;
    }
    // Must be read after the call above, since openFile told the library not to read annotations.
    const long long count = m_hdr->annotations_in_file;
    if (count == 0)
        return 0;

    pt::ptime reference;
    // Kept apart so that the text can be appended to error instead of replacing what is there.
    QString referenceError;
    if (getStartTimeAnnotationsRelatesTo(reference, referenceError) < 0) {
        error += referenceError;
        return -1;
    }

    int fetched = 0;
    // The library takes an int index, so the second condition ends the loop before the cast could
    // overflow.
    for (long long i = 0; i < count && i <= std::numeric_limits<int>::max(); ++i) {
        // A single unreadable annotation is skipped. Only when none can be read does the function
        // fail, further down.
        if (velk_edf_get_annotation(m_hdr->handle, static_cast<int>(i), m_hdr.get(), &annot,
                                    m_file.get(), 0) < 0)
            continue;
        const long long us = dataif::edfOnsetMicroseconds(annot.onset);
        AnnotationFromFile a;
        a.startTime = reference + pt::microseconds(us);
        a.endTime = a.startTime;
        // strnlen stops at the array size, so a text that fills the array without a terminating
        // zero is not read beyond its end.
        a.text = QString::fromUtf8(annot.annotation, static_cast<int>(strnlen(annot.annotation, sizeof annot.annotation)));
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
        // The list is a member and would otherwise still hold the onsets of an earlier call.
        m_recordOnsets.clear();
        for (long long o : velk_edf_datarecord_onsets())
            m_recordOnsets.append(o);
        if (m_recordOnsets.size() >= 2) {
            // The first distance sets the expected step. Onsets 0, 10, 20, 35 give step 10, and at
            // j = 3 the distance is 15, so the file is reported as discontinuous and the log lists
            // all four. With fewer than two onsets there is nothing to compare.
            const qint64 step = m_recordOnsets[1] - m_recordOnsets[0];
            for (int j = 2; j < m_recordOnsets.size(); ++j) {
                if (m_recordOnsets[j] - m_recordOnsets[j - 1] == step)
                    continue;
                const QString text = dataif::edfOpenErrorText(Reader, VELK_EDF_FILE_IS_DISCONTINUOUS, m_path);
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
