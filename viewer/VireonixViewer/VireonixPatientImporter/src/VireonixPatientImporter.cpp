/*
 * Imports a patient's EDF recordings from a folder the user picks into the viewer's database.
 * slot_openPatientImporter stores folder and patient, then importProcess runs the steps in a fixed
 * order: fetch the patient's implant data, list the files, read each one, report the rejected
 * ones, then write the rest. The steps pass their results on through members: importFiles holds
 * the paths still in play, patientInfoList the records of accepted recordings, and the
 * filesWith... lists the rejects until a message box has shown them. importRunning keeps a second
 * import from starting while message boxes and progress dialogs process events. Times and rates
 * travel as text, so the helpers that format and parse them must agree.
 */
#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include "ImporterCommon.h"

#include <portselect/DataIF.h>
#include <progressdialog/ProgressDialog.h>
#include <transactionlogger/TransactionLogger.h>
#include <viewercommon/CommonViewerFunctions.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pt = boost::posix_time;
using namespace vx::importer;

// Channel and reference labels are both compared with this list, exactly and with regard to case,
// so "kx_c" is refused. The user's message about invalid labels is built from the same list.
const QStringList VireonixPatientImporter::allowedLabels{QStringLiteral("KX_C"), QStringLiteral("KX_D"),
                                                          QStringLiteral("KX_P")};
const char* const VireonixPatientImporter::connectionName = "VireonixPatientImporter";

namespace {

// Inclusive limit: a recording that starts exactly at this midnight is accepted, one that starts a
// second earlier is rejected.
const pt::ptime earliestStart(boost::gregorian::date(2010, 1, 1));
// Both progress dialogs are frameless windows, so this border is what sets them off from the
// window behind.
const QString dialogStyle = QStringLiteral("QDialog { border: 1px solid grey }");

// Two labels "KX_P" and "KX_D" give "KX_P,KX_D", and an empty vector gives an empty string. Commas
// inside a text are not escaped, which is no problem for labels that have passed the allowedLabels
// check.
QString joined(const std::vector<QString>& texts)
{
    QStringList list;
    for (const QString& t : texts)
        list << t;
    return list.join(QLatin1Char(','));
}

} // namespace

// The widget only serves as parent for boxes and dialogs. It does not become the QObject parent,
// so it will not delete the importer; whoever creates the importer has to end its life.
VireonixPatientImporter::VireonixPatientImporter(QWidget* parent)
    : QObject(nullptr)
    , parentWidget(parent)
{
}

VireonixPatientImporter::~VireonixPatientImporter() = default;

// ---- Time texts ----

QString VireonixPatientImporter::fileTimeText(const pt::ptime& time)
{
    // Infinite and unset times have no calendar fields to print. The exception is caught by
    // addFileToResultContainer, which then refuses the file.
    if (time.is_special())
        throw std::invalid_argument("not a date-time");
    const boost::gregorian::date d = time.date();
    const pt::time_duration t = time.time_of_day();
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", int(d.year()), int(d.month()), int(d.day()),
                                     int(t.hours()), int(t.minutes()), int(t.seconds()));
    // Only the part below one second is left after the modulo. A quarter second gives 250000 and
    // the text ends in ".250000"; a full second gets no fraction at all.
    const qint64 micro = t.total_microseconds() % 1000000;
    if (micro != 0)
        text += QString::asprintf(".%06lld", static_cast<long long>(micro));
    return text;
}

// Same layout as fileTimeText, but the fraction has three digits instead of six.
QString VireonixPatientImporter::markerTimeText(const pt::ptime& time)
{
    if (time.is_special())
        throw std::invalid_argument("not a date-time");
    const boost::gregorian::date d = time.date();
    const pt::time_duration t = time.time_of_day();
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", int(d.year()), int(d.month()), int(d.day()),
                                     int(t.hours()), int(t.minutes()), int(t.seconds()));
    const qint64 micro = t.total_microseconds() % 1000000;
    // The division cuts off and does not round: 1999 microseconds become ".001". The test looks at
    // the microseconds, so 400 of them still append ".000".
    if (micro != 0)
        text += QString::asprintf(".%03lld", static_cast<long long>(micro / 1000));
    return text;
}

