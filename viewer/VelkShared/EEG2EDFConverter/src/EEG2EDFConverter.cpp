/*
 * Converts an encrypted recording into a plain EDF+ file in one pass: check the paths, read and
 * verify the metadata, write the header, copy the samples record by record, close, read back,
 * rename. The steps share their data through members, so their order matters: the verification
 * sets the samples per record that the header, the copy loop and the final check all use. The
 * steps return false and log the cause, while convertToEDF alone chooses the text for the user.
 * Until the rename, the output exists only under the temporary name, which discardTarget can
 * remove at any point.
 */
#include <eeg2edfconverter/EEG2EDFConverter.h>

#include <sealport/Sealport.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <limits>
#include <new>

namespace pt = boost::posix_time;

namespace {

constexpr qint64 TicksPerSecond = 10000000; // units of 100 ns
// The macro has to be a string literal; it ends up as the last part of the equipment text.
constexpr const char* VersionText = VX_VERSION_TEXT;

void logCritical(const QString& text)
{
    // noquote() keeps QDebug from putting the text in quotation marks and escaping its special
    // characters.
    qCritical().noquote() << text;
}

// Gives step failures one form, for example "EEG2EDFConverter::convertToEDF - openFile returned
// with error."
void logStepFailure(const char* where, const char* what)
{
    logCritical(QStringLiteral("EEG2EDFConverter::%1 - %2 returned with error.")
                    .arg(QLatin1String(where), QLatin1String(what)));
}

// On text that is no whole number this returns false and sets value to 0, so the result must be
// tested before value is used.
bool toInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

// Constructor and destructor are defined here because the header only forward-declares Sealport,
// and unique_ptr needs the complete type to delete it.
EEG2EDFConverter::EEG2EDFConverter() = default;

EEG2EDFConverter::~EEG2EDFConverter()
{
    // A converter destroyed with an output still open closes it and removes the temporary file.
    discardTarget();
}

// Doubling the numerator and adding the denominator before dividing by twice the denominator
// rounds in whole numbers. A rate of 5/2 with a record of 10,000,000 units (1 s) gives
// (100,000,000 + 20,000,000) / 40,000,000 = 3, for the exact 2.5. The sign is taken off first,
// because integer division truncates toward zero.
qint64 EEG2EDFConverter::samplesPerRecord(const Rational::Rational<int>& rate, qint64 recordDuration)
{
    // rate * duration / 10^7 exactly, rounded half away from zero: at most 2^31 * 2^32.
    const __int128 num = static_cast<__int128>(rate.numerator()) * recordDuration;
    const __int128 den = static_cast<__int128>(rate.denominator()) * TicksPerSecond;
    const __int128 magnitude = ((num < 0 ? -num : num) * 2 + den) / (2 * den);
    const __int128 rounded = num < 0 ? -magnitude : magnitude;
    // A result beyond 64 bits becomes 0, which doVerificationOfReadData refuses like any other
    // value below 1.
    if (rounded > std::numeric_limits<qint64>::max() || rounded < std::numeric_limits<qint64>::min())
        return 0;
    return static_cast<qint64>(rounded);
}

// Common exit for failures once the reader exists: it sets the user's text, logs the step and
// drops the reader. It does not touch the output, so callers that have opened one call
// discardTarget first. It returns false so that they can return its result directly.
bool EEG2EDFConverter::fail(const char* step, const QString& text, QString& error)
{
    error = text;
    logStepFailure("convertToEDF", step);
    m_source.reset();
    return false;
}

// Runs the whole conversion. Each failure branch has to undo just what has been opened so far:
// nothing, then the source, then source and output. The reader object stays after a success, with
// its file closed, until the next conversion or the destructor replaces it.
bool EEG2EDFConverter::convertToEDF(QString& sourcePath, QString& targetPath, QString& error)
{
    error.clear();
    // The lists are filled by appending, so values left from an earlier conversion would shift the
    // channel indices of this one.
    m_channelLabels.clear();
    m_referenceLabels.clear();
    m_annotations.clear();
    m_physMax.clear();
    m_physMin.clear();
    m_digMax.clear();
    m_digMin.clear();
    m_transducerTypes.clear();
    m_prefilteringValues.clear();
    m_startTime = pt::ptime(pt::not_a_date_time);
    discardTarget();

    m_source.reset();
    // With the nothrow form a failed allocation gives null, which the test below turns into an
    // error text instead of an exception.
    m_source.reset(new (std::nothrow) Sealport);
    if (!m_source) {
        logCritical(QStringLiteral("EEG2EDFConverter::convertToEDF - Memory allocation fails."));
        error = QStringLiteral("An internal error happened during EDF export.");
        return false;
    }

    m_sourcePath = sourcePath;
    m_targetPath = targetPath;
    if (!checkParameters()) {
        // checkParameters reports only true or false, so the source is tested again to pick the
        // text: if it is a file, the target's folder must have been the cause.
        const QString text = QFileInfo(m_sourcePath).isFile()
            ? QStringLiteral("Target directory does not exists: ") + m_targetPath
            : QStringLiteral("Source file does not exists: ") + m_sourcePath;
        return fail("checkParameters", text, error);
    }

    QString readerError;
    QString message;
    if (m_source->openFile(m_sourcePath, m_gain, m_offset, readerError, message) < 0) {
        // The reader's own text goes to the log only; the user gets the general text with the
        // path.
        if (!readerError.isEmpty())
            logCritical(readerError);
        return fail("openFile", QStringLiteral("Error during opening source file: ") + m_sourcePath, error);
    }

    if (!readMetadataFromSource()) {
        m_source->closeFile(readerError);
        return fail("readMetadataFromSource",
                    QStringLiteral("Error during reading of metadata from source file: ") + m_sourcePath,
                    error);
    }

    // The file is written under a name of its own beside the target and renamed at the end.
    const QFileInfo target(m_targetPath);
    QString partPath;
    // The random number is written as 8 hex digits: for the target "/data/a.edf" and the value 31
    // the name is "/data/.a.edf.0000001f.part". Staying in the target's folder lets the final
    // rename work without copying between file systems. The loop draws again while the name is
    // taken.
    do {
        partPath = target.absolutePath() + QStringLiteral("/.") + target.fileName()
            + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    } while (QFileInfo::exists(partPath));
    m_handle = m_writer.edfopenfilewriteonly(partPath.toUtf8().constData(), 1, m_numberOfChannels);
    // m_partPath is not set yet, so discardTarget would not know this file; whatever the failed
    // open left is removed here. The handle goes back to -1, the one value used for "no output
    // open".
    if (m_handle < 0) {
        m_handle = -1;
        QFile::remove(partPath);
        m_source->closeFile(readerError);
        return fail("edfopenfilewriteonly", QStringLiteral("Unable to open the destination file: ") + m_targetPath,
                    error);
    }
    // From here on discardTarget is responsible for the temporary file.
    m_partPath = partPath;

    if (!writeMetadataToDestination()) {
        // closeFiles releases the source and the output in the normal way; discardTarget then
        // closes the output if it is still open and deletes the temporary file.
        closeFiles();
        discardTarget();
        return fail("writeMetadataToDestination",
                    QStringLiteral("Error during writing EEG metadata to destination: ") + m_targetPath, error);
    }
    if (!readAndWriteEEGData()) {
        closeFiles();
        discardTarget();
        return fail("readAndWriteEEGData", QStringLiteral("Error during read-write process of EEG data."), error);
    }
    // Only a file closed whole takes the target's name; QFile::rename never replaces a file.
    if (!closeFiles() || !publishTarget()) {
        // This branch is reached by a failed close as well as by a failed check or rename;
        // publishTarget runs only if closeFiles succeeded.
        discardTarget();
        return fail("closeFiles", QStringLiteral("Error during finalizing the written file."), error);
    }
    return true;
}

// Must run after closeFiles, since it opens the finished file by path with a second EdfPort. It
// takes the file as complete when the channel count matches and the sample count is the number of
// records times the record length.
bool EEG2EDFConverter::publishTarget()
{
    // The writer does not report a full disk: the written file is read back before it is
    // taken as done.
    EdfPort check;
    dataif::GainVector gain;
    dataif::GainVector offset;
    QString path = m_partPath;
    QString error;
    QString message;
    int channels = 0;
    qint64 samples = 0;
    // Rounds up to whole records: 1000 samples at 256 per record give (1000 + 255) / 256 = 4, so
    // the file must report 4 * 256 = 1024 samples. The division relies on the verified
    // m_samplesPerRecord of at least 1.
    const qint64 records = (m_numberOfSamples + m_samplesPerRecord - 1) / m_samplesPerRecord;
    const bool whole = check.openFile(path, gain, offset, error, message) >= 0
        && check.getNumberOfChannels(channels, error) >= 0 && check.getNumberOfSamples(samples, error) >= 0
        && channels == m_numberOfChannels && samples == records * m_samplesPerRecord;
    // Closed before the rename, as some platforms refuse to rename a file that is still open.
    check.closeFile(error);
    if (!whole) {
        logCritical(QStringLiteral("EEG2EDFConverter::closeFiles - the written file ") + m_partPath
                    + QStringLiteral(" does not hold every data record."));
        return false;
    }
    // If the target already exists the rename fails, the old file stays as it is and the caller
    // removes the temporary one.
    if (!QFile::rename(m_partPath, m_targetPath)) {
        logCritical(QStringLiteral("EEG2EDFConverter::closeFiles - renaming ") + m_partPath + QStringLiteral(" to ")
                    + m_targetPath + QStringLiteral(" failed."));
        return false;
    }
    // The file now belongs to the user; with the path emptied, discardTarget has nothing left to
    // delete.
    m_partPath.clear();
    return true;
}

// May be called at any time and repeatedly: each part acts only if there is an open handle or a
// temporary path, and resets it afterwards. The file is closed before it is removed, because an
// open file cannot be deleted on every platform.
void EEG2EDFConverter::discardTarget()
{
    if (m_handle >= 0) {
        m_writer.edfclosefile(m_handle);
        m_handle = -1;
    }
    if (!m_partPath.isEmpty()) {
        QFile::remove(m_partPath);
        m_partPath.clear();
    }
}

// Needs m_sourcePath and m_targetPath to be set. Only the target's folder is tested, not whether
// the target itself exists; that shows at the rename.
bool EEG2EDFConverter::checkParameters()
{
    if (!QFileInfo(m_sourcePath).isFile()) {
        logCritical(QStringLiteral("EEG2EDFConverter::checkParameters - source file ") + m_sourcePath
                    + QStringLiteral(" does not exists."));
        return false;
    }
    const QString folder = QFileInfo(m_targetPath).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        logCritical(QStringLiteral("EEG2EDFConverter::checkParameters - target directory ") + folder
                    + QStringLiteral(" does not exists"));
        return false;
    }
    return true;
}

