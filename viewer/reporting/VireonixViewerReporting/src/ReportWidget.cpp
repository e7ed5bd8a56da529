#include <vireonixviewerreporting/ReportWidget.h>

ReportWidget::ReportWidget(QWidget* parent) : QFrame(parent)
{
}

bool ReportWidget::init(DBMarkersWatcher*, DBNocturnalSleepsWatcher*)
{
    return true;
}

void ReportWidget::handlePatientsChanged(QSet<int>, QSet<int>, QSet<int> removed)
{
    if (isVisible() && removed.contains(currentPatientID))
        emit sig_abort(tr("The report generation was aborted because the current patient was deleted by another user"));
}