// Reads the texts that fileTimeText and markerTimeText write. On false the output argument is left
// untouched. True does not yet mean a real time, because blank text also succeeds.
bool VireonixPatientImporter::parseTimeText(const QString& text, pt::ptime& time)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        // Blank text counts as "no time set" and not as an error, so callers have to test
        // is_special() before they calculate with the result.
        time = pt::ptime(pt::not_a_date_time);
        return true;
    }
    // yyyy-MM-dd hh:mm:ss with an optional fraction of up to nine digits.
    const QStringList parts = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return false;
    const QStringList date = parts[0].split(QLatin1Char('-'));
    const QString clock = parts[1];
    const int point = clock.indexOf(QLatin1Char('.'));
    // left() with a negative length returns the whole string, which covers a clock text without a
    // fraction.
    const QStringList hms = clock.left(point < 0 ? -1 : point).split(QLatin1Char(':'));
    if (date.size() != 3 || hms.size() != 3)
        return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        const QString& p = i < 3 ? date[i] : hms[i - 3];
        bool ok = false;
        v[i] = p.toInt(&ok);
        // toInt() would also take a leading sign or blank. Asking for a digit in first place
        // refuses "-5" and "+5", so no value can be negative and the range check below needs no
        // lower limit for the clock fields.
        if (!ok || p.isEmpty() || !p.at(0).isDigit())
            return false;
    }
    qint64 micro = 0;
    if (point >= 0) {
        const QString fraction = clock.mid(point + 1);
        if (fraction.isEmpty() || fraction.size() > 9)
            return false;
        // Always runs six times, so that short fractions are padded to microseconds: "25" becomes
        // 2, 25, 250, 2500, 25000 and finally 250000.
        for (int i = 0; i < 6; ++i) {
            const QChar c = i < fraction.size() ? fraction.at(i) : QLatin1Char('0');
            if (!c.isDigit())
                return false;
            micro = micro * 10 + c.digitValue();
        }
        // Digits seven to nine are checked but not used, so the time is cut to whole microseconds.
        for (int i = 6; i < fraction.size(); ++i)
            if (!fraction.at(i).isDigit())
                return false;
    }
    // The day has no upper limit here because it depends on the month. The date constructor throws
    // for a day such as 30 February, and the catch below turns that into false.
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[3] > 23 || v[4] > 59 || v[5] > 59 || v[0] < 1400 || v[0] > 9999)
        return false;
    try {
        const boost::gregorian::date d(static_cast<unsigned short>(v[0]), static_cast<unsigned short>(v[1]),
                                       static_cast<unsigned short>(v[2]));
        time = pt::ptime(d, pt::hours(v[3]) + pt::minutes(v[4]) + pt::seconds(v[5]) + pt::microseconds(micro));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Divides the sample count by the rate, which is given as "numerator/denominator". At "256/1",
// 2624 samples last 10.25 seconds, returned as 10 seconds plus 250000 microseconds. Unusable input
// ends in an exception, so callers need a try block.
pt::time_duration VireonixPatientImporter::calculateFileDuration(const QString& samplingRate,
                                                                 const QString& numberOfSamples)
{
    const QStringList parts = samplingRate.trimmed().split(QLatin1Char('/'));
    bool okNum = false;
    bool okDen = false;
    bool okCount = false;
    // value() returns an empty string for an index that does not exist, so a text without a slash
    // can be read here before the number of parts is checked.
    const int num = parts.value(0).toInt(&okNum);
    const int den = parts.value(1).toInt(&okDen);
    const qint64 count = numberOfSamples.trimmed().toLongLong(&okCount);
    if (parts.size() != 2 || !okNum || !okDen || !okCount)
        throw std::invalid_argument("not a rate");
    const Rational::Rational<int> rate(num, den); // throws on a zero denominator
    if (rate.numerator() <= 0)
        throw std::invalid_argument("no positive rate");
    const double seconds = static_cast<double>(count) / rate.toDouble();
    // A negative sample count ends up here as a negative duration. The upper limit refuses
    // absurdly long results before they are converted to integers.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e11)
        throw std::invalid_argument("no finite duration");
    const double whole = std::trunc(seconds);
    return pt::seconds(static_cast<long>(whole))
        + pt::microseconds(static_cast<qint64>(std::trunc((seconds - whole) * 1e6)));
}

// ---- Starting an import ----

void VireonixPatientImporter::slot_openPatientImporter(int patient)
{
    // The question comes before the folder dialog, and any answer other than Yes ends the call
    // with importDir and patientID unchanged.
    if (hostConfigured) {
        const QString text = tr("WARNING") + QStringLiteral("\n \n")
            + tr("You are attempting to manually import patient data for a system with a configured Halden "
                 "Vireonix calculation server. Please make sure that the Halden Vireonix calculation server has "
                 "access to the data you are importing. Otherwise the patient data may not be displayed, and the "
                 "results will not be calculated for this patient.")
            + QStringLiteral("\n\n") + tr("Do you want to continue?");
        if (QMessageBox::question(parentWidget, questionTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::NoButton)
            != QMessageBox::Yes)
            return;
    }
    // Returns an empty string when the user cancels. The dialog runs its own event loop, so the
    // state of the importer is looked at only after it has closed.
    const QString folder = QFileDialog::getExistingDirectory(parentWidget, tr("Select directory"), QString(),
                                                             QFileDialog::ReadOnly);
    // A running import keeps its own patient and folder.
    if (importRunning) {
        // Called just for its message: with importRunning set, importProcess warns the user and
        // returns at once.
        importProcess();
        return;
    }
    // Both members are replaced even after a cancelled dialog; the empty folder then keeps the
    // import from starting.
    importDir = folder;
    patientID = patient;
    if (!importDir.isEmpty())
        importProcess();
}

// ---- The import ----

void VireonixPatientImporter::importProcess()
{
    // Shows a box without logging, so the callers below write their own log line, often with more
    // detail than the user sees. criticalBox does both.
    const auto warnBox = [this](const QString& text) {
        QMessageBox::warning(parentWidget, tr("Warning"), text, QMessageBox::Ok);
    };
    const auto criticalBox = [this](const QString& text) {
        critical(text);
        QMessageBox::critical(parentWidget, tr("Error"), text, QMessageBox::Ok);
    };
    if (importRunning) {
        warnBox(tr("An import process is still running. Please wait until it finishes."));
        return;
    }
    importRunning = true;
    filesAlreadyInDatabase.clear();
    // Clears importRunning on every way out of this method, early returns and exceptions included.
    // It has to be created after the check above, or a refused second call would clear the flag of
    // the import that is still running.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{importRunning};

    const QString noEntry = tr("An entry cannot be fetched for the currently selected patient from Vireonix database.");
    if (!fetchImplantIDCurrentPatient()) {
        warning(noEntry + QStringLiteral(". Current patientID is: ") + QString::number(patientID));
        warnBox(noEntry);
        return;
    }
    // The second fetch runs only if the first succeeded, and both failures share one message. The
    // sampling rate has to be known before gatherFileInformation compares the files with it.
    if (!fetchImplantIDHaldenCurrentPatient() || !fetchSamplingRateCurrentPatient()) {
        warning(noEntry + QStringLiteral(". Current implant serial no. is: ") + QString::number(implantID));
        warnBox(noEntry);
        return;
    }
    gatherAllFilesInImportDir();
    if (importFiles.isEmpty()) {
        const QString text = tr("The selected folder does not contain any EDF (*.edf) or EDFe (*.EDFe) file.");
        warning(text);
        warnBox(text);
        return;
    }
    // Needs the file list, since the check looks at the first gathered path.
    if (checkIfLocalDriveWithRemoteDatabase()) {
        const QString text = tr("The selected folder is a local drive, and remote database is configured.\nOnly a "
                                "local database allows importing files from local drives.");
        warning(text);
        warnBox(text);
        return;
    }
    QStringList registered;
    if (!checkExistingFilesInDatabase(registered)) {
        criticalBox(tr("A database error occured while trying to read the database."));
        return;
    }
    if (!registered.isEmpty()) {
        const QString header = tr("The import directory contains EDF file(s) which are already known by database.\n"
                                  "These files will be omitted.\nThese files are:\n");
        QString text = header;
        // The box shows a limited number of names so that it stays readable, while the log line
        // below gets all of them.
        for (int i = 0; i < registered.size() && i < maxListedRegisteredFiles; ++i)
            text += registered[i] + QStringLiteral("\n");
        if (registered.size() > maxListedRegisteredFiles)
            text += tr("\n... there are too many files to show.");
        // section() takes only the first line of the header, which keeps the log entry on one
        // line.
        info(header.section(QLatin1Char('\n'), 0, 0) + QLatin1Char(' ') + registered.join(QLatin1Char(' ')));
        QMessageBox::information(parentWidget, tr("Warning"), text, QMessageBox::Ok);
    }
    // The list was not empty further up, so it can be empty here only if the check for registered
    // files left nothing over.
    if (importFiles.isEmpty()) {
        const QString text = tr("The selected folder does not contain any new files.");
        info(text);
        warnBox(text);
        return;
    }
    gatherFileInformation();
    // The flag has to be reset here because gatherFileInformation only ever sets it. If it stayed
    // on, the next import would be reported as interrupted too.
    if (userInterrupted) {
        QMessageBox::information(parentWidget, tr("Information"),
                                 tr("Import process has been stopped due to user interruption."), QMessageBox::Ok);
        userInterrupted = false;
        return;
    }
    // These five calls only report. The files they name were never added to patientInfoList, so
    // the check that follows sees just the accepted recordings.
    handleNotReadableFiles();
    handleFilesWithTooManyChannels();
    handleFilesWithInvalidChannelLabels();
    handleFilesWithTooEarlyStartTime();
    handleFilesWithOtherSamplingRate();
    if (checkIfPatientInfoListIsEmpty())
        return;
    sortOutUnknownImplantIDs();
    handleFilesWithUnknownImplantID();
    if (checkIfPatientInfoListIsEmpty())
        return;
    if (!separateKnownImplantIDs()) {
        criticalBox(tr("A database error occured while trying to read the database."));
        return;
    }
    if (!fetchImplantIDHaldenCurrentPatient()) {
        warning(noEntry + QStringLiteral(". Current implant serial no. is: ") + QString::number(implantID));
        warnBox(noEntry);
        return;
    }
    if (!handleNewImplantIDs())
        return;
    // The files are written only if the session update succeeded, and the transaction log gets its
    // entry only after both.
    if (!updateSessionsWorkedUpTable(false) || !writeFilesOfCurrentPatientToDatabase(false)) {
        criticalBox(tr("An error occured while registering EEG files in the database."));
        return;
    }
    TransactionLogger::getInstance(dbConnectionArgs)
        ->log(patientID, QStringLiteral("New files imported by: patientID: %1").arg(patientID));
    if (!handleExistingImplantIDs()) {
        criticalBox(tr("A database error occured while handling files with known implants."));
        return;
    }
    // The guard would clear the flag too, but only after the signal has been emitted. Clearing it
    // first lets a directly connected slot start another import.
    importRunning = false;
    emit sig_importFinished();
}

// ---- Gathering the recordings ----

void VireonixPatientImporter::gatherAllFilesInImportDir()
{
    ProgressDialog dialog(tr("Reading file information, please wait."), QString(), 0, 0, parentWidget,
                          Qt::FramelessWindowHint);
    dialog.setStyleSheet(dialogStyle);
    dialog.setWindowTitle(progressTitle());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QCoreApplication::processEvents();

    importFiles.clear();
    // "*.edf" and "*.edfe" in any letter case; BDF recordings are named, not passed over.
    QFileInfoList entries;
    QStringList otherFormat;
    // The filter drops files without read permission, so these do not show up in the later report
    // on unreadable files either.
    const QFileInfoList all = QDir(importDir).entryInfoList(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : all) {
        // Takes the text after the last dot: "rec.1.EDFE" gives "edfe".
        const QString suffix = entry.fileName().section(QLatin1Char('.'), -1).toLower();
        // Without a dot, section() returns the whole name, so a file called just "edf" would
        // otherwise pass as a recording.
        if (!entry.fileName().contains(QLatin1Char('.')))
            continue;
        if (suffix == QLatin1String("edf") || suffix == QLatin1String("edfe"))
            entries << entry;
        else if (suffix == QLatin1String("bdf"))
            otherFormat << importDir + QLatin1Char('/') + entry.fileName();
    }
    // Newest first, and by name where the times are equal, so the order does not depend on how the
    // directory was listed.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        return ta != tb ? ta > tb : a.fileName() < b.fileName();
    });
    const CommonViewerFunctions paths;
    for (int i = 0; i < entries.size(); ++i) {
        const QString entry = importDir + QLatin1Char('/') + entries[i].fileName();
        QStringList clean;
        QString error;
        if (paths.obtainNetworkCleanPaths({entry}, clean, error) < 0 || clean.isEmpty()) {
            // The entries from this one on are never read: they lie where the path conversion
            // refuses to go.
            QStringList skipped;
            for (int k = i; k < entries.size(); ++k)
                skipped << importDir + QLatin1Char('/') + entries[k].fileName();
            critical(QStringLiteral("VireonixPatientImporter::gatherAllFilesInImportDir - ") + error.trimmed()
                     + QStringLiteral(" Not imported: ") + skipped.join(QLatin1Char(' ')));
            // Paths converted before the failure stay in importFiles and are imported. Because of
            // the sort order, the ones given up are the older files.
            break;
        }
        // Later steps compare and cut paths as text, so they all get the same separator.
        importFiles << clean.first().replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    dialog.close();
    otherFormat.sort();
    // Runs after the progress dialog is closed, so that the message box does not compete with an
    // application-modal window.
    reportFileList(otherFormat, tr("The import directory contains BDF file(s). Vireonix imports EDF+ and encrypted "
                                   "EDF files (.edf, .edfe) only.\nThese files will be omitted. These files are:\n"));
}