// Fills the members from the opened source and stops at the first failing call. The verification
// comes last because it compares values from several of these calls.
bool EEG2EDFConverter::readMetadataFromSource()
{
    // Logs the failing call and returns false, so each check below fits in one return statement.
    const auto failed = [](const char* what) {
        logStepFailure("readMetadataFromSource", what);
        return false;
    };
    QString error;
    if (m_source->getNumberOfChannels(m_numberOfChannels, error) < 0)
        return failed("getNumberOfChannels");
    if (m_source->getStartTime(m_startTime, error) < 0)
        return failed("getStartTime");
    if (m_source->getNumberOfSamples(m_numberOfSamples, error) < 0)
        return failed("getNumberOfSamples");
    if (m_source->getChannelLabels(m_channelLabels, error) < 0)
        return failed("getChannelLabels");
    if (m_source->getSamplesPerSecond(m_samplesPerSecond, error) < 0)
        return failed("getSamplesPerSecond");
    // This call returns the value itself and not a status, so a negative number stands for
    // failure. A duration of 0 passes here, but leads to 0 samples per record and is refused by
    // the verification.
    m_datarecordDuration = m_source->getDatarecordDuration();
    if (m_datarecordDuration < 0)
        return failed("getDatarecordDuration");
    if (m_source->getPatientInfo(m_patientName, m_patientNameTail, m_patientNameHead, m_birthDate, error) < 0)
        return failed("getPatientInfo");
    if (m_source->getReferenceElectrodes(m_referenceLabels, error) < 0)
        return failed("getReferenceElectrodes");
    if (m_source->getPatientCode(m_patientCode, error) < 0)
        return failed("getPatientCode");
    if (m_source->getAnnotations(m_annotations, error) < 0)
        return failed("getAnnotations");
    if (!readPhysicalAndDigitalDimensions())
        return failed("getPhysicalAndDigitalDimensions");
    // These three calls return their values directly and are not checked; an equipment text
    // without the expected marker or an empty list just leaves that header field unset.
    m_equipment = m_source->getEquipment();
    m_transducerTypes = m_source->getTransducerTypes();
    m_prefilteringValues = m_source->getPrefilteringValues();
    if (!doVerificationOfReadData())
        return failed("doVerificationOfReadData");
    return true;
}

