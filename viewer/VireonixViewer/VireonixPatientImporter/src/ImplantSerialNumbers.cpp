// Implant serial numbers: grouping of the accepted files, a new number for the current patient,
// files of other patients.

#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include "ImporterCommon.h"

#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

namespace pt = boost::posix_time;
using namespace vx::importer;

namespace {

// The serial numbers in list order, each once (letter case aside; the first spelling kept).
QStringList uniqueCodes(const QList<patientInfos>& records)
{
    // IMP-1, imp-1, IMP-2 give IMP-1, IMP-2. When the records are sorted by start, the numbers
    // come in the order of their earliest file.
    QStringList codes;
    for (const patientInfos& r : records)
        if (!codes.contains(r.patientCode, Qt::CaseInsensitive))
            codes << r.patientCode;
    return codes;
}

// Orders by start time, equal starts in their order; false when a start cannot be parsed.
bool sortByStart(QList<patientInfos>& records)
{
    // Sorts pairs of start time and index instead of the records, so each text is parsed once and
    // no record moves during the sort.
    std::vector<std::pair<pt::ptime, int>> keys;
    for (int i = 0; i < records.size(); ++i) {
        pt::ptime start;
        // An empty text parses successfully into "not a date-time", which has no place in the
        // order; is_special() catches it.
        if (!VireonixPatientImporter::parseTimeText(records[i].startTime, start) || start.is_special())
            return false;
        keys.emplace_back(start, i);
    }
    // Compares the times alone; the stable sort then keeps equal starts in their former order.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<patientInfos> sorted;
    for (const auto& k : keys)
        sorted.append(records[k.second]);
    // Replaced at the very end: after a failed parse the caller's list is as it was.
    records = std::move(sorted);
    return true;
}

} // namespace

// Takes the files that cannot be given to an implant out of patientInfoList and keeps their paths
// for the report. Has to run before separateKnownImplantIDs(), which would count them as new
// numbers.
void VireonixPatientImporter::sortOutUnknownImplantIDs()
{
    // The index moves on only past a kept file. In A, unknown, B the removal at index 1 brings B
    // to index 1, where it is tested next.
    for (int i = 0; i < patientInfoList.size();) {
        const patientInfos& r = patientInfoList[i];
        // The path counts as well: a file below a folder named unknown_implant is sorted out even
        // if its header has a serial number.
        if (isNoSerial(r.patientCode) || r.patientCode.contains(QLatin1String("unknown"), Qt::CaseInsensitive)
            || r.filepath.contains(QLatin1String("unknown_implant"), Qt::CaseInsensitive)) {
            // The path must be copied before the removal, since r refers to the element being
            // removed.
            filesWithUnknownImplantID.append(r.filepath);
            patientInfoList.removeAt(i);
        } else {
            ++i;
        }
    }
}

// Splits the accepted files by whether their serial number is registered for an implant of any
// patient, then sorts both lists by start time. patientInfoList itself stays unchanged. False when
// the query or one of the sorts fails.
bool VireonixPatientImporter::separateKnownImplantIDs()
{
    // Cleared first, so that files of an earlier run are not taken along.
    filesWithNewImplantID.clear();
    filesWithKnownImplantID.clear();
    QList<QList<QVariant>> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants"), {}, rows, error)) {
        critical(QStringLiteral("Query failed. Error: ") + error);
        return false;
    }
    QStringList registered;
    for (const QList<QVariant>& row : rows) {
        const QString serial = row.value(0).toString();
        // Implant rows without a serial number are left out, as no file could rightly match them.
        if (!isNoSerial(serial))
            registered << serial;
    }
    for (const patientInfos& r : qAsConst(patientInfoList)) {
        if (registered.contains(r.patientCode, Qt::CaseInsensitive))
            filesWithKnownImplantID.append(r);
        else
            filesWithNewImplantID.append(r);
    }
    if (!sortKnownImplantIDs()) {
        critical(QStringLiteral("VireonixPatientImporter::separateKnownImplantIDs - an error occured in "
                                "sortKnownImplantIDs()"));
        return false;
    }
    if (!sortUnknownImplantIDs()) {
        critical(QStringLiteral("VireonixPatientImporter::separateKnownImplantIDs - an error occured in "
                                "sortUnknownImplantIDs()"));
        return false;
    }
    return true;
}

// Sorts in place by start time. An empty list succeeds; one start that cannot be parsed fails the
// whole list and leaves its order as it was.
bool VireonixPatientImporter::sortKnownImplantIDs()
{
    if (sortByStart(filesWithKnownImplantID))
        return true;
    critical(QStringLiteral("Exception catched in VireonixPatientImporter::sortKnownImplantIDs()."));
    return false;
}

// "Unknown" means the numbers not yet registered, filesWithNewImplantID, not the files sorted out
// into filesWithUnknownImplantID.
bool VireonixPatientImporter::sortUnknownImplantIDs()
{
    if (sortByStart(filesWithNewImplantID))
        return true;
    critical(QStringLiteral("Exception catched in VireonixPatientImporter::sortUnnownImplantIDs()."));
    return false;
}