// True means the import has to be refused. A Firebird connection accepts any folder; otherwise the
// files must lie on a network drive. One path is enough for the test because all files come from
// the same folder.
bool VireonixPatientImporter::checkIfLocalDriveWithRemoteDatabase()
{
    if (databaseConn.isFirebird || importFiles.isEmpty())
        return false;
    const CommonViewerFunctions paths;
    return !paths.arePathsOnNetworkDrives({importFiles.first()});
}

// ---- Reading the recordings ----

void VireonixPatientImporter::gatherFileInformation()
{
    // An aborted run returns before its reject lists are reported and emptied, so leftovers have
    // to go before new files are read.
    patientInfoList.clear();
    annotationsWithoutMarker.clear();
    notReadableFiles.clear();
    notReadableReasons.clear();
    filesWithTooManyChannels.clear();
    filesWithInvalidChannelLabels.clear();
    filesWithTooEarlyStartTime.clear();
    filesWithOtherSamplingRate.clear();

    ProgressDialog dialog(tr("Gathering file information, please wait."), tr("Abort"), 0, int(importFiles.size()),
                          parentWidget, Qt::FramelessWindowHint);
    dialog.setStyleSheet(dialogStyle);
    dialog.setWindowTitle(progressTitle());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.show();

    getImplantLocationAndOrientation();
    // A copy to iterate over, because the loop removes rejected paths from importFiles.
    const QStringList files = importFiles;
    int k = 0;
    for (const QString& path : files) {
        ++k;
        // The loop does not return to the event loop by itself. Without this call a click on Abort
        // would not be noticed; with it, the abort takes effect between two files.
        QCoreApplication::processEvents();
        dialog.setValue(k);
        if (dialog.wasCanceled()) {
            // Nothing from a partly read folder may be imported, so the records collected so far
            // are dropped as well.
            patientInfoList.clear();
            userInterrupted = true;
            break;
        }
        QStringList* list = nullptr;
        QString reason;
        {
            DataIF file;
            dataif::GainVector gain;
            dataif::GainVector offset;
            QString error;
            QString extra;
            bool readable = file.openFile(path, gain, offset, error, extra) >= 0;
            // Remembered separately because readable can still turn false while the header is
            // read, and an opened file must be closed even then.
            const bool opened = readable;
            QString code;
            pt::ptime start;
            Rational::Rational<int> rate;
            qint64 samples = 0;
            std::vector<QString> labels;
            std::vector<QString> references;
            QString name, tail, head, birth;
            QList<AnnotationFromFile> annotations;
            // The chain stops at the first call that fails, so error still holds the message of
            // that call when the reason is built.
            readable = readable && file.getPatientCode(code, error) >= 0 && file.getStartTime(start, error) >= 0
                && file.getSamplesPerSecond(rate, error) >= 0 && file.getNumberOfSamples(samples, error) >= 0
                && file.getChannelLabels(labels, error) >= 0 && file.getReferenceElectrodes(references, error) >= 0
                && file.getPatientInfo(name, tail, head, birth, error) >= 0
                && file.getAnnotations(annotations, error) >= 0;
            if (!readable) {
                list = &notReadableFiles;
                // The entry names the file already.
                reason = QString(error).remove(QLatin1Char('\'') + path + QLatin1Char('\'')).simplified();
                if (reason.isEmpty())
                    reason = opened ? tr("Its header cannot be read.") : tr("It cannot be opened.");
            } else {
                const QString rateText = QStringLiteral("%1/%2").arg(rate.numerator()).arg(rate.denominator());
                // The first check that fails decides the list, so a file with several problems is
                // reported once. One with a single channel lands here too, whatever its start
                // time: the list takes every count other than two.
                if (labels.size() != 2)
                    list = &filesWithTooManyChannels;
                else if (!checkIfChannelLabelsAreValid(labels, references))
                    list = &filesWithInvalidChannelLabels;
                else if (start.is_special() || start < earliestStart)
                    list = &filesWithTooEarlyStartTime;
                else if (!samplingRate.isEmpty() && samplingRate.trimmed() != rateText.trimmed())
                    list = &filesWithOtherSamplingRate;
                else if (!addFileToResultContainer(path, code, start, QStringLiteral("EEG"), rate, samples, labels,
                                                   references, QString(), annotations)) {
                    list = &notReadableFiles;
                    reason = tr("Its start time cannot be taken over.");
                }
            }
            if (opened)
                file.closeFile(error);
        }
        // No list means that the file was accepted and stays in importFiles.
        if (list) {
            list->append(path);
            // Reasons are matched to files by index, so both lists must grow together.
            if (list == &notReadableFiles)
                notReadableReasons.append(reason);
            importFiles.removeOne(path);
        }
    }
    dialog.reset();
    dialog.close();
}