// Runs over m_gain, which openFile has sized, and appends one entry per channel to each of the
// four lists.
bool EEG2EDFConverter::readPhysicalAndDigitalDimensions()
{
    bool valid = true;
    for (int channel = 0; channel < static_cast<int>(m_gain.size()); ++channel) {
        m_physMax.append(m_source->getPhysMax(channel));
        m_physMin.append(m_source->getPhysMin(channel));
        m_digMax.append(m_source->getDigMax(channel));
        m_digMin.append(m_source->getDigMin(channel));
        // The minimum must lie strictly below the maximum: readAndWriteEEGData divides by the
        // digital range, and an equal pair would make that a division by zero. Written as a
        // negated "less than", the test also refuses NaN limits.
        if (!(m_physMin.last() < m_physMax.last()) || !(m_digMin.last() < m_digMax.last()))
            valid = false;
    }
    return valid;
}

// Guards the later steps, which index the label, reference and range lists by channel number
// without checks of their own. It also computes m_samplesPerRecord, so nothing that uses that
// value may run before it.
bool EEG2EDFConverter::doVerificationOfReadData()
{
    const QString prefix = QStringLiteral("EEG2EDFConverter::doVerificationOfReadData - ");
    if (m_numberOfChannels != static_cast<int>(m_channelLabels.size())) {
        logCritical(prefix + QStringLiteral("numberOfChannels != channelLabels.size(). %1 %2")
                                 .arg(m_numberOfChannels)
                                 .arg(m_channelLabels.size()));
        return false;
    }
    if (m_numberOfChannels != static_cast<int>(m_referenceLabels.size())) {
        logCritical(prefix + QStringLiteral("numberOfChannels != referenceLabels.size(). %1 %2")
                                 .arg(m_numberOfChannels)
                                 .arg(m_referenceLabels.size()));
        return false;
    }
    // Whole-number division drops the fraction, so rates below 1 per second are refused: 1/2 gives
    // 0, while 1999/2 gives 999 and passes.
    if (m_samplesPerSecond.numerator() / m_samplesPerSecond.denominator() <= 0) {
        logCritical(prefix + QStringLiteral("samplesPerSecond = %1/%2")
                                 .arg(m_samplesPerSecond.numerator())
                                 .arg(m_samplesPerSecond.denominator()));
        return false;
    }
    // The annotation onsets are differences from this time, so it has to be a real date and time.
    if (m_startTime.is_special()) {
        logCritical(prefix + QStringLiteral("startTime is no_a_date_time."));
        return false;
    }
    if (m_numberOfSamples <= 0) {
        logCritical(prefix + QStringLiteral("numberOfSamples = %1").arg(m_numberOfSamples));
        return false;
    }
    // Ranges, transducers and prefilters are per signal of the file, samples per delivered
    // signal: with a signal left out one signal's values would land under another's header.
    const int allSignals = m_source->getAllChannelLabels().size();
    if (allSignals != m_numberOfChannels || static_cast<int>(m_gain.size()) != m_numberOfChannels) {
        logCritical(prefix + QStringLiteral("only %1 of the %2 signals are delivered (signals at another rate).")
                                 .arg(m_numberOfChannels)
                                 .arg(allSignals));
        return false;
    }
    m_samplesPerRecord = samplesPerRecord(m_samplesPerSecond, m_datarecordDuration);
    // The lower bound keeps the copy loop advancing and the record count in publishTarget free of
    // a division by zero. The upper bound exists because writeSampleFrequency hands the value on
    // as an int.
    if (m_samplesPerRecord < 1 || m_samplesPerRecord > std::numeric_limits<int>::max()) {
        logCritical(prefix + QStringLiteral("samplesPerRecord = %1 (rate %2/%3, data record of %4 x 100 ns).")
                                 .arg(m_samplesPerRecord)
                                 .arg(m_samplesPerSecond.numerator())
                                 .arg(m_samplesPerSecond.denominator())
                                 .arg(m_datarecordDuration));
        return false;
    }
    return true;
}

