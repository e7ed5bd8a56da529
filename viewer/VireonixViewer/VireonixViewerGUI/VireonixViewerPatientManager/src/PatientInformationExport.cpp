// The EDF export of the patient information panel.

#include <vireonixviewerpatientmanager/PatientInformationWidget.h>

#include <eeg2edfconverter/EEG2EDFConverter.h>

#include <platform/FailureBox.h>
#include <progressdialog/ProgressDialog.h>
#include <transactionlogger/TransactionLogger.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

namespace {

// Separators and control characters would place the file elsewhere or break its name.
QString fileNamePart(QString text)
{
    // Replaces one character by one underscore, so the length stays the same: "a/b" becomes "a_b".
    // text is a copy, so the caller's string is unchanged.
    for (QChar& c : text)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    return text;
}

} // namespace

// Builds the target from folder, prefix and source name without its last extension. With "/out",
// "/data/.rec.01.edfe" and "P1_I2_", the name becomes "rec.01.edfe", the last dot is at 6, and the
// result is "/out/P1_I2_rec.01.edf".
QString PatientInformationWidget::buildExportFilePath(QString destinationDir, QString sourcePath, QString prefix)
{
    QString name = QFileInfo(sourcePath).fileName();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // A name without a dot gives -1 and is used whole.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString target = fileNamePart(prefix) + fileNamePart(dot > 0 ? name.left(dot) : name);
    // A leading "." (from the patient label or the recording's name) would hide the file.
    while (target.startsWith(QLatin1Char('.')))
        target.remove(0, 1);
    return destinationDir + QStringLiteral("/") + target + QStringLiteral(".edf");
}

void PatientInformationWidget::slot_exportToEDFBtnReleased()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select destination directory"), QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // The string is empty when the user cancels the folder dialog.
    if (folder.isEmpty())
        return;
    exportToFolder(folder);
}

void PatientInformationWidget::exportToFolder(const QString& destinationDir)
{
    QList<QString> paths;
    if (!databaseQueryHandler.selectFilePaths(patientID, paths)) {
        qCritical().noquote() << "PatientInformationWidget::exportToFolder() - Function "
                                 "databaseQueryHandler.selectFilePaths() returned with error for patientID: "
                                     + QString::number(patientID);
        vx::showFailureBox(vx::FailureLevel::Critical, QStringLiteral("Error"),
                           QStringLiteral("An internal error occured when trying to obtain the list of files to "
                                          "export."),
                           this);
        return;
    }
    performExportWithDialog(destinationDir, paths);
}

// Converts the files one after another on the calling thread while a window-modal progress dialog
// is shown, then reports one summary. A failed file does not stop the others.
void PatientInformationWidget::performExportWithDialog(QString destinationDir, QList<QString> files)
{
    ProgressDialog progress(tr("Exporting files..."), tr("Abort Export"), 0, files.size(), this);
    progress.setWindowFlags(progress.windowFlags() | Qt::FramelessWindowHint);
    progress.setStyleSheet(QStringLiteral("QDialog { border: 1px solid grey }"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    progress.show();

    // Taken from the labels on the panel, for example "17_A5_", so the file names carry what the
    // user sees there.
    const QString prefix = patientIDLbl->text() + QStringLiteral("_") + implantIDLbl->text() + QStringLiteral("_");
    const QString folder = QDir(destinationDir).absolutePath();
    EEG2EDFConverter converter;
    int present = 0;
    QList<QString> unencrypted;
    int failures = 0;
    QString failureText;
    bool cancelled = false;
    for (int i = 0; i < files.size(); ++i) {
        // The loop blocks the normal event loop. Without this call a click on the abort button
        // would not be delivered, and wasCanceled() below could not see it.
        QCoreApplication::processEvents();
        progress.setValue(i);
        QString source = files.at(i);
        QString target = buildExportFilePath(destinationDir, source, prefix);
        // Existing targets are kept, not overwritten, so a repeated export converts only what is
        // still missing. The test comes before the cancel check, so an abort takes effect at the
        // next file that has no target yet.
        if (QFileInfo::exists(target)) {
            ++present;
            continue;
        }
        if (progress.wasCanceled()) {
            cancelled = true;
            break;
        }
        // The comparison is case-sensitive and comes before any conversion; skipped files are
        // collected for the summary but do not count as failures.
        if (QFileInfo(source).suffix() != QLatin1String("edfe")) {
            qWarning().noquote() << "PatientInformationWidget::performExportWithDialog() - only encrypted (.edfe) EDF "
                                    "files can be converted; skipped " + source + " for the directory " + destinationDir;
            unencrypted << source;
            continue;
        }
        QString error;
        bool converted = false;
        // The target has to lie directly in the chosen folder. Otherwise the converter is not
        // called, and the file is handled as failed with this text.
        if (QFileInfo(target).absolutePath() != folder)
            error = QStringLiteral("Unable to open the destination file: ") + target;
        else
            converted = converter.convertToEDF(source, target, error);
        if (!converted) {
            qWarning().noquote() << "PatientInformationWidget::performExportWithDialog() - export of " + source
                                        + " to " + target + " failed: " + error;
            ++failures;
            // Keeps the message box readable: with 12 failures, ten are spelled out, the eleventh
            // adds "..." and the twelfth adds nothing. The log above has an entry for each of
            // them.
            if (failures <= 10)
                failureText += tr("Export of EEG file: ") + source + tr(" to the directory: ") + target
                               + tr(" failed with error:\n%1").arg(error);
            else if (failures == 11)
                failureText += QStringLiteral("...");
        }
    }
    progress.setValue(files.size());
    progress.close();

    // The first matching case wins, so failures are reported even if the user also aborted. logged
    // stays true for failure, abort and success, and turns false in the two cases where nothing
    // new was written.
    bool logged = true;
    if (!failureText.isEmpty()) {
        vx::showFailureBox(vx::FailureLevel::Warning, QStringLiteral("Warning"),
                           tr("Export to EDF was not successful for all files. The following files failed:\n%1")
                               .arg(failureText));
    } else if (files.size() == unencrypted.size()) {
        vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Info"),
                           QStringLiteral("No EDF files were exported as all selected files are unencrypted."));
        // Nothing was converted, so no transaction entry is written.
        logged = false;
    } else if (present == files.size() - unencrypted.size()) {
        vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Info"),
                           QStringLiteral("No new EDF files were exported.\nAll patient files are already saved in "
                                          "the directory %1.")
                               .arg(destinationDir));
        logged = false;
    } else if (cancelled) {
        vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Info"),
                           QStringLiteral("Export to EDF was interrupted for user request."));
    } else {
        vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Info"),
                           QStringLiteral("Export to EDF was successful."));
    }
    // The number logged is the size of the whole list, including files that were skipped, failed
    // or not reached after an abort.
    if (logged)
        TransactionLogger::getInstance(dbConnectionArgs)
            ->log(patientID, QStringLiteral("Exporting of %1 files was triggered").arg(files.size()));
}