// One label outside allowedLabels is enough to reject the file, and an empty label counts as such.
// The number of channels is not checked here; the caller has done that.
bool VireonixPatientImporter::checkIfChannelLabelsAreValid(const std::vector<QString>& channelLabels,
                                                           const std::vector<QString>& referenceLabels)
{
    for (const QString& label : channelLabels)
        if (!allowedLabels.contains(label))
            return false;
    for (const QString& label : referenceLabels)
        if (!allowedLabels.contains(label))
            return false;
    return true;
}

// Turns the values read from a file into the text record that the database steps work with. The
// record is appended last, so when an exception is caught and false is returned, patientInfoList
// is unchanged.
bool VireonixPatientImporter::addFileToResultContainer(const QString& filepath, const QString& patientCode,
                                                       const pt::ptime& startTime, const QString& modality,
                                                       const Rational::Rational<int>& rate, qint64 numberOfSamples,
                                                       const std::vector<QString>& channelLabels,
                                                       const std::vector<QString>& referenceLabels,
                                                       const QString& channelType,
                                                       const QList<AnnotationFromFile>& annotations)
{
    try {
        patientInfos record;
        record.filepath = filepath;
        record.patientCode = patientCode;
        record.modality = modality;
        record.startTime = fileTimeText(startTime);
        record.samplingRate = QStringLiteral("%1/%2").arg(rate.numerator()).arg(rate.denominator());
        record.numberOfSamples = QString::number(numberOfSamples);
        record.channelLabels = joined(channelLabels);
        record.referenceLabels = joined(referenceLabels);
        QString types = channelType;
        // Adds one entry per channel and then cuts the last comma: two channels and an empty
        // channelType give "EEG,EEG".
        for (std::size_t i = 0; i < channelLabels.size(); ++i)
            types += QStringLiteral("EEG,");
        types.chop(1);
        record.channelTypes = types;
        for (const AnnotationFromFile& annotation : annotations) {
            // Button presses become markers. Other texts are kept for the final report together
            // with the file name, and blank ones are dropped silently.
            if (buttonPress(annotation.text) != ButtonPress::None)
                record.markers.push_back(createMarkerFromAnnotation(annotation));
            else if (!annotation.text.trimmed().isEmpty())
                annotationsWithoutMarker << QFileInfo(filepath).fileName() + QStringLiteral(": ") + annotation.text;
        }
        patientInfoList.append(std::move(record));
        return true;
    } catch (const std::exception&) {
        critical(QStringLiteral("Exception catched in VireonixPatientImporter::addFileToResultContainer()."));
        return false;
    }
}