bool EEG2EDFConverter::writeMetadataToDestination()
{
    using Step = bool (EEG2EDFConverter::*)();
    // The steps run in the order of this table, and the text beside each one is only for the log.
    // A new header step needs an entry here to be called at all.
    static const std::pair<const char*, Step> steps[] = {
        {"writeSampleFrequency", &EEG2EDFConverter::writeSampleFrequency},
        {"writeChannelLabels", &EEG2EDFConverter::writeChannelLabels},
        {"writePhysicalDimension", &EEG2EDFConverter::writePhysicalDimension},
        {"writePatientName", &EEG2EDFConverter::writePatientName},
        {"writePatientCode", &EEG2EDFConverter::writePatientCode},
        {"writeBirthDate", &EEG2EDFConverter::writeBirthDate},
        {"writePhysicalDimensions", &EEG2EDFConverter::writePhysicalDimensions},
        {"writeDigitalDimensions", &EEG2EDFConverter::writeDigitalDimensions},
        {"writeAnnotations", &EEG2EDFConverter::writeAnnotations},
        {"writeStartTime", &EEG2EDFConverter::writeStartTime},
        {"writeEquipment", &EEG2EDFConverter::writeEquipment},
        {"writeTransducerTypes", &EEG2EDFConverter::writeTransducerTypes},
        {"writePreFilteringValues", &EEG2EDFConverter::writePreFilteringValues},
    };
    for (const auto& step : steps) {
        if (!(this->*step.second)()) {
            logStepFailure("writeMetadataToDestination", step.first);
            return false;
        }
    }
    return true;
}

