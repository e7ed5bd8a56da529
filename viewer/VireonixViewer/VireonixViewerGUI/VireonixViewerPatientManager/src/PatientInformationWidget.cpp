/*
 * Shows one patient's master data as labels and lets the user change it in place, with buttons for
 * opening, reporting, device pairing and import. patientID selects the patient, -1 meaning none,
 * and refresh() fills buttons and labels from the DBPatientsWatcher. An edit button swaps a label
 * for its editor in the grid; the matching finish slot checks the input, copies the watcher's
 * record, changes the edited field, hands the copy back and refreshes. The flag isEditing ties
 * these slots together, so one row is open at a time and late signals are ignored. init() must
 * succeed before the other parts are used, because it finds the child widgets and creates the
 * importer. Pairing runs beside this, with one timer per patient in connectionTimers.
 */
#include <vireonixviewerpatientmanager/PatientInformationWidget.h>

#include <vireonixviewerpatientmanager/CommentTextEdit.h>
#include <vireonixviewerpatientmanager/ConnectPatientDialog.h>
#include <vireonixviewerpatientmanager/CreatePatientDialog.h>
#include <vireonixviewerpatientmanager/FocusComboBox.h>
#include <vireonixviewerpatientmanager/FocusLineEdit.h>
#include <vireonixviewerpatientmanager/ImplantLocationWidget.h>
#include <vireonixviewerpatientmanager/MoreDeviceInfoDialog.h>
#include <vireonixviewerpatientmanager/PatientManagerResources.h>
#include <vireonixviewerpatientmanager/SeizureTypePatientInfoWidget.h>
#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include <dbwatcher/DBPatientsWatcher.h>
#include <platform/FailureBox.h>
#include <transactionlogger/TransactionLogger.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDebug>
#include <QFileDialog>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

// Resource prefix for the icons; file names are appended directly, so the closing slash has to
// stay.
const QString kIcons = QStringLiteral(":/file_/Resources/VireonixViewer/PatientManagement/");
// The trade mark sign, put in at %1 of the translated texts so that translations need not contain
// it.
const QChar kTradeMark(0x2122);

// noquote() keeps QDebug from wrapping the message in quotation marks and escaping its special
// characters.
void critical(const QString& text) { qCritical().noquote() << text; }

// States in which the button offers "Connect". The button look, the question asked on a click and
// the audit text after the timed check all depend on this one test, so a new state of this kind
// belongs here.
bool pairingState(int state) { return state == 5 || state == 10 || state == 15; }

} // namespace

PatientInformationWidget::PatientInformationWidget(QWidget* parent) : QGroupBox(parent)
{
    // Only the resources are set up here. The child widgets are looked up by name in init(), so
    // the form must have been built on this object by then.
    initPatientManagerResources();
}

PatientInformationWidget::~PatientInformationWidget()
{
    // The timers are created without a parent, so the map is their only owner. Timers already
    // given to deleteLater() have been erased from the map before, which rules out a second
    // delete.
    for (auto& entry : connectionTimers)
        delete entry.second;
    // The importer is also a child of this widget. Deleting it here takes it out of the child
    // list, so the QObject destructor does not delete it again.
    delete patientImporter;
}

// Runs the setup steps in the order they depend on each other and stops at the first failure with
// a log entry and false. dbConnectionArgs must be filled in before the call. The watcher is kept
// as a plain pointer and not deleted here; it has to outlive its use by this widget.
bool PatientInformationWidget::init(DBPatientsWatcher* watcher)
{
    patientsWatcher = watcher;
    databaseQueryHandler.setConnectionArgs(dbConnectionArgs, QStringLiteral("PatientInformationWidget"));
    if (!databaseQueryHandler.init()) {
        critical(QStringLiteral("PatientInformationWidget::init(): Function databaseQueryHandler.init() returned with "
                                "error."));
        return false;
    }
    if (!initializeWidgets()) {
        critical(QStringLiteral("PatientInformationWidget::init(): Function initializeWidgets() returned with error."));
        return false;
    }
    // Has to exist before makeConnections(), which links signals to and from it.
    patientImporter = new VireonixPatientImporter(this);
    if (!patientImporter->init(dbConnectionArgs)) {
        critical(QStringLiteral("PatientInformationWidget::init() - Function patientImporter->init() returned with "
                                "error."));
        return false;
    }
    if (!makeConnections()) {
        critical(QStringLiteral("PatientInformationWidget::init() - Function makeConnections() returned with error."));
        return false;
    }
    if (!databaseQueryHandler.selectAllTreatingPhysicians(treatingPhysicianNames)) {
        critical(QStringLiteral("PatientInformationWidget::init() - Function "
                                "databaseQueryHandler.selectAllTreatingPhysicians() returned with error."));
        return false;
    }
    // Host and port are joined as "host:port" only when both are present. Otherwise
    // hostConfiguration is left as it was, and while it is empty updateButtonStates() keeps the
    // connection and device info buttons disabled for a patient.
    QString host, port;
    if (!databaseQueryHandler.selectHaldenHostConfiguration(host, port)) {
        critical(QStringLiteral("PatientInformationWidget::init(): Function "
                                "databaseQueryHandler.selectHaldenHostConfiguration() returned with error."));
        return false;
    }
    if (!host.isEmpty() && !port.isEmpty())
        hostConfiguration = host + QStringLiteral(":") + port;
    // Needs the pointers found by initializeWidgets(), and brings the form into the same state
    // that refresh() gives it for patientID -1.
    clearPersonalData();
    return true;
}

// Passes the flag straight to the importer and keeps no copy, so it has an effect only after
// init() has created the importer.
void PatientInformationWidget::setCalculationServerConfigured(bool configured)
{
    if (patientImporter)
        patientImporter->hostConfigured = configured;
}