s_marker VireonixPatientImporter::createMarkerFromAnnotation(const AnnotationFromFile& annotation)
{
    s_marker marker;
    marker.beginTimePoint = annotation.startTime;
    marker.endTimePoint = annotation.endTime;
    marker.markerTypeName = annotation.type;
    marker.comment = annotation.text;
    return marker;
}

// Besides answering the question, this tells the user and releases importRunning, so a caller only
// has to return when it gets true.
bool VireonixPatientImporter::checkIfPatientInfoListIsEmpty()
{
    if (!patientInfoList.isEmpty())
        return false;
    const QString text = tr("The selected folder does not contain any EEG file which could be used by Vireonix.");
    warning(text);
    QMessageBox::warning(parentWidget, tr("Warning"), text, QMessageBox::Ok);
    importRunning = false;
    return true;
}

// ---- Reports ----

void VireonixPatientImporter::reportFileList(QStringList& list, const QString& header)
{
    if (list.isEmpty())
        return;
    QString text = header;
    for (int i = 0; i < list.size() && i < maxListedFiles; ++i)
        text += list[i] + QStringLiteral("\n");
    if (list.size() > maxListedFiles)
        text += tr("... there are too many files to show.");
    warning(header + list.join(QLatin1Char(' ')));
    QMessageBox::warning(parentWidget, tr("Warning"), text, QMessageBox::Ok);
    list.clear();
}

