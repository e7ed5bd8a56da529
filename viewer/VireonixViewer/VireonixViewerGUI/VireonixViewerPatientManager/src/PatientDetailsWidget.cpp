/*
 * Joins three child panels (patient data, recorded data, additional options) under a title line
 * for one patient. The owner sets dbConnectionArgs and patientID and then calls init(), which
 * finds the panels by object name, hands both values down and connects the signals. After a change
 * of patientID, refresh() passes it to the panels in turn and rebuilds the title from what the
 * first panel then shows. GUI errors of the panels are relayed upwards, while a request to open a
 * report is first checked against the length of the recording.
 */
#include <vireonixviewerpatientmanager/PatientDetailsWidget.h>

#include <vireonixviewerpatientmanager/AdditionalOptionsWidget.h>
#include <vireonixviewerpatientmanager/DataInformationWidget.h>
#include <vireonixviewerpatientmanager/PatientInformationWidget.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <platform/FailureBox.h>

#include <QDebug>
#include <QLabel>
#include <QPushButton>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

void critical(const char* text) { qCritical().noquote() << text; }

// Drops the time of day by cutting the ISO text at the "T": "2021-03-04T10:15:00" becomes 4 March
// 2021. Special values such as not_a_date_time give an invalid QDate, which reportAllowed()
// refuses.
QDate calendarDate(const boost::posix_time::ptime& time)
{
    if (time.is_special())
        return QDate();
    const QString iso = QString::fromStdString(boost::posix_time::to_iso_extended_string(time));
    return QDate::fromString(iso.section(QLatin1Char('T'), 0, 0), QStringLiteral("yyyy-MM-dd"));
}

} // namespace

PatientDetailsWidget::PatientDetailsWidget(QWidget* parent) : QWidget(parent)
{
}

// The child widgets must already exist under their object names, as findChild() would otherwise
// give null and end init() with false. Each panel gets the connection arguments and patient ID
// before its own init().
bool PatientDetailsWidget::init(DBMarkersWatcher* markersWatcher)
{
    // A null markersWatcher is accepted here and passed on to the panels as a null watcher.
    DBPatientsWatcher* patients = markersWatcher ? markersWatcher->dbPatientsWatcher : nullptr;
    patientInformationWidget = findChild<PatientInformationWidget*>(QStringLiteral("patientInformationWidget"));
    if (!patientInformationWidget) {
        critical("PatientDetailsWidget::init() - findChild<PatientInformationWidget*>(\"patientInformationWidget\") "
                 "returned NULL");
        return false;
    }
    patientInformationWidget->dbConnectionArgs = dbConnectionArgs;
    patientInformationWidget->patientID = patientID;
    if (!patientInformationWidget->init(patients)) {
        critical("PatientDetailsWidget::init() - Function call patientInformationWidget->init() returned with error.");
        return false;
    }
    dataInformationWidget = findChild<DataInformationWidget*>(QStringLiteral("dataInformationWidget"));
    if (!dataInformationWidget) {
        critical("PatientDetailsWidget::init() - findChild<DataInformationWidget*>(\"dataInformationWidget\") "
                 "returned NULL");
        return false;
    }
    dataInformationWidget->dbConnectionArgs = dbConnectionArgs;
    dataInformationWidget->patientID = patientID;
    if (!dataInformationWidget->init(markersWatcher)) {
        critical("PatientDetailsWidget::init() - Function call dataInformationWidget->init() returned with error.");
        return false;
    }
    additionalOptionsWidget = findChild<AdditionalOptionsWidget*>(QStringLiteral("additionalOptionsWidget"));
    if (!additionalOptionsWidget) {
        critical("PatientDetailsWidget::init() - findChild<AdditionalOptionsWidget*>(\"additionalOptionsWidget\") "
                 "returned NULL");
        return false;
    }
    additionalOptionsWidget->dbConnectionArgs = dbConnectionArgs;
    additionalOptionsWidget->patientID = patientID;
    if (!additionalOptionsWidget->init(patients)) {
        critical("PatientDetailsWidget::init() - Function call additionalOptionsWidget->init() returned with error.");
        return false;
    }
    // Hidden until showAdditionalOptionsBtn is toggled on.
    additionalOptionsWidget->hide();
    // Has to precede makeConnections(), which connects the button looked up here.
    if (!initializeWidgets()) {
        critical("PatientDetailsWidget::init() - Function initializeWidgets() returned with error.");
        return false;
    }
    if (!makeConnections()) {
        critical("PatientDetailsWidget::init() - Function makeConnections() returned with error.");
        return false;
    }
    return true;
}

bool PatientDetailsWidget::initializeWidgets()
{
    detailsPatientDescLbl = findChild<QLabel*>(QStringLiteral("detailsPatientDescLbl"));
    showAdditionalOptionsBtn = findChild<QPushButton*>(QStringLiteral("showAdditionalOptionsBtn"));
    if (!detailsPatientDescLbl || !showAdditionalOptionsBtn) {
        critical("PatientDetailsWidget::initializeWidgets() - findChild() returned NULL");
        return false;
    }
    return true;
}