// The writer gets samples per data record, not per second. For 1000 samples per second and a
// record of 12,800,000 units (1.28 s), it is given 1280 samples and a duration of 128000.
bool EEG2EDFConverter::writeSampleFrequency()
{
    for (int s = 0; s < m_numberOfChannels; ++s) {
        if (m_writer.edfsetsamplefrequency(m_handle, s, static_cast<int>(m_samplesPerRecord)) != 0) {
            logStepFailure("writeSampleFrequency", "edfsetsamplefrequency");
            return false;
        }
    }
    // The writer takes units of 10 us.
    const qint64 duration = (m_datarecordDuration + 50) / 100;
    // The range is tested before the cast, as a larger value would be changed silently by the
    // conversion to int.
    if (duration > std::numeric_limits<int>::max()
        || m_writer.edfsetdatarecordduration(m_handle, static_cast<int>(duration)) != 0) {
        logStepFailure("writeSampleFrequency", "edfsetdatarecordduration");
        return false;
    }
    return true;
}

// Joins electrode and reference: "C3" with reference "A1" becomes "C3-A1", and with an empty
// reference it stays "C3". Both lists are known to have one entry per channel.
bool EEG2EDFConverter::writeChannelLabels()
{
    for (int s = 0; s < m_numberOfChannels; ++s) {
        QString label = m_channelLabels[static_cast<std::size_t>(s)];
        const QString& reference = m_referenceLabels[static_cast<std::size_t>(s)];
        if (!reference.isEmpty())
            label += QLatin1Char('-') + reference;
        if (m_writer.edfsetlabel(m_handle, s, label.toUtf8().constData()) != 0) {
            logStepFailure("writeChannelLabels", "edfsetlabel");
            return false;
        }
    }
    return true;
}