// Finds the form's widgets by object name and class and stores the pointers. A renamed widget or
// one of another class gives null and makes the whole setup fail, which is why the rest of the
// class can use these pointers without testing them. Renaming an object in the form means changing
// the string here too.
bool PatientInformationWidget::initializeWidgets()
{
    auto label = [this](const char* name) { return findChild<QLabel*>(QLatin1String(name)); };
    patientIDLbl = label("patientIDLbl");
    lastNameLbl = label("lastNameLbl");
    firstNameLbl = label("firstNameLbl");
    birthDateLbl = label("birthDateLbl");
    sexLbl = label("sexLbl");
    treatmentPhysicianLbl = label("treatmentPhysicianLbl");
    implantIDLbl = label("implantIDLbl");
    implantLocationLbl = label("implantLocationLbl");
    implantOrientationIconLbl = label("implantOrientationIconLbl");
    seizureTypeLabel = label("seizureTypeLabel");
    // The read-only side of the implant row: this widget, not a single label, is swapped against
    // implantLocationWidget during an edit.
    implantLocationViewWidget = findChild<QWidget*>(QStringLiteral("implantLocationViewWidget"));
    if (!patientIDLbl || !lastNameLbl || !firstNameLbl || !birthDateLbl || !sexLbl || !treatmentPhysicianLbl
        || !implantIDLbl || !implantLocationLbl || !implantOrientationIconLbl || !seizureTypeLabel
        || !implantLocationViewWidget) {
        critical(QStringLiteral("PatientInformationWidget::initializeWidgets() - findChild<QLabel*> for personal data "
                                "labels returned false."));
        return false;
    }
    patientIDLineEdit = findChild<FocusLineEdit*>(QStringLiteral("patientIDLineEdit"));
    lastNameLineEdit = findChild<FocusLineEdit*>(QStringLiteral("lastNameLineEdit"));
    firstNameLineEdit = findChild<FocusLineEdit*>(QStringLiteral("firstNameLineEdit"));
    birthDateLineEdit = findChild<FocusLineEdit*>(QStringLiteral("birthDateLineEdit"));
    sexCmb = findChild<FocusComboBox*>(QStringLiteral("sexCmb"));
    treatmentPhysicianCmb = findChild<FocusComboBox*>(QStringLiteral("treatmentPhysicianCmb"));
    implantLocationWidget = findChild<ImplantLocationWidget*>(QStringLiteral("implantLocationWidget"));
    seizureTypesWidget = findChild<SeizureTypePatientInfoWidget*>(QStringLiteral("seizureTypesWidget"));
    if (!patientIDLineEdit || !lastNameLineEdit || !firstNameLineEdit || !birthDateLineEdit || !sexCmb
        || !treatmentPhysicianCmb || !implantLocationWidget || !seizureTypesWidget) {
        critical(QStringLiteral("PatientInformationWidget::initializeWidgets() - findChild for personal data editors "
                                "returned false."));
        return false;
    }
    // Limits what can be typed or set to 30 characters; longer text is cut by the line edit
    // itself.
    patientIDLineEdit->setMaxLength(30);
    lastNameLineEdit->setMaxLength(30);
    firstNameLineEdit->setMaxLength(30);
    if (!implantLocationWidget->init()) {
        critical(QStringLiteral("PatientInformationWidget::initializeWidgets() - Function implantLocationWidget->init() "
                                "returned with error."));
        return false;
    }
    seizureTypesWidget->init();
    // The form starts in display mode: the editors stay hidden until startEdit() brings one into
    // the grid.
    for (QWidget* editor : std::initializer_list<QWidget*>{patientIDLineEdit, lastNameLineEdit, firstNameLineEdit,
                                                           birthDateLineEdit, sexCmb, treatmentPhysicianCmb,
                                                           implantLocationWidget, seizureTypesWidget})
        editor->hide();

    auto button = [this](const char* name) { return findChild<QPushButton*>(QLatin1String(name)); };
    patIDEditBtn = button("patIDEditBtn");
    lastNameEditBtn = button("lastNameEditBtn");
    firstNameEditBtn = button("firstNameEditBtn");
    birthDateEditBtn = button("birthDateEditBtn");
    sexEditBtn = button("sexEditBtn");
    treatingPhysicianEditBtn = button("treatingPhysicianEditBtn");
    implantLocationEditBtn = button("implantLocationEditBtn");
    seizureTypeEditBtn = button("seizureTypeEditBtn");
    if (!patIDEditBtn || !lastNameEditBtn || !firstNameEditBtn || !birthDateEditBtn || !sexEditBtn
        || !treatingPhysicianEditBtn || !implantLocationEditBtn || !seizureTypeEditBtn) {
        critical(QStringLiteral("PatientInformationWidget::initializeWidgets() - findChild<QPushButton*> for edit "
                                "buttons returned false."));
        return false;
    }
    focalCheckBox = findChild<QCheckBox*>(QStringLiteral("focalCheckBox"));
    generalizedCheckBox = findChild<QCheckBox*>(QStringLiteral("generalizedCheckBox"));
    unknownCheckBox = findChild<QCheckBox*>(QStringLiteral("unknownCheckBox"));
    if (!focalCheckBox || !generalizedCheckBox || !unknownCheckBox) {
        critical(QStringLiteral("PatientInformationWidget::initializeWidgets() - findChild<QCheckBox*> for seizure "
                                "types returned false."));
        return false;
    }
    commentTextEdit = findChild<CommentTextEdit*>(QStringLiteral("commentTextEdit"));
    if (!commentTextEdit) {
        critical(QStringLiteral("PatientInformationWidget::initializeWidgets() - findChild<CommentTextEdit*> returned "
                                "false."));
        return false;
    }
    // The in-place editing moves widgets between cells of this grid, so the row numbers used by
    // the edit slots must match the rows of the form.
    patInfoLayout = findChild<QGridLayout*>(QStringLiteral("patInfoLayout"));
    if (!patInfoLayout) {
        critical(QStringLiteral("PatientInformationWidget::initializeWidgets() - findChild<QGridLayout*> returned "
                                "false."));
        return false;
    }
    // These are QToolButtons, while moreDeviceInfoBtn is a QPushButton and therefore uses the
    // other lambda. findChild() with the wrong class would return null.
    auto tool = [this](const char* name) { return findChild<QToolButton*>(QLatin1String(name)); };
    openPatientBtn = tool("openPatientBtn");
    generateReportBtn = tool("generateReportBtn");
    connectionBtn = tool("connectionBtn");
    importManuallyBtn = tool("importManuallyBtn");
    exportToEDFBtn = tool("exportToEDFBtn");
    moreDeviceInfoBtn = button("moreDeviceInfoBtn");
    if (!openPatientBtn || !generateReportBtn || !connectionBtn || !importManuallyBtn || !exportToEDFBtn
        || !moreDeviceInfoBtn) {
        critical(QStringLiteral("PatientInformationWidget::initializeWidgets() - findChild for the patient buttons "
                                "returned false."));
        return false;
    }
    exportToEDFBtn->setVisible(true);
    return true;
}

