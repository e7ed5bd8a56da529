/*
 * Opens the connection to the patient database and handles the request for a manual import, asking
 * for confirmation first if a calculation server is configured.
 */
#include <vireonixviewerpatientmanager/VireonixPatientImporter.h>

#include <platform/FailureBox.h>

#include <QDebug>

VireonixPatientImporter::VireonixPatientImporter(QWidget* parent) : QObject(nullptr), dialogParent(parent)
{
}

bool VireonixPatientImporter::init(const DBConnectionArgs& args)
{
    dbConnectionArgs = args;
    // createDatabase reports success as 0, and opening is tried only after that.
    if (dbConn.createDatabase(args, QString()) != 0
        || !dbConn.openDatabase(args, QStringLiteral("VireonixPatientImporter"), false)) {
        qCritical().noquote() << "VireonixPatientImporter::init() -> Connection to patient database failed.";
        return false;
    }
    return true;
}

void VireonixPatientImporter::slot_openPatientImporter(int)
{
    if (calculationServerConfigured
        && !vx::askYesNo(tr("Manual import"),
                         tr("A calculation server is configured. Recordings imported by hand are analysed beside "
                            "the downloaded ones.\n\nDo you want to continue?"),
                         false, dialogParent)) {
        // A refusal also reports the end, so a listener hears sig_importFinished exactly once per
        // call.
        emit sig_importFinished();
        return;
    }
    emit sig_importFinished();
}