bool EEG2EDFConverter::writePhysicalDimension()
{
    for (int s = 0; s < m_numberOfChannels; ++s) {
        // The unit is a fixed text; the limits and samples are written as read, without any
        // scaling to it.
        if (m_writer.edfsetphysicaldimension(m_handle, s, "uV") != 0) {
            logStepFailure("writePhysicalDimension", "edfsetphysicaldimension");
            return false;
        }
    }
    return true;
}

bool EEG2EDFConverter::writePatientName()
{
    // constData() points into a temporary that lives until the end of this statement, so the call
    // must not be split by storing the pointer in a variable.
    if (m_writer.edfsetpatientname(m_handle, m_patientName.toUtf8().constData()) != 0) {
        logStepFailure("writePatientName", "edfsetpatientname");
        return false;
    }
    return true;
}

bool EEG2EDFConverter::writePatientCode()
{
    if (m_writer.edfsetpatientcode(m_handle, m_patientCode.toUtf8().constData()) != 0) {
        logStepFailure("writePatientCode", "edfsetpatientcode");
        return false;
    }
    return true;
}

// An empty birth date is no error and leaves the field unset, but a date that cannot be read as
// three numbers ends the whole export.
bool EEG2EDFConverter::writeBirthDate()
{
    if (m_birthDate.isEmpty())
        return true;
    // The reader gives "yyyy-MM-dd"; "dd MM yyyy" with blanks is taken as well.
    const bool isoForm = m_birthDate.contains(QLatin1Char('-'));
    // A dash anywhere selects the order year, month, day: "1980-04-07" gives 1980, 4, 7, and "07
    // 04 1980" gives the same by taking the parts in reverse. Empty parts are kept, so a doubled
    // blank puts an empty text in one of the places, which then fails as a number.
    const QStringList parts = m_birthDate.split(isoForm ? QLatin1Char('-') : QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() < 3) {
        logCritical(QStringLiteral("EEG2EDFConverter::writeBirthDate - Birthdate is not in the required form of "
                                   "'dd MMM yyyy': ")
                    + m_birthDate);
        return false;
    }
    const QString yearText = isoForm ? parts[0] : parts[2];
    const QString monthText = parts[1];
    const QString dayText = isoForm ? parts[2] : parts[0];
    int year = 0;
    int month = 0;
    int day = 0;
    const bool yearOk = toInt(yearText, year);
    const bool monthOk = toInt(monthText, month);
    const bool dayOk = toInt(dayText, day);
    if (!yearOk || !monthOk || !dayOk) {
        logCritical(QStringLiteral("EEG2EDFConverter::writeBirthDate - year = ") + yearText
                    + QStringLiteral(", month = ") + monthText + QStringLiteral(", day = ") + dayText);
        return false;
    }
    if (m_writer.edfsetbirthdate(m_handle, year, month, day) != 0) {
        logStepFailure("writeBirthDate", "edfsetbirthdate");
        return false;
    }
    return true;
}

// Indexes the lists by channel; the verification has made sure that m_gain, and so these lists,
// have m_numberOfChannels entries.
bool EEG2EDFConverter::writePhysicalDimensions()
{
    for (int s = 0; s < m_numberOfChannels; ++s) {
        if (m_writer.edfsetphysicalmaximum(m_handle, s, m_physMax[s]) != 0) {
            logStepFailure("writePhysicalDimensions", "edfsetphysicalmaximum");
            return false;
        }
        if (m_writer.edfsetphysicalminimum(m_handle, s, m_physMin[s]) != 0) {
            logStepFailure("writePhysicalDimensions", "edfsetphysicalminimum");
            return false;
        }
    }
    return true;
}