void VireonixPatientImporter::handleNotReadableFiles()
{
    // Each file with the reason the data interface gave for it.
    QStringList entries;
    // The combined texts go into a temporary list, which is the one reportFileList empties. The
    // two member lists therefore have to be cleared separately below.
    for (int i = 0; i < notReadableFiles.size(); ++i)
        entries << notReadableFiles[i] + QStringLiteral(": ") + notReadableReasons.value(i);
    reportFileList(entries, tr("The import directory contains EDF file(s) which cannot be read.\nThese "
                               "files will be omitted. These files are:\n"));
    notReadableFiles.clear();
    notReadableReasons.clear();
}

void VireonixPatientImporter::handleFilesWithTooManyChannels()
{
    reportFileList(filesWithTooManyChannels,
                   tr("The import directory contains EDF file(s) which contain more os less than 2 channels.\nThese "
                      "files will be omitted. These files are:\n"));
}

void VireonixPatientImporter::handleFilesWithInvalidChannelLabels()
{
    reportFileList(filesWithInvalidChannelLabels,
                   tr("The import directory contains EDF file(s) having channel labels which are not known by "
                      "Vireonix.\nAccepted channel and reference labels: %1.\nThese files will be omitted. These files "
                      "are:\n")
                       .arg(allowedLabels.join(QStringLiteral(", "))));
}