// Makes the string-based connections, which Qt resolves at run time: a misspelt signal or slot
// compiles but yields an invalid connection. To be called once, since a second call would connect
// everything twice and run each slot twice per signal.
bool PatientInformationWidget::makeConnections()
{
    bool ok = true;
    // Collects the results with &= instead of stopping at the first failure, so Qt prints its own
    // warning for every connection that does not work.
    auto link = [&](QObject* sender, const char* signal, const char* slot) {
        ok &= bool(connect(sender, signal, this, slot));
    };
    link(openPatientBtn, SIGNAL(released()), SLOT(slot_openPatientBtnReleased()));
    link(generateReportBtn, SIGNAL(released()), SLOT(slot_generateReportBtnReleased()));
    link(connectionBtn, SIGNAL(released()), SLOT(slot_connectionBtnReleased()));
    link(importManuallyBtn, SIGNAL(released()), SLOT(slot_importManuallyBtnReleased()));
    link(moreDeviceInfoBtn, SIGNAL(released()), SLOT(slot_moreDeviceInfoBtnReleased()));
    link(exportToEDFBtn, SIGNAL(released()), SLOT(slot_exportToEDFBtnReleased()));
    link(patIDEditBtn, SIGNAL(released()), SLOT(slot_patIDEditBtnReleased()));
    link(lastNameEditBtn, SIGNAL(released()), SLOT(slot_lastNameEditBtnReleased()));
    link(firstNameEditBtn, SIGNAL(released()), SLOT(slot_firstNameEditBtnReleased()));
    link(birthDateEditBtn, SIGNAL(released()), SLOT(slot_birthDateEditBtnReleased()));
    link(sexEditBtn, SIGNAL(released()), SLOT(slot_sexEditBtnReleased()));
    link(treatingPhysicianEditBtn, SIGNAL(released()), SLOT(slot_treatingPhysicianEditBtnReleased()));
    link(implantLocationEditBtn, SIGNAL(released()), SLOT(slot_implantLocationEditBtnReleased()));
    link(seizureTypeEditBtn, SIGNAL(released()), SLOT(slot_seizureTypeEditBtnReleased()));
    link(seizureTypesWidget, SIGNAL(sig_editingFinished()), SLOT(slot_seizureTypesWidgetEditFinished()));
    link(patientIDLineEdit, SIGNAL(sig_editingFinished()), SLOT(slot_patientIDLineEditFinished()));
    link(lastNameLineEdit, SIGNAL(sig_editingFinished()), SLOT(slot_lastNameLineEditFinished()));
    link(firstNameLineEdit, SIGNAL(sig_editingFinished()), SLOT(slot_firstNameLineEditFinished()));
    link(birthDateLineEdit, SIGNAL(sig_editingFinished()), SLOT(slot_birthDateLineEditEditFinished()));
    // Both combo boxes use two signals. An index change stores the choice and closes the row; the
    // editing-finished signal only closes the row, and does nothing once the first has cleared
    // isEditing.
    link(sexCmb, SIGNAL(currentIndexChanged(int)), SLOT(slot_sexCmbCurrentIndexChanged()));
    link(sexCmb, SIGNAL(sig_editingFinished()), SLOT(slot_sexComboBoxEditFinished()));
    link(treatmentPhysicianCmb, SIGNAL(currentIndexChanged(int)), SLOT(slot_treatmentPhysicianCmbCurrentIndexChanged()));
    link(treatmentPhysicianCmb, SIGNAL(sig_editingFinished()), SLOT(slot_treatmentPhysicianComboBoxEditFinished()));
    link(implantLocationWidget, SIGNAL(sig_editingFinished()), SLOT(slot_implantLocationWidgetEditFinished()));
    link(commentTextEdit, SIGNAL(sig_editingFinished(bool)), SLOT(slot_commentTextEditFinished(bool)));
    link(patientImporter, SIGNAL(sig_importFinished()), SLOT(slot_patientImportFinished()));
    // released() comes from user action and not from setChecked(). showSeizureTypes() can
    // therefore set the boxes while filling the form without the slot writing the record back.
    for (QCheckBox* box : {focalCheckBox, generalizedCheckBox, unknownCheckBox})
        link(box, SIGNAL(released()), SLOT(slot_seizureTypesCheckbox()));
    // Signal to signal: a critical error in the importer leaves this widget as its own
    // sig_sendGUIError().
    ok &= bool(connect(patientImporter, SIGNAL(sig_terminateApplicationDueCriticalError()), this,
                       SIGNAL(sig_sendGUIError())));
    ok &= bool(connect(this, SIGNAL(sig_openPatientImporter(int)), patientImporter,
                       SLOT(slot_openPatientImporter(int))));
    if (!ok)
        critical(QStringLiteral("PatientInformationWidget::makeConnections() - Not all signal/slot connections "
                                "successful."));
    return ok;
}

// Gives the watcher's current data for the shown patient, or a default record without a watcher.
// The edit slots start from this copy and change just their own fields, so the other fields go
// back with the values the watcher holds.
s_patientGUIData PatientInformationWidget::record() const
{
    return patientsWatcher ? patientsWatcher->getPatient(patientID) : s_patientGUIData();
}

// Hands the complete record to the watcher by emitting the watcher's own signal. Callers must not
// rely on record() returning the new values directly afterwards. Without a watcher the change is
// dropped.
void PatientInformationWidget::writeRecord(const s_patientGUIData& patient)
{
    if (patientsWatcher)
        emit patientsWatcher->sig_setPatientMetaInfo(patient);
}

// Logs under the patient shown at the moment of the call. Code that reports on another patient,
// such as slot_updateConnectBtnState(), must call the logger with its own id instead.
void PatientInformationWidget::audit(const QString& text)
{
    TransactionLogger::getInstance(dbConnectionArgs)->log(patientID, text);
}

// Brings the whole form in line with patientID, to be called after the id or the data has changed.
// It returns false when a step fails; the edit slots answer that with sig_sendGUIError().
bool PatientInformationWidget::refresh()
{
    if (patientID == -1) {
        clearPersonalData();
        return true;
    }
    if (!updateButtonStates()) {
        critical(QStringLiteral("PatientInformationWidget::refresh() - Function updateButtonStates() returned with "
                                "error."));
        return false;
    }
    if (!fillPersonalData()) {
        critical(QStringLiteral("PatientInformationWidget::refresh() - Function fillPersonalData() returned with "
                                "error."));
        return false;
    }
    // Reloaded so that the next physician edit offers the names now stored in the database.
    if (!databaseQueryHandler.selectAllTreatingPhysicians(treatingPhysicianNames)) {
        critical(QStringLiteral("PatientInformationWidget::refresh() - Function "
                                "databaseQueryHandler.selectAllTreatingPhysicians() returned with error."));
        return false;
    }
    // The export button is set here and not in updateButtonStates(), so a mere change of host
    // availability leaves it alone.
    exportToEDFBtn->setEnabled(patientsWatcher && patientsWatcher->hasPatientFiles(patientID));
    return true;
}

// The flag is stored in any case, but the buttons are touched only once openPatientBtn has been
// found. refresh() picks up a value set earlier.
void PatientInformationWidget::setHostAvailable(bool available)
{
    isHostAvailable = available;
    if (openPatientBtn)
        updateButtonStates();
}

// Derives the buttons from three sources: whether the patient has files, the watcher's connection
// state, and whether a pairing check is still running for this patient. It also stores
// connectionState, which the button slots test later.
bool PatientInformationWidget::updateButtonStates()
{
    // Without a patient the buttons are simply enabled. The slots protect themselves: open, report
    // and import require patientID > 0, and the other two test connectionState.
    if (patientID == -1) {
        for (QWidget* w : std::initializer_list<QWidget*>{openPatientBtn, generateReportBtn, connectionBtn,
                                                          importManuallyBtn, moreDeviceInfoBtn})
            w->setEnabled(true);
        return true;
    }
    const bool hasFiles = patientsWatcher && patientsWatcher->hasPatientFiles(patientID);
    openPatientBtn->setEnabled(hasFiles);
    generateReportBtn->setEnabled(hasFiles);
    connectionState = patientsWatcher ? patientsWatcher->getConnectionState(patientID) : -1;
    // A configured host is not enough, it must be available as well. Either one missing disables
    // both connecting and the device info.
    const bool hostUsable = !hostConfiguration.isEmpty() && isHostAvailable;
    const auto timer = connectionTimers.find(patientID);
    // A running timer means the user has started pairing but the watcher still reports an unpaired
    // state. The button then shows a disabled "Disconnect" until the check is done. For example,
    // state 5 with a timer gives that look, while state 5 without one gives "Connect", enabled if
    // the host is usable.
    if (pairingState(connectionState)) {
        if (timer != connectionTimers.end())
            setConnectionButtonState(false, true);
        else
            setConnectionButtonState(hostUsable, false);
    } else {
        // Any other state, 30 as well as the -1 used without a watcher, gets the "Disconnect"
        // look. A check still waiting for this patient has become pointless and is removed,
        // otherwise it would stay in the map.
        setConnectionButtonState(hostUsable, true);
        if (timer != connectionTimers.end()) {
            timer->second->deleteLater();
            connectionTimers.erase(timer);
        }
    }
    // Same states as tested in slot_moreDeviceInfoBtnReleased(); keep the two lists equal. State 5
    // is a pairing state but gives no device info.
    moreDeviceInfoBtn->setEnabled(hostUsable
                                  && (connectionState == 10 || connectionState == 15 || connectionState == 30));
    return true;
}

// Look and enabled state are independent: (false, true) is the disabled "Disconnect" shown while a
// pairing check is pending. Only the appearance changes here; what a click does is decided by
// connectionState.
void PatientInformationWidget::setConnectionButtonState(bool enabled, bool disconnectLook)
{
    if (disconnectLook) {
        connectionBtn->setIcon(QIcon(kIcons + QStringLiteral("disconnectedIcon.png")));
        connectionBtn->setText(tr("Disconnect"));
    } else {
        connectionBtn->setIcon(QIcon(kIcons + QStringLiteral("connectIcon.png")));
        connectionBtn->setText(tr("Connect"));
    }
    connectionBtn->setEnabled(enabled);
}