// These limits and the physical ones together define the scale of the samples, and
// readAndWriteEEGData computes its factors from the same values. Changing only one side would
// shift the written samples.
bool EEG2EDFConverter::writeDigitalDimensions()
{
    for (int s = 0; s < m_numberOfChannels; ++s) {
        if (m_writer.edfsetdigitalmaximum(m_handle, s, m_digMax[s]) != 0) {
            logStepFailure("writeDigitalDimensions", "edfsetdigitalmaximum");
            return false;
        }
        if (m_writer.edfsetdigitalminimum(m_handle, s, m_digMin[s]) != 0) {
            logStepFailure("writeDigitalDimensions", "edfsetdigitalminimum");
            return false;
        }
    }
    return true;
}

bool EEG2EDFConverter::writeAnnotations()
{
    // An annotation 1.2345 s after the start has 1234 whole milliseconds and gets the onset 12340.
    // Onsets from real times are multiples of 10, so none of them can be mistaken for the -1 used
    // when the time is missing.
    for (const AnnotationFromFile& annotation : qAsConst(m_annotations)) {
        // Whole milliseconds after the start, truncated toward zero, in units of 100 us.
        const long long onset = annotation.startTime.is_special()
            ? -1
            : static_cast<long long>((annotation.startTime - m_startTime).total_milliseconds()) * 10;
        if (m_writer.edfwriteannotationutf8(m_handle, onset, 0, annotation.text.toUtf8().constData()) != 0) {
            logStepFailure("writeAnnotations", "edfwriteannotationutf8");
            return false;
        }
    }
    return true;
}

// Passes whole seconds only: a start at 22:00:00.750 is written as 22:00:00.
bool EEG2EDFConverter::writeStartTime()
{
    // The date and time parts below can be taken only from a real time value, so special ones are
    // turned away first.
    if (m_startTime.is_special()) {
        logCritical(QStringLiteral("EEG2EDFConverter::writeStartTime - Unable to parse start time. startdate_year: "
                                   ", startdate_month: , startdate_day: , starttime_hour: , starttime_minute: "
                                   ", starttime_second: "));
        return false;
    }
    const boost::gregorian::date date = m_startTime.date();
    const pt::time_duration time = m_startTime.time_of_day();
    if (m_writer.edfsetstartdatetime(m_handle, date.year(), date.month(), date.day(), time.hours(), time.minutes(),
                                     time.seconds())
        != 0) {
        logStepFailure("writeStartTime", "edfsetstartdatetime");
        return false;
    }
    return true;
}

// Takes the text between the first marker and the next one, or up to the end, as the version. With
// a 6-character marker at index 3 and another at 14, the version is the 5 characters from index 9.
// Without any marker the field is left unset and the export goes on.
bool EEG2EDFConverter::writeEquipment()
{
    const QString marker = QStringLiteral("Nimbra");
    const int first = m_equipment.indexOf(marker);
    if (first < 0)
        return true;
    const int from = first + marker.size();
    const int next = m_equipment.indexOf(marker, from);
    // A length of -1 makes mid() return everything up to the end of the text.
    const QString version = m_equipment.mid(from, next < 0 ? -1 : next - from);
    const QString text = QStringLiteral("Nimbra_") + version + QStringLiteral("-Vireonix_V")
        + QLatin1String(VersionText);
    if (m_writer.edfsetequipment(m_handle, text.toUtf8().constData()) != 0) {
        logStepFailure("writeEquipment", "edfsetequipment");
        return false;
    }
    return true;
}

// Runs over the list and not over the channel count, so an empty list writes nothing and still
// succeeds.
bool EEG2EDFConverter::writeTransducerTypes()
{
    for (int s = 0; s < m_transducerTypes.size(); ++s) {
        if (m_writer.edfsettransducer(m_handle, s, m_transducerTypes[s].toUtf8().constData()) != 0) {
            logStepFailure("writeTransducerTypes", "edfsettransducer");
            return false;
        }
    }
    return true;
}

bool EEG2EDFConverter::writePreFilteringValues()
{
    // As with the transducers, there are as many calls as the reader returned entries, with the
    // list index as the signal number.
    for (int s = 0; s < m_prefilteringValues.size(); ++s) {
        if (m_writer.edfsetprefilter(m_handle, s, m_prefilteringValues[s].toUtf8().constData()) != 0) {
            logStepFailure("writePreFilteringValues", "edfsetprefilter");
            return false;
        }
    }
    return true;
}