// The list also holds files whose start time is not a real date-time, since both cases are sorted
// in together.
void VireonixPatientImporter::handleFilesWithTooEarlyStartTime()
{
    reportFileList(filesWithTooEarlyStartTime,
                   tr("The import directory contains EDF file(s) having start time before 2010-01-01.\nThese files "
                      "will be omitted. These files are:\n"));
}

void VireonixPatientImporter::handleFilesWithOtherSamplingRate()
{
    reportFileList(filesWithOtherSamplingRate,
                   tr("The import directory contains EDF file(s) having a sampling rate different from the files "
                      "already available for the patient.\nThese files will be omitted. These files are:\n"));
}

void VireonixPatientImporter::handleFilesWithUnknownImplantID()
{
    reportFileList(filesWithUnknownImplantID,
                   tr("The import directory contains EDF file(s) with unknown implant serial no.\nThe serial no. is "
                      "read from the patient field of an EDF+ header: a plain EDF file has none and must be written "
                      "as EDF+.\nThese files will be omitted. These files are:\n"));
}

void VireonixPatientImporter::giveReportToUser()
{
    const auto informationBox = [this](const QString& title, const QString& text) {
        info(text);
        QMessageBox::information(parentWidget, title, text, QMessageBox::Ok);
    };
    if (filesBeforeBeginCount > 0)
        informationBox(tr("Information"), tr("Some files for implant serial no. ") + implantIDHalden
                                              + tr(" lie before the start time of recording. These files are "
                                                   "ignored. The number of ignored files is: ")
                                              + QString::number(filesBeforeBeginCount));
    if (filesAfterFiveYearsCount > 0)
        informationBox(tr("Information"), tr("Some files for implant serial no. ") + implantIDHalden
                                              + tr(" lie after more than 5*365 days of the start time of recording. "
                                                   "These files are ignored. The number of ignored files is: ")
                                              + QString::number(filesAfterFiveYearsCount));
    // importProcess has already reported and emptied this list once, so only files added to it
    // since then appear here.
    handleFilesWithOtherSamplingRate();
    if (!filesAlreadyInDatabase.isEmpty()) {
        const QString header = tr("The import directory contains EDF file(s) which are already known by database.\n"
                                  "These files will be omitted.\nThese files are (file name in database; new file "
                                  "name):\n");
        QString text = header;
        QString logLine = header;
        // The list is flat: even positions hold the name in the database, the following odd ones
        // the new name. Six entries make three pairs, read from positions 0 and 1, 2 and 3, 4 and
        // 5.
        const int pairs = int(filesAlreadyInDatabase.size() / 2);
        for (int i = 0; i < pairs; ++i) {
            const QString pair = filesAlreadyInDatabase[2 * i] + QStringLiteral("; ") + filesAlreadyInDatabase[2 * i + 1];
            if (i < maxListedPairs)
                text += pair + QStringLiteral("\n");
            logLine += pair + QLatin1Char(' ');
        }
        if (pairs > maxListedPairs)
            text += tr("\n... there are too many files to show.");
        info(logLine);
        QMessageBox::information(parentWidget, tr("Warning"), text, QMessageBox::Ok);
    }
    if (insertedFilesCount <= 0)
        informationBox(tr("Information"),
                       tr("The selected folder does not contain any importable file for the current patient with "
                          "implant serial no. '")
                           + implantIDHalden + QStringLiteral("'"));
    else
        informationBox(tr("Information"), tr("Import process for implant serial no. ") + implantIDHalden
                                              + tr(" has finished.\n") + QString::number(insertedFilesCount)
                                              + tr(" files have been inserted into the database.")
                                              + annotationReport());
}