// Copies the watcher's record into the labels. The finish slots later compare the editors with
// these labels, so the labels serve as the old values of an edit and not just as display.
bool PatientInformationWidget::fillPersonalData()
{
    if (patientID == -1) {
        clearPersonalData();
        return true;
    }
    const s_patientGUIData patient = record();
    // Done for the first filled record only. After that, slot_implantLocationEditBtnReleased()
    // loads the implant editor with the current values at the start of each edit.
    if (isFirstFill) {
        implantLocationWidget->setCachedValues(ImplantLocation(patient.implantLocation),
                                               ImplantOrientation(patient.implantOrientation));
        isFirstFill = false;
    }
    // Kept as numbers because the end of an implant edit compares against them to decide whether
    // sleep results must be deleted.
    implantLocation = patient.implantLocation;
    implantOrientation = patient.implantOrientation;
    patientIDLbl->setText(patient.patientLabel);
    lastNameLbl->setText(patient.lastName);
    firstNameLbl->setText(patient.firstName);
    birthDateLbl->setText(patient.birthDate);
    // The sex is stored as an index into sexCmb. The range test turns a value outside the list
    // into an empty label: with 3 entries, 0 to 2 show a text, while -1 and 3 show nothing.
    sexLbl->setText(patient.sex >= 0 && patient.sex < sexCmb->count() ? sexCmb->itemText(patient.sex) : QString());
    // The record holds the fixed word "unselected" whatever the language; it is translated only
    // for display and changed back when a choice is stored.
    treatmentPhysicianLbl->setText(patient.treatingPhysicianName == QLatin1String("unselected")
                                       ? tr("unselected")
                                       : patient.treatingPhysicianName);
    implantIDLbl->setText(patient.implantIDHalden);
    showSeizureTypes(patient.seizureTypes);
    if (implantLocation == 0)
        implantLocationLbl->setText(tr("Unknown"));
    else if (implantLocation == 1)
        implantLocationLbl->setText(tr("Left"));
    else if (implantLocation == 2)
        implantLocationLbl->setText(tr("Right"));
    // Builds the icon name from side and orientation. Location 2 with orientation 3 gives
    // "implantlocation_right_3.png"; location 0, shown as "Unknown", uses the left picture just
    // like 1. The range 0 to 5 has to match the icons in the resources.
    if (implantOrientation >= 0 && implantOrientation <= 5)
        implantOrientationIconLbl->setPixmap(QPixmap(kIcons + QStringLiteral("implantlocIcons/implantlocation_%1_%2.png")
                                                                  .arg(implantLocation <= 1 ? QStringLiteral("left")
                                                                                            : QStringLiteral("right"))
                                                                  .arg(implantOrientation)));
    // A refresh can happen while the user is typing a comment. Replacing the text then would
    // discard what has not been saved yet.
    if (!commentTextEdit->hasFocus())
        commentTextEdit->setPlainText(patient.comment);
    return true;
}

// Searches the stored text for the untranslated words, with case mattering, so neither their order
// nor the separator counts. A text containing "Focal" and "Unknown" checks two boxes and shows
// "focal, unknown" in the current language. No match at all leaves the label empty.
void PatientInformationWidget::showSeizureTypes(QString seizureTypes)
{
    QStringList shown;
    focalCheckBox->setChecked(seizureTypes.contains(QLatin1String("Focal")));
    generalizedCheckBox->setChecked(seizureTypes.contains(QLatin1String("Generalized")));
    unknownCheckBox->setChecked(seizureTypes.contains(QLatin1String("Unknown")));
    if (focalCheckBox->isChecked())
        shown << tr("focal");
    if (generalizedCheckBox->isChecked())
        shown << tr("generalized");
    if (unknownCheckBox->isChecked())
        shown << tr("unknown");
    seizureTypeLabel->setText(shown.join(QStringLiteral(", ")));
}

void PatientInformationWidget::clearPersonalData()
{
    for (FocusLineEdit* edit : {patientIDLineEdit, lastNameLineEdit, firstNameLineEdit, birthDateLineEdit}) {
        edit->clear();
        edit->hide();
    }
    // This may emit currentIndexChanged, which the slot ignores as long as isEditing is false.
    sexCmb->setCurrentIndex(0);
    treatmentPhysicianCmb->setCurrentText(QString());
    implantLocationWidget->reset();
    sexCmb->hide();
    treatmentPhysicianCmb->hide();
    implantLocationWidget->hide();
    for (QLabel* label : {patientIDLbl, lastNameLbl, firstNameLbl, birthDateLbl, sexLbl, treatmentPhysicianLbl,
                          implantIDLbl, implantLocationLbl})
        label->clear();
    implantOrientationIconLbl->clear();
    commentTextEdit->clear();
    // With -1 the connection and device info slots return at once, so no dialog can open for a
    // patient that is no longer shown.
    connectionState = -1;
}

// In-place editing.

void PatientInformationWidget::startEdit(int row, QWidget* value, QWidget* editor)
{
    // Both widgets leave the grid first, because a QGridLayout cell accepts several items and they
    // would pile up there. The editor then takes column 1, the place of the value. removeWidget()
    // does not delete or hide anything, hence the separate hide().
    patInfoLayout->removeWidget(value);
    patInfoLayout->removeWidget(editor);
    patInfoLayout->addWidget(editor, row, 1);
    value->hide();
    editor->show();
    editor->setFocus();
    // Set last: the finish slots ignore signals that arrive while the editor is being shown and
    // given the focus, since for them no edit is running yet.
    isEditing = true;
}

void PatientInformationWidget::closeRow(int row, QWidget* value, QWidget* editor)
{
    // Reverses startEdit(): the value returns to column 1 and the hidden editor waits in column 2.
    // The row must be the one used to start the edit, for example 4 for the sex, or the label
    // would land in another patient field.
    patInfoLayout->removeWidget(value);
    patInfoLayout->removeWidget(editor);
    patInfoLayout->addWidget(value, row, 1);
    patInfoLayout->addWidget(editor, row, 2);
    editor->hide();
    value->show();
    // From here on a further finish signal has no effect and the edit buttons respond again.
    isEditing = false;
}

void PatientInformationWidget::endWithoutChange(QWidget* value, QWidget* editor)
{
    // For input that is unchanged or rejected; nothing is stored. The flag is cleared before
    // hide(), so a finish signal caused by the editor losing the focus finds no running edit.
    isEditing = false;
    editor->hide();
    value->show();
}

// Refreshes after a stored change and reports a failure to the application. The argument is the
// name of the calling slot and only serves the log message.
void PatientInformationWidget::refreshAfterEdit(const char* method)
{
    if (!refresh()) {
        critical(QStringLiteral("PatientInformationWidget::%1() - Function refresh() returned with error.")
                     .arg(QLatin1String(method)));
        emit sig_sendGUIError();
    }
}

void PatientInformationWidget::slot_patIDEditBtnReleased()
{
    // Shared guard of the edit slots: while one row is open, the other edit buttons do nothing,
    // since isEditing cannot tell which row it belongs to.
    if (isEditing)
        return;
    patientIDLineEdit->setText(patientIDLbl->text());
    // Puts the cursor at the front so that a long text is visible from its beginning.
    patientIDLineEdit->setCursorPosition(0);
    startEdit(0, patientIDLbl, patientIDLineEdit);
}