// Most links go from signal to signal, so a panel's signal is emitted again by this widget without
// any code in between. sig_openReportView goes through a slot because it may be refused.
bool PatientDetailsWidget::makeConnections()
{
    bool ok = true;
    ok &= bool(connect(patientInformationWidget, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())));
    ok &= bool(connect(patientInformationWidget, SIGNAL(sig_refreshPatientsOverview()), this,
                       SIGNAL(sig_refreshPatientsOverview())));
    ok &= bool(connect(patientInformationWidget, SIGNAL(sig_openPatient(int)), this, SIGNAL(sig_openPatient(int))));
    ok &= bool(connect(patientInformationWidget, SIGNAL(sig_openReportView(int)), this, SLOT(slot_openReportView(int))));
    ok &= bool(connect(dataInformationWidget, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())));
    ok &= bool(connect(showAdditionalOptionsBtn, SIGNAL(toggled(bool)), this,
                       SLOT(slot_showAdditionalOptionsBtnToggled(bool))));
    ok &= bool(connect(additionalOptionsWidget, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())));
    if (!ok) {
        critical("PatientDetailsWidget::makeConnections() - Not all signal/slot connections successful.");
        return false;
    }
    return true;
}

// Stops at the first panel that fails. The panels before it then already show the new patient,
// while the title still shows the old one. Needs a successful init(), as the panel pointers are
// used unchecked.
bool PatientDetailsWidget::refresh()
{
    patientInformationWidget->patientID = patientID;
    if (!patientInformationWidget->refresh()) {
        critical("PatientDetailsWidget::refresh() - Function call patientInformationWidget->refresh() returned with "
                 "error.");
        return false;
    }
    dataInformationWidget->patientID = patientID;
    if (!dataInformationWidget->refresh()) {
        critical("PatientDetailsWidget::refresh() - Function call dataInformationWidget->refresh() returned with "
                 "error.");
        return false;
    }
    additionalOptionsWidget->patientID = patientID;
    if (!additionalOptionsWidget->refresh()) {
        critical("PatientDetailsWidget::refresh() - Function call additionalOptionsWidget->refresh() returned with "
                 "error.");
        return false;
    }
    // Read from the labels, so this has to come after patientInformationWidget->refresh().
    const QString lastName = patientInformationWidget->lastNameLbl->text();
    // The last name decides: without it the title falls back to, say, "patient ID 17", even if a
    // first name is present.
    const QString name = !lastName.isEmpty()
                             ? patientInformationWidget->firstNameLbl->text() + QStringLiteral(" ") + lastName
                             : QStringLiteral("patient ID ") + patientInformationWidget->patientIDLbl->text();
    // Any state other than 30 is shown as unconnected.
    const bool connected = patientInformationWidget->connectionState == 30;
    const QString state = connected ? tr("Connected") : tr("Unconnected");
    const QString icon = connected ? QStringLiteral(":/file_/Resources/VireonixViewer/PatientManagement/"
                                                    "haldenHostConnected.png")
                                   : QStringLiteral(":/file_/Resources/VireonixViewer/PatientManagement/"
                                                    "haldenHostDisconnected.png");
    // Measured once, before the first title with an icon is set. Later calls reuse it, so the icon
    // size does not depend on a label height that already includes the icon.
    if (titleIconHeight == 0)
        titleIconHeight = detailsPatientDescLbl->height();
    // The last arg() applies only to the literal with the img tag, not to the whole sum, so a "%1"
    // within a patient name is left alone. %2 appears twice and makes the icon square.
    detailsPatientDescLbl->setText(
        QStringLiteral("<html><head/><body><p><span style=\"font-size:12pt; font-weight:600;\">")
        + tr("Details for %1 - %2").arg(name, state)
        + QStringLiteral(" </span> <img src=\"%1\" width=%2 height=%2/></p></body></html>")
              .arg(icon, QString::number(titleIconHeight)));
    return true;
}

// Null panels are skipped.
void PatientDetailsWidget::setHostAvailable(bool available)
{
    if (patientInformationWidget)
        patientInformationWidget->setHostAvailable(available);
    if (additionalOptionsWidget)
        additionalOptionsWidget->setHostAvailable(available);
}

bool PatientDetailsWidget::disconnectDataOverview()
{
    return dataInformationWidget && dataInformationWidget->disconnectDataOverview();
}

void PatientDetailsWidget::slot_showAdditionalOptionsBtnToggled(bool toggleState)
{
    additionalOptionsWidget->setVisible(toggleState);
    showAdditionalOptionsBtn->setText(toggleState ? tr("Hide additional options") : tr("Show additional options"));
}

// Compares calendar dates, so more than two date steps are needed to be sure of two full days. 1
// March 23:00 to 3 March 01:00 is two steps but only 26 hours, and is refused; 1 to 4 March is
// three steps and is accepted. An end before the begin gives a negative count and is refused too.
bool PatientDetailsWidget::reportAllowed(const QDate& begin, const QDate& end)
{
    return begin.isValid() && end.isValid() && begin.daysTo(end) > 2;
}

// Uses the recording range held by the data panel. A missing begin or end becomes an invalid date
// and leads to the same message as a short recording.
void PatientDetailsWidget::slot_openReportView(int id)
{
    if (!reportAllowed(calendarDate(dataInformationWidget->recordingBegin),
                       calendarDate(dataInformationWidget->recordingEnd))) {
        vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Reporting"),
                           tr("To open or modify a report you need at least two days of recorded data to be "
                              "available."),
                           this);
        return;
    }
    emit sig_openReportView(id);
}