// Runs after all header steps, because the limits and record length have to be set before the
// samples that depend on them.
bool EEG2EDFConverter::readAndWriteEEGData()
{
    // One data record at a time through buffers sized once: memory does not grow with the
    // recording. The block of all channels is read once per record; a short last record is
    // padded with zeros by the reader.
    const std::size_t perRecord = static_cast<std::size_t>(m_samplesPerRecord);
    const std::size_t channels = static_cast<std::size_t>(m_numberOfChannels);
    dataif::MatrixInt16CM block(perRecord, channels);
    dataif::ReliabilityMatrix reliability(perRecord, channels);
    std::vector<double> buffer(perRecord);
    // Physical value = gain x digital + offset, in double from the header's limits (the
    // writer's own factors). The writer turns a physical value back into a digital one by
    // truncating toward zero, so each value is placed a quarter step away from zero: the
    // source's digital sample is then written exactly, whether the writer truncates or rounds.
    std::vector<double> gain(channels);
    std::vector<double> offset(channels);
    // With physical limits of -3200 and 3200 and digital limits of -32000 and 32000 the gain is
    // 6400 / 64000 = 0.1 and the offset -3200 + 3200 = 0. The digital limits are turned into
    // double before the subtraction, so their difference cannot overflow an int.
    for (std::size_t c = 0; c < channels; ++c) {
        gain[c] = (m_physMax[int(c)] - m_physMin[int(c)]) / (double(m_digMax[int(c)]) - double(m_digMin[int(c)]));
        offset[c] = m_physMin[int(c)] - gain[c] * m_digMin[int(c)];
    }
    QString error;
    // With 1000 samples and 256 per record the reads start at 0, 256, 512 and 768, and the last
    // record holds 232 samples and 24 zeros. These are the 4 records that publishTarget expects.
    for (qint64 first = 0; first < m_numberOfSamples; first += m_samplesPerRecord) {
        if (m_source->getData(first, m_samplesPerRecord, block, reliability, error) < 0) {
            logCritical(QStringLiteral("EEG2EDFConverter::readAndWriteEEGData - getData returned with error."));
            return false;
        }
        // EDF keeps the signals of a record one after another, so the channels must be written in
        // order, one full buffer each.
        for (std::size_t c = 0; c < channels; ++c) {
            // The matrix is stored column by column, so each channel is one unbroken run: with 256
            // samples per record channel 2 starts at element 512.
            const qint16* column = &block.data()[c * perRecord];
            // With a gain of 0.1 and no offset the sample 7 becomes 0.725, which is 7.25 digital
            // steps and turns back into 7; -7 becomes -0.725 and turns back into -7. A sample of 0
            // moves to 0.25 steps and stays 0.
            for (std::size_t i = 0; i < perRecord; ++i)
                buffer[i] = gain[c] * (column[i] + (column[i] < 0 ? -0.25 : 0.25)) + offset[c];
            if (m_writer.edfwritephysicalsamples(m_handle, buffer.data()) != 0) {
                logCritical(QStringLiteral(
                    "EEG2EDFConverter::readAndWriteEEGData - edfwritephysicalsamples returned with error."));
                return false;
            }
        }
    }
    return true;
}

// Closes the source first and then the output, and returns true only if both succeeded. If closing
// the source fails, the output is still open and is left to discardTarget.
bool EEG2EDFConverter::closeFiles()
{
    QString error;
    if (m_source->closeFile(error) < 0) {
        logCritical(QStringLiteral("EEG2EDFConverter::closeFiles - closeFile returned with error."));
        return false;
    }
    if (m_handle < 0)
        return false;
    const int rc = m_writer.edfclosefile(m_handle);
    if (rc != 0) {
        logCritical(QStringLiteral("EEG2EDFConverter::closeFiles - edfclosefile returned with error."));
        return false;
    }
    // Resetting the handle keeps discardTarget from closing the same file a second time.
    m_handle = -1;
    return true;
}