// Gives the current patient a serial number from the new files if there is none yet. False means
// that the user cancelled or the database update failed; having nothing to assign is a success.
bool VireonixPatientImporter::handleNewImplantIDs()
{
    if (filesWithNewImplantID.isEmpty())
        return true;
    const QStringList codes = uniqueCodes(filesWithNewImplantID);
    // A patient who has a number keeps it. The user is told that the new numbers need a patient of
    // their own, and the result is still true because this is no error.
    if (!implantIDHalden.isEmpty()) {
        const QString text = tr("The selected directory contains file(s) with implant serial numbers which are not "
                                "known by Vireonix. If you want to import these file(s), please create a new patient "
                                "first.");
        info(text);
        QMessageBox::information(parentWidget, tr("Information"), text, QMessageBox::Ok);
        return true;
    }
    // A single number leaves no choice, so it is taken without asking.
    if (codes.size() == 1) {
        implantIDHalden = codes.first();
    } else {
        const QString prompt = QStringLiteral("Please select an implant serial number");
        QInputDialog dialog;
        dialog.setWindowTitle(tr("Implant serial no. selection"));
        dialog.setLabelText(tr("The selected folder contains more than one unknown implant serial number.\nPlease "
                               "select which implant serial no. belongs to the current patient."));
        // The prompt is the first entry and the preselected one, so a dialog accepted with it
        // means that nothing was chosen.
        dialog.setComboBoxItems(QStringList{prompt} + codes);
        dialog.setComboBoxEditable(false);
        dialog.setTextValue(prompt);
        dialog.setModal(true);
        // Repeats until a real number is picked. Cancelling leaves from inside the loop with
        // implantIDHalden still empty.
        for (;;) {
            if (dialog.exec() != QDialog::Accepted) {
                const QString text = tr("You have cancelled implant serial no. selection. Import process is aborted.");
                warning(text);
                QMessageBox::warning(parentWidget, tr("Warning"), text, QMessageBox::Ok);
                return false;
            }
            if (dialog.textValue() != prompt)
                break;
            QMessageBox::information(parentWidget, tr("User selection is needed"),
                                     tr("Please select a value from the list of implant serail numbers, or select "
                                        "'cancel' to abort the import process."),
                                     QMessageBox::Ok);
        }
        implantIDHalden = dialog.textValue();
    }
    // Takes no argument: the number must already be in implantIDHalden when this is called.
    if (!updateImplantIDHaldenForCurrentPatient()) {
        const QString text = tr("A database error occured while updating the implant serial no. of the current patient.");
        critical(text);
        QMessageBox::critical(parentWidget, tr("Error"), text, QMessageBox::Ok);
        return false;
    }
    return true;
}

// Registers the files with known serial numbers, one number after the other. Files of other
// patients are included only after the user agrees.
bool VireonixPatientImporter::handleExistingImplantIDs()
{
    if (filesWithKnownImplantID.isEmpty()) {
        giveReportToUser();
        return true;
    }
    bool others = false;
    // One file of another patient is enough to ask, so the search stops at the first.
    for (const patientInfos& r : qAsConst(filesWithKnownImplantID)) {
        if (!sameSerial(r.patientCode, implantIDHalden)) {
            others = true;
            break;
        }
    }
    // Stays true without a question when the files all belong to the current patient.
    bool all = true;
    if (others)
        all = QMessageBox::question(parentWidget, questionTitle(),
                                    tr("The selected folder contains EEG files, which belongs not to the current "
                                       "patient, but to another patient which is known by Vireonix. Do you want to "
                                       "import these files?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            == QMessageBox::Yes;
    // After Yes, each number found is handled once; after No, just that of the current patient,
    // which may be empty if none has been assigned.
    const QStringList numbers = all ? uniqueCodes(filesWithKnownImplantID) : QStringList{implantIDHalden};
    for (const QString& number : numbers) {
        // Nothing carries an empty number: there is nothing to write for it.
        if (number.isEmpty())
            continue;
        // Overwrites the member, so the steps below work for this number. After the loop it holds
        // the last number handled, which need not be the current patient's.
        implantIDHalden = number;
        // The order matters: the patient is looked up before the session and the files are written
        // for it. The first step that fails skips the rest and ends the loop, so later numbers are
        // not tried.
        if (!fetchPatientIDAndImplantIDFromImplantIDHalden(number) || !fetchSamplingRateCurrentPatient()
            || !updateSessionsWorkedUpTable(true) || !writeFilesOfCurrentPatientToDatabase(true)) {
            critical(QStringLiteral("An error occured while registering EEG files in the database."));
            return false;
        }
        // One report per number: files of two patients bring up two reports, each before work on
        // the next number starts.
        giveReportToUser();
    }
    return true;
}