void PatientInformationWidget::slot_lastNameEditBtnReleased()
{
    if (isEditing)
        return;
    lastNameLineEdit->setText(lastNameLbl->text());
    lastNameLineEdit->setCursorPosition(0);
    startEdit(1, lastNameLbl, lastNameLineEdit);
}

void PatientInformationWidget::slot_firstNameEditBtnReleased()
{
    if (isEditing)
        return;
    firstNameLineEdit->setText(firstNameLbl->text());
    firstNameLineEdit->setCursorPosition(0);
    startEdit(2, firstNameLbl, firstNameLineEdit);
}

void PatientInformationWidget::slot_birthDateEditBtnReleased()
{
    if (isEditing)
        return;
    birthDateLineEdit->setText(birthDateLbl->text());
    birthDateLineEdit->setCursorPosition(0);
    startEdit(3, birthDateLbl, birthDateLineEdit);
}

void PatientInformationWidget::slot_sexEditBtnReleased()
{
    if (isEditing)
        return;
    // Signals are blocked because this selection is not a user's choice. If the label matches no
    // entry, findText() returns -1 and nothing is selected, so that picking even the first entry
    // counts as a change and gets stored.
    sexCmb->blockSignals(true);
    sexCmb->setCurrentIndex(sexCmb->findText(sexLbl->text(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    sexCmb->blockSignals(false);
    startEdit(4, sexLbl, sexCmb);
}

void PatientInformationWidget::slot_seizureTypeEditBtnReleased()
{
    if (isEditing)
        return;
    // No values are loaded here: showSeizureTypes() keeps the check boxes up to date with each
    // fill, and a click on one is saved immediately.
    startEdit(5, seizureTypeLabel, seizureTypesWidget);
}

void PatientInformationWidget::slot_treatingPhysicianEditBtnReleased()
{
    if (isEditing)
        return;
    // Works on a copy, so treatingPhysicianNames keeps the stored word. The entry is translated
    // where it stands, or put in front if the database has none: "A", "B" becomes "unselected",
    // "A", "B". The label shows the translated word too, which lets findText() find it below.
    QStringList names = treatingPhysicianNames;
    const int stored = names.indexOf(QStringLiteral("unselected"));
    if (stored >= 0)
        names[stored] = tr("unselected");
    if (!names.contains(tr("unselected")))
        names.prepend(tr("unselected"));
    // clear() and addItems() change the current index several times; blocked signals keep these
    // steps from looking like a choice.
    treatmentPhysicianCmb->blockSignals(true);
    treatmentPhysicianCmb->clear();
    treatmentPhysicianCmb->addItems(names);
    treatmentPhysicianCmb->setCurrentIndex(
        treatmentPhysicianCmb->findText(treatmentPhysicianLbl->text(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    treatmentPhysicianCmb->blockSignals(false);
    startEdit(6, treatmentPhysicianLbl, treatmentPhysicianCmb);
}

void PatientInformationWidget::slot_implantLocationEditBtnReleased()
{
    if (isEditing)
        return;
    // Loads the numbers last filled into the form, so an edit closed without a change compares as
    // equal and leaves the sleep results alone.
    implantLocationWidget->setImplantLocation(ImplantLocation(implantLocation));
    implantLocationWidget->setImplantOrientation(ImplantOrientation(implantOrientation));
    startEdit(8, implantLocationViewWidget, implantLocationWidget);
}

// Checks in order of cost: unchanged, then valid, then unique in the database. Only a value
// passing all three is written, audited and shown again.
void PatientInformationWidget::slot_patientIDLineEditFinished()
{
    if (!isEditing)
        return;
    const QString typed = patientIDLineEdit->text();
    // simplified() trims the ends and reduces inner white space to single blanks: "  P   12 "
    // becomes "P 12". As the label is treated the same way, a change in blanks alone does not
    // count as an edit.
    const QString simplified = typed.simplified();
    if (simplified == patientIDLbl->text().simplified() || !validatePatientIDInput()) {
        endWithoutChange(patientIDLbl, patientIDLineEdit);
        return;
    }
    if (!isPersonalDataUnique(simplified, firstNameLbl->text().simplified(), lastNameLbl->text().simplified())) {
        // Cleared before the message box opens, because the box takes the focus from the editor
        // and a second finish signal would otherwise run this slot again.
        isEditing = false;
        vx::showFailureBox(vx::FailureLevel::Information, tr("Edit patient"),
                           tr("This patient ID already exists. Please enter a different patient ID."), this);
        patientIDLineEdit->hide();
        patientIDLbl->show();
        return;
    }
    closeRow(0, patientIDLbl, patientIDLineEdit);
    s_patientGUIData patient = record();
    patient.patientLabel = simplified;
    writeRecord(patient);
    // The typed text is inserted last, so a "%1" entered by the user is not taken for a
    // placeholder. The log holds the text as typed, the record the simplified form.
    audit(QStringLiteral("Patient label changed by patientID: %1 to Patient Label: %2").arg(patientID).arg(typed));
    emit sig_refreshPatientsOverview();
    refreshAfterEdit("slot_patientIDLineEditFinished");
}

void PatientInformationWidget::slot_lastNameLineEditFinished()
{
    if (!isEditing)
        return;
    const QString typed = lastNameLineEdit->text();
    const QString simplified = typed.simplified();
    // The validator looks at the full name, so the new last name is checked together with the
    // first name still shown in its label.
    if (simplified == lastNameLbl->text().simplified() || !validateNameInput(firstNameLbl->text(), typed)) {
        endWithoutChange(lastNameLbl, lastNameLineEdit);
        return;
    }
    // ID and first name come from the labels, that is, from the values valid before this edit;
    // only the last name is new.
    if (!isPersonalDataUnique(patientIDLbl->text().simplified(), firstNameLbl->text().simplified(), simplified)) {
        vx::showFailureBox(vx::FailureLevel::Information, tr("Edit patient"),
                           tr("A patient with the same first and last name already exists. Please specify a "
                              "different first and last name."),
                           this);
        endWithoutChange(lastNameLbl, lastNameLineEdit);
        return;
    }
    closeRow(1, lastNameLbl, lastNameLineEdit);
    s_patientGUIData patient = record();
    patient.lastName = simplified;
    writeRecord(patient);
    emit sig_refreshPatientsOverview();
    if (!refresh()) {
        critical(QStringLiteral("PatientInformationWidget::slot_lastNameLineEditFinished() - Function refresh() "
                                "returned with error."));
        emit sig_sendGUIError();
        return;
    }
    audit(QStringLiteral("Patient last name changed by patientID: %1 to last name: %2").arg(patientID).arg(typed));
}

void PatientInformationWidget::slot_firstNameLineEditFinished()
{
    if (!isEditing)
        return;
    const QString typed = firstNameLineEdit->text();
    const QString simplified = typed.simplified();
    // Mirror image of the last name edit: the typed first name is checked together with the last
    // name from its label.
    if (simplified == firstNameLbl->text().simplified() || !validateNameInput(typed, lastNameLbl->text())) {
        endWithoutChange(firstNameLbl, firstNameLineEdit);
        return;
    }
    if (!isPersonalDataUnique(patientIDLbl->text().simplified(), simplified, lastNameLbl->text().simplified())) {
        vx::showFailureBox(vx::FailureLevel::Information, tr("Edit patient"),
                           tr("A patient with the same first and last name already exists. Please specify a "
                              "different first and last name."),
                           this);
        endWithoutChange(firstNameLbl, firstNameLineEdit);
        return;
    }
    closeRow(2, firstNameLbl, firstNameLineEdit);
    s_patientGUIData patient = record();
    patient.firstName = simplified;
    writeRecord(patient);
    emit sig_refreshPatientsOverview();
    if (!refresh()) {
        critical(QStringLiteral("PatientInformationWidget::slot_firstNameLineEditFinished() - Function refresh() "
                                "returned with error."));
        emit sig_sendGUIError();
        return;
    }
    audit(QStringLiteral("Patient first name changed by patientID: %1 to first name: %2").arg(patientID).arg(typed));
}

void PatientInformationWidget::slot_birthDateLineEditEditFinished()
{
    if (!isEditing)
        return;
    const QString typed = birthDateLineEdit->text();
    // The date must exist in the calendar and have exactly this form: "2001-02-28" passes, while
    // "2001-02-30", "28.02.2001" and an empty text fail. Here the row stays open with isEditing
    // still set, so the user can correct the input or leave with Escape.
    if (!QDate::fromString(typed, QStringLiteral("yyyy-MM-dd")).isValid()) {
        birthDateLineEdit->setFocus();
        birthDateLineEdit->setCursorPosition(0);
        vx::showFailureBox(vx::FailureLevel::Information, tr("Birth date invalid"),
                           tr("The entered date seems not to be valid. Format for birth date must be yyyy-MM-dd."),
                           this);
        return;
    }
    closeRow(3, birthDateLbl, birthDateLineEdit);
    s_patientGUIData patient = record();
    patient.birthDate = typed;
    writeRecord(patient);
    emit sig_refreshPatientsOverview();
    if (!refresh()) {
        critical(QStringLiteral("PatientInformationWidget::slot_birthDateLineEditEditFinished() - Function refresh() "
                                "returned with error."));
        emit sig_sendGUIError();
        return;
    }
    audit(QStringLiteral("Patient birth date changed by patientID: %1 to birth date: %2").arg(patientID).arg(typed));
}

void PatientInformationWidget::slot_sexCmbCurrentIndexChanged()
{
    if (!isEditing)
        return;
    // Index and text are read before the row is closed and refreshed. The index itself is stored
    // as the sex, and fillPersonalData() turns it back into text, so reordering the entries of
    // sexCmb would change the meaning of existing records.
    const int index = sexCmb->currentIndex();
    const QString chosen = sexCmb->currentText();
    closeRow(4, sexLbl, sexCmb);
    s_patientGUIData patient = record();
    patient.sex = index;
    writeRecord(patient);
    emit sig_refreshPatientsOverview();
    if (!refresh()) {
        critical(QStringLiteral("PatientInformationWidget::slot_sexCmbCurrentIndexChanged() - Function refresh() "
                                "returned with error."));
        emit sig_sendGUIError();
        return;
    }
    // The chosen value: the label may still show the watcher's previous copy.
    audit(QStringLiteral("Patient sex changed by patientID: %1 to sex: %2").arg(patientID).arg(chosen));
}

void PatientInformationWidget::slot_sexComboBoxEditFinished()
{
    if (!isEditing)
        return;
    // Reached when the box is left without a new choice; the old label returns and nothing is
    // written.
    closeRow(4, sexLbl, sexCmb);
}

void PatientInformationWidget::slot_treatmentPhysicianCmbCurrentIndexChanged()
{
    if (!isEditing)
        return;
    const QString chosen = treatmentPhysicianCmb->currentText().trimmed();
    closeRow(6, treatmentPhysicianLbl, treatmentPhysicianCmb);
    s_patientGUIData patient = record();
    // Turns the translated entry back into the fixed word. Storing the translation would make the
    // record depend on the language and break the comparison in fillPersonalData().
    patient.treatingPhysicianName = chosen == tr("unselected") ? QStringLiteral("unselected") : chosen;
    writeRecord(patient);
    if (!databaseQueryHandler.selectAllTreatingPhysicians(treatingPhysicianNames)) {
        critical(QStringLiteral("PatientInformationWidget::slot_treatmentPhysicianCmbCurrentIndexChanged() - Function "
                                "databaseQueryHandler.selectAllTreatingPhysicians() returned with error."));
        return;
    }
    emit sig_refreshPatientsOverview();
    if (!refresh()) {
        critical(QStringLiteral("PatientInformationWidget::slot_treatmentPhysicianCmbCurrentIndexChanged() - Function "
                                "refresh() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    audit(QStringLiteral("Patient treating physician changed by patientID: %1 to treating physician: %2")
              .arg(patientID)
              .arg(chosen));
}

void PatientInformationWidget::slot_treatmentPhysicianComboBoxEditFinished()
{
    if (!isEditing)
        return;
    closeRow(6, treatmentPhysicianLbl, treatmentPhysicianCmb);
}

// Saves on every click instead of at the end of the row edit, so
// slot_seizureTypesWidgetEditFinished() merely has to close the row.
void PatientInformationWidget::slot_seizureTypesCheckbox()
{
    // Each type has a fixed place in the array, with an empty string for a box that is not
    // checked. This is kept current even when there is no patient to write to.
    seizureTypeSlots[0] = focalCheckBox->isChecked() ? QStringLiteral("Focal") : QString();
    seizureTypeSlots[1] = generalizedCheckBox->isChecked() ? QStringLiteral("Generalized") : QString();
    seizureTypeSlots[2] = unknownCheckBox->isChecked() ? QStringLiteral("Unknown") : QString();
    if (!patientsWatcher || patientID == -1)
        return;
    s_patientGUIData patient = record();
    // The text produced here is what showSeizureTypes() searches later, so the words in it must
    // stay the ones looked for there.
    patient.seizureTypes = CreatePatientDialog::seizureTypesText(focalCheckBox->isChecked(),
                                                                 generalizedCheckBox->isChecked(),
                                                                 unknownCheckBox->isChecked());
    writeRecord(patient);
}

void PatientInformationWidget::slot_seizureTypesWidgetEditFinished()
{
    if (!isEditing)
        return;
    closeRow(5, seizureTypeLabel, seizureTypesWidget);
}

void PatientInformationWidget::slot_commentTextEditFinished(bool changed)
{
    // The editor reports whether the text was changed; leaving it untouched neither writes a
    // record nor adds an audit entry.
    if (!changed)
        return;
    s_patientGUIData patient = record();
    patient.comment = commentTextEdit->toPlainText();
    writeRecord(patient);
    // Records that the comment was changed, but deliberately simple: the comment text itself does
    // not enter the log.
    audit(QStringLiteral("Patient comment changed by patientID: %1").arg(patientID));
}

// Restores the implant row in any case, and returns true only if an edit was still open. The first
// call thus ends the edit and a repeated one returns false, which lets the caller refresh exactly
// once.
bool PatientInformationWidget::finishImplantLocationEdit(int row, int labelColumn, int editorColumn)
{
    patInfoLayout->removeWidget(implantLocationViewWidget);
    patInfoLayout->removeWidget(implantLocationWidget);
    patInfoLayout->addWidget(implantLocationViewWidget, row, labelColumn);
    patInfoLayout->addWidget(implantLocationWidget, row, editorColumn);
    implantLocationWidget->hide();
    implantLocationViewWidget->show();
    if (!isEditing)
        return false;
    isEditing = false;
    return true;
}

// The return value tells whether the query worked; the answer is in analysed and counts only when
// true is returned. It uses a handler of its own under a separate connection name, apart from the
// member handler.
bool PatientInformationWidget::isPatientCurrentlyAnalysed(const int id, bool& analysed)
{
    DatabaseQueryHandler handler;
    handler.setConnectionArgs(dbConnectionArgs, QStringLiteral("PatientInformationWidgetAnalysed"));
    if (!handler.init()) {
        critical(QStringLiteral("PatientInformationWidget::isPatientCurrentlyAnalysed() - Function "
                                "databaseQueryHandler.init() returned with error."));
        return false;
    }
    if (!handler.selectIfPatientCurrentlyAnalysed(id, analysed)) {
        critical(QStringLiteral("PatientInformationWidget::isPatientCurrentlyAnalysed() - Function "
                                "databaseQueryHandler.selectIfPatientCurrentlyAnalysed() returned with error."));
        return false;
    }
    return true;
}

// Ends the implant edit. Because sleep results depend on the implant position, a real change
// passes several stages: no analysis running, the user agrees, old results deleted, calculation
// state reset, and only then the record written. A refusal at any stage closes the row with the
// old values still stored.
void PatientInformationWidget::slot_implantLocationWidgetEditFinished()
{
    // The message boxes below take the focus from the editor, which could signal the end of
    // editing again and start this slot a second time.
    implantLocationWidget->setEditingFinishedBlocked(true);
    // Lifts the block when the slot is left, whichever return is taken, so a new exit path needs
    // no code for it.
    struct Unblock
    {
        ImplantLocationWidget* widget;
        ~Unblock() { widget->setEditingFinishedBlocked(false); }
    } unblock{implantLocationWidget};

    const int newLocation = implantLocationWidget->getImplantLocation();
    const int newOrientation = implantLocationWidget->getImplantOrientation();
    if (newLocation != implantLocation || newOrientation != implantOrientation) {
        // Asked before the confirmation, so the user is not made to decide about a change that
        // cannot be carried out at the moment.
        bool analysed = false;
        if (!isPatientCurrentlyAnalysed(patientID, analysed)) {
            critical(QStringLiteral("PatientInformationWidget::slot_implantLocationWidgetEditFinished() - Function "
                                    "isPatientCurrentlyAnalysed() returned with error."));
            emit sig_sendGUIError();
            return;
        }
        if (analysed) {
            vx::showFailureBox(vx::FailureLevel::Warning, tr("Changing the implant location not possible"),
                               tr("Patient data is being analysed. Changing the implant location is currently not "
                                  "possibly. Please try again later."),
                               this);
            finishImplantLocationEdit(8, 1, 2);
            return;
        }
        if (!vx::askYesNo(tr("Implant location changed"),
                          tr("Warning: Implant location changed. All calculated sleep stages and markers get reseted "
                             "and recalculated.\n\nAre you sure that you want to change the implant location?"),
                          false, nullptr)) {
            finishImplantLocationEdit(8, 1, 2);
            return;
        }
        // The change goes on only when the old sleep results are gone and the sleep calculation
        // is reset: otherwise the new position would sit beside results of the old one.
        if (!databaseQueryHandler.deleteSleepResultsForPatient(patientID)) {
            critical(QStringLiteral("PatientInformationWidget::slot_implantLocationWidgetEditFinished() - Function "
                                    "databaseQueryHandler.deleteSleepResultsForPatient() returned with error."));
            finishImplantLocationEdit(8, 1, 2);
            emit sig_sendGUIError();
            return;
        }
        // State 0 is used only if both values are set; a 0 in either gives 5. Location 2 with
        // orientation 3 yields 0, location 1 with orientation 0 yields 5.
        const int sleepState = newLocation != 0 && newOrientation != 0 ? 0 : 5;
        if (!databaseQueryHandler.resetSleepCalculationState(patientID, sleepState)) {
            critical(QStringLiteral("PatientInformationWidget::slot_implantLocationWidgetEditFinished() - Function "
                                    "databaseQueryHandler.resetSleepCalculationState() returned with error."));
            finishImplantLocationEdit(8, 1, 2);
            emit sig_sendGUIError();
            return;
        }
        // Updated together with the record, so a further finish signal sees no difference and does
        // not delete the results again.
        implantLocation = newLocation;
        implantOrientation = newOrientation;
        s_patientGUIData patient = record();
        patient.implantLocation = newLocation;
        patient.implantOrientation = newOrientation;
        writeRecord(patient);
        audit(QStringLiteral("Patient implant location changed by patientID: %1").arg(patientID));
    }
    // Also reached when nothing was changed: the row closes either way, and the overview is
    // refreshed only if this call really ended an open edit.
    if (finishImplantLocationEdit(8, 1, 2)) {
        emit sig_refreshPatientsOverview();
        refreshAfterEdit("slot_implantLocationWidgetEditFinished");
    }
}

// Validation.

bool PatientInformationWidget::isEditPatientMessageShown()
{
    // Recognises an open message by the title "Edit patient", which the validation messages here
    // use. Such a box can trigger the finish signal of the editor behind it; the validators then
    // reject quietly and no second box appears on top of the first.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == tr("Edit patient"))
            return true;
    return false;
}

// An empty ID is allowed as long as first and last name are both filled in. Together with
// validateNameInput() this keeps each edited patient identifiable by an ID, a full name or both.
bool PatientInformationWidget::validatePatientIDInput()
{
    if (isEditPatientMessageShown())
        return false;
    if (!patientIDLineEdit->text().trimmed().isEmpty())
        return true;
    if (!lastNameLbl->text().trimmed().isEmpty() && !firstNameLbl->text().trimmed().isEmpty())
        return true;
    vx::showFailureBox(vx::FailureLevel::Information, tr("Edit patient"), tr("Please enter a patient ID."), this);
    return false;
}

// Either both names are filled in or the ID is. With ID "7" a missing first name is accepted;
// without an ID it brings up the message and the edit is dropped.
bool PatientInformationWidget::validateNameInput(QString firstName, QString lastName)
{
    if (isEditPatientMessageShown())
        return false;
    if (!firstName.trimmed().isEmpty() && !lastName.trimmed().isEmpty())
        return true;
    if (!patientIDLbl->text().trimmed().isEmpty())
        return true;
    vx::showFailureBox(vx::FailureLevel::Information, tr("Edit patient"),
                       tr("Please enter a patient ID and/or first and last name of the patient."), this);
    return false;
}

// Two patients collide when both names are equal, ignoring case, and the IDs do not tell them
// apart. Against a stored "A B" with ID 8, "A B" with ID 7 is unique, but without an ID it is not.
// Patients without names match on their empty names, so their IDs decide. A failed query also
// returns false, after sig_sendGUIError(), so the change is not stored.
bool PatientInformationWidget::isPersonalDataUnique(QString label, QString firstName, QString lastName)
{
    std::vector<s_patientPersonalData> rows;
    if (!databaseQueryHandler.selectAllPatientPersonalData(rows)) {
        critical(QStringLiteral("PatientInformationWidget::isPersonalDataUnique() - Function "
                                "databaseQueryHandler.selectAllPatientPersonalData() returned with error."));
        emit sig_sendGUIError();
        return false;
    }
    for (const s_patientPersonalData& row : rows) {
        // The patient's own row still holds the old values. Without this skip, changing "abc" to
        // "ABC" would count as a duplicate of itself.
        if (row.patientID == patientID)
            continue;
        if (row.firstName.compare(firstName, Qt::CaseInsensitive) != 0
            || row.lastName.compare(lastName, Qt::CaseInsensitive) != 0)
            continue;
        // An empty ID on either side cannot distinguish two patients of the same name, so it
        // counts as a collision.
        if (label.isEmpty() || row.patientLabel.isEmpty() || row.patientLabel.compare(label, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

void PatientInformationWidget::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels the running edit without storing anything.
    if (event->key() != Qt::Key_Escape)
        return;
    // The editors get the old values back and isEditing is cleared before they are hidden, so a
    // finish signal raised by hiding them has nothing to store. The combo boxes need no reset, as
    // their edit slots select the entry anew each time.
    patientIDLineEdit->setText(patientIDLbl->text());
    lastNameLineEdit->setText(lastNameLbl->text());
    firstNameLineEdit->setText(firstNameLbl->text());
    birthDateLineEdit->setText(birthDateLbl->text());
    isEditing = false;
    for (QWidget* w : std::initializer_list<QWidget*>{patientIDLineEdit, lastNameLineEdit, firstNameLineEdit,
                                                      birthDateLineEdit, sexCmb, treatmentPhysicianCmb,
                                                      implantLocationWidget})
        w->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{patientIDLbl, lastNameLbl, firstNameLbl, birthDateLbl, sexLbl,
                                                      treatmentPhysicianLbl, implantLocationViewWidget})
        w->show();
}

// Buttons.

void PatientInformationWidget::slot_connectionBtnReleased()
{
    bool yes = false;
    // The state decides which question is asked: 5, 10 and 15 lead to connecting, 30 to
    // disconnecting. Any other state, including the -1 of an empty form, ends here without a
    // question.
    if (pairingState(connectionState))
        yes = vx::askYesNo(tr("Connect patient"),
                           tr("Make sure you have a compatible Halden device available. \n\nAre you sure you want to "
                              "proceed?"),
                           false, this);
    else if (connectionState == 30)
        yes = vx::askYesNo(tr("Disconnect wireless transfer via Halden%1 Tethra.").arg(kTradeMark),
                           tr("Disconnecting means that no new data will be transfered from Halden%1 Tethra. \n\nAre "
                              "you sure you want to proceed?")
                               .arg(kTradeMark),
                           false, this);
    else
        return;
    if (!yes)
        return;
    // Only connecting needs the delayed check; after a confirmed disconnect the dialog follows
    // directly.
    if (pairingState(connectionState)) {
        // One single-shot check per patient: it reads and audits that patient, whoever is shown then.
        const int id = patientID;
        // A new attempt replaces a check that is still waiting, so the full interval starts again
        // and the map holds at most one timer per patient.
        auto old = connectionTimers.find(id);
        if (old != connectionTimers.end()) {
            old->second->deleteLater();
            connectionTimers.erase(old);
        }
        // Created without a parent: the map entry owns it until the check has run,
        // updateButtonStates() drops it or the destructor deletes it.
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setInterval(connectionCheckIntervalMs);
        connectionTimers[id] = timer;
        // The id is captured by value, because patientID may have changed when the timer fires.
        // Naming this widget as context makes Qt drop the connection when the widget is destroyed.
        if (!connect(timer, &QTimer::timeout, this, [this, id] { slot_updateConnectBtnState(id); })) {
            critical(QStringLiteral("PatientInformationWidget::slot_connectionBtnReleased() - Not all signal/slot "
                                    "connections successful."));
            emit sig_sendGUIError();
            return;
        }
        timer->start();
        // The same look updateButtonStates() gives while the map has a timer for the patient, so a
        // refresh in between does not change the button.
        setConnectionButtonState(false, true);
    }
    ConnectPatientDialog dialog(nullptr);
    // Must be set before init(), which is called on the dialog further down.
    dialog.dbConnectionArgs = dbConnectionArgs;
    if (!connect(&dialog, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError()))) {
        critical(QStringLiteral("PatientInformationWidget::slot_connectionBtnReleased() - Not all signal/slot "
                                "connections successful."));
        emit sig_sendGUIError();
        return;
    }
    if (!dialog.init()) {
        critical(QStringLiteral("PatientInformationWidget::slot_connectionBtnReleased() - Function "
                                "connectPatientDialog.init() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    dialog.setModal(true);
    dialog.connectPatient(patientID);
    // exec() runs its own event loop, so the timer may fire and slot_updateConnectBtnState() may
    // run while the dialog is still open.
    dialog.exec();
}

// Runs once the interval after a pairing attempt is over: reads the state that the patient has
// now, logs the outcome and updates the button if that patient is still shown.
void PatientInformationWidget::slot_updateConnectBtnState(int id)
{
    const auto entry = connectionTimers.find(id);
    if (entry != connectionTimers.end()) {
        // This runs inside the timer's own timeout signal, so the timer must not be deleted
        // directly. The entry is removed before the query, so that even after a failure the
        // patient no longer counts as waiting.
        entry->second->deleteLater();
        connectionTimers.erase(entry);
    }
    int state = -1;
    // Asks the database directly instead of using the connection state held by the watcher.
    if (!databaseQueryHandler.selectConnectionState(id, state)) {
        critical(QStringLiteral("PatientInformationWidget::slot_updateConnectBtnState() - Function "
                                "databaseQueryHandler.selectConnectionState() returned with error."));
        return;
    }
    const bool unpaired = pairingState(state);
    TransactionLogger::getInstance(dbConnectionArgs)
        ->log(id, (unpaired ? QStringLiteral("Patient disconnected from Halden for: patientID: %1")
                            : QStringLiteral("Patient connected from Halden for: patientID: %1"))
                      .arg(id));
    // The log entry is due for whichever patient was being paired, but the button belongs to the
    // one on display and must not show another patient's state.
    if (id != patientID)
        return;
    connectionState = state;
    // State 30 gives "Disconnect", state 10 gives "Connect" again so that the user can retry.
    setConnectionButtonState(!hostConfiguration.isEmpty(), !unpaired);
}

void PatientInformationWidget::slot_moreDeviceInfoBtnReleased()
{
    // Repeats the condition of the button, which is also enabled when no patient is selected;
    // connectionState is then -1 and the click has no effect.
    if (connectionState != 10 && connectionState != 15 && connectionState != 30)
        return;
    MoreDeviceInfoDialog dialog(nullptr);
    dialog.dbConnectionArgs = dbConnectionArgs;
    if (!connect(&dialog, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError()))) {
        critical(QStringLiteral("PatientInformationWidget::slot_moreDeviceInfoBtnReleased() - Not all signal/slot "
                                "connections successful."));
        emit sig_sendGUIError();
        return;
    }
    if (!dialog.init()) {
        critical(QStringLiteral("PatientInformationWidget::slot_moreDeviceInfoBtnReleased() - Function "
                                "moreDeviceInfoDialog.init() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    dialog.setModal(true);
    // The request comes before exec(), which does not return until the dialog is closed.
    dialog.retrieveDeviceInfo(patientID);
    dialog.exec();
}

void PatientInformationWidget::slot_openPatientBtnReleased()
{
    // Leaves out the -1 for no patient, for which the button can be enabled, and 0 as well.
    if (patientID > 0)
        emit sig_openPatient(patientID);
}

void PatientInformationWidget::slot_generateReportBtnReleased()
{
    if (patientID > 0)
        emit sig_openReportView(patientID);
}

void PatientInformationWidget::slot_importManuallyBtnReleased()
{
    // The signal reaches slot_openPatientImporter() of patientImporter through the connection made
    // in makeConnections().
    if (patientID > 0)
        emit sig_openPatientImporter(patientID);
}

void PatientInformationWidget::slot_patientImportFinished()
{
    // Local time in whole seconds, without a fraction. The overview is told to refresh after the
    // time stamp has been handed to the database, so it can pick up the new value.
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    databaseQueryHandler.updatePatientUpdateTimeStamp(patientID, now);
    emit sig_refreshPatientsOverview();
}