// Returns text to append to the closing message, or an empty string if there is nothing to tell.
// The full list goes to the log, the text names at most maxListedFiles, and the list is emptied so
// that it is reported once.
QString VireonixPatientImporter::annotationReport()
{
    if (annotationsWithoutMarker.isEmpty())
        return QString();
    info(QStringLiteral("VireonixPatientImporter - annotations that became no marker: ")
         + annotationsWithoutMarker.join(QStringLiteral("; ")));
    QString text = QStringLiteral("\n\n")
                   + tr("%1 annotation(s) became no marker: only the button presses \"BUTTON PRESSED\" and \"BUTTON "
                        "DOUBLE PRESSED\" are imported as markers. These annotations are:\n")
                         .arg(annotationsWithoutMarker.size());
    for (int i = 0; i < annotationsWithoutMarker.size() && i < maxListedFiles; ++i)
        text += annotationsWithoutMarker[i] + QStringLiteral("\n");
    if (annotationsWithoutMarker.size() > maxListedFiles)
        text += tr("... there are too many annotations to show.");
    annotationsWithoutMarker.clear();
    return text;
}

// ---- Time checks while writing ----

bool VireonixPatientImporter::checkIfFileLiesAfterSessionBegin(const QString& startTime)
{
    // Without a begin there is no limit yet, so any file is accepted. A begin that is blank after
    // trimming has the same effect through is_special() below.
    if (processedBegin.isEmpty())
        return true;
    pt::ptime begin;
    pt::ptime start;
    if (!parseTimeText(processedBegin, begin) || !parseTimeText(startTime, start) || start.is_special()) {
        critical(QStringLiteral("Exception catched in VireonixPatientImporter::checkIfFileLiesAfterSessionBegin()."));
        return false;
    }
    return begin.is_special() || start >= begin;
}

// Despite the name, true means that the recording ends within fiveYearsHours after processedBegin,
// or that there is no begin to measure from. False stands for a recording that ends too late and
// also for a failed fetch or unreadable values; only the failures write to the log.
bool VireonixPatientImporter::checkIfFileLiesAfterFiveYear(const QString& startTime, const QString& numberOfSamples,
                                                           const QString& rate)
{
    if (!fetchProcessedBeginFromSessionsWorkedUp()) {
        critical(QStringLiteral("VireonixPatientImporter::checkIfFileLiesAfterFiveYear() - Function "
                                "fetchProcessedBeginFromSessionsWorkedUp() returned with error."));
        return false;
    }
    if (processedBegin.isEmpty())
        return true;
    try {
        pt::ptime begin;
        pt::ptime start;
        if (!parseTimeText(processedBegin, begin) || !parseTimeText(startTime, start) || start.is_special())
            throw std::invalid_argument("time text");
        if (begin.is_special())
            return true;
        // Whole seconds are enough here, so a duration of 10.25 seconds counts as 10.
        const pt::time_duration duration = pt::seconds(calculateFileDuration(rate, numberOfSamples).total_seconds());
        // The end of the recording counts, not its start, and an end exactly on the limit is still
        // accepted.
        return (start + duration) - begin <= pt::hours(fiveYearsHours);
    } catch (const std::exception&) {
        critical(QStringLiteral("Exception caught in VireonixPatientImporter::checkIfFileLiesAfterFiveYear()."));
        return false;
    }
}
