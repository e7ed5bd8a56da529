/*
 * Lays out a frameless form for a new patient, checks what was typed and stores it through a
 * DatabaseQueryHandler member. The constructor arranges the widgets; init() then opens the
 * connection, fills the physician list and wires the buttons, so dbConnectionArgs must be set
 * before init(), and Create and Cancel do nothing until it has succeeded. Create first checks the
 * fields alone, then compares them with the stored patients, then inserts. A successful insert
 * announces the new key and closes the dialog, while refused input or a failed insert leaves it
 * open for correction.
 */
#include <vireonixviewerpatientmanager/CreatePatientDialog.h>

#include <vireonixviewerpatientmanager/ImplantLocationWidget.h>
#include <vireonixviewerpatientmanager/PatientManagerResources.h>

#include <dbwatcher/PatientRecords.h>
#include <platform/FailureBox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

namespace {
void critical(const QString& text) { qCritical().noquote() << text; }
}

CreatePatientDialog::CreatePatientDialog(QWidget* parent) : QDialog(parent)
{
    initPatientManagerResources();
    setObjectName(QStringLiteral("CreatePatientDialog"));
    setWindowTitle(tr("Dialog"));
    resize(350, 340);
    // The window is frameless (see the flags set at the end of the constructor), so this border is
    // what sets the dialog apart from the window behind it.
    setStyleSheet(QStringLiteral("QDialog\n{\n\tborder:1px solid gray;\n}"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));

    createPatientTitleLbl = new QLabel(this);
    createPatientTitleLbl->setObjectName(QStringLiteral("createPatientTitleLbl"));
    createPatientTitleLbl->setText(
        tr("<html><head/><body><p align=\"center\"><span style=\" font-size:12pt; font-weight:600;\">Create new "
           "patient</span><br/></p></body></html>"));
    grid->addWidget(createPatientTitleLbl, 0, 0, 1, 2);

    // Puts a caption in column 0 and its input in column 1 of the same grid row. The label is
    // returned so that a caller can still adjust it, as the implant row does with its alignment.
    // Rows 5, 9 and 11 stay unused; the buttons sit in row 12.
    auto addRow = [&](int row, const char* name, const QString& text, QWidget* input) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        grid->addWidget(label, row, 0);
        grid->addWidget(input, row, 1);
        return label;
    };
    auto lineEdit = [&](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        // Patient ID, last name and first name share this limit; longer typed or pasted text is
        // cut to 30 characters.
        edit->setMaxLength(30);
        return edit;
    };
    patientIDLineEdit = lineEdit("patientIDLineEdit");
    lastNameLineEdit = lineEdit("lastNameLineEdit");
    firstNameLineEdit = lineEdit("firstNameLineEdit");
    addRow(1, "patientIDDescLbl", tr("Patient ID:"), patientIDLineEdit);
    addRow(2, "lastNameDescLbl", tr("Last name:"), lastNameLineEdit);
    addRow(3, "firstNameDescLbl", tr("First name:"), firstNameLineEdit);

    birthDateEdit = new QDateTimeEdit(this);
    birthDateEdit->setObjectName(QStringLiteral("birthDateEdit"));
    birthDateEdit->setDisplayFormat(tr("yyyy-MM-dd"));
    birthDateEdit->setCalendarPopup(true);
    // A birth date nobody edits is stored as 1970-01-01, since the field has no blank state.
    birthDateEdit->setDate(QDate(1970, 1, 1));
    addRow(4, "birthDateDescLbl", tr("Birth date:"), birthDateEdit);

    sexCmb = new QComboBox(this);
    sexCmb->setObjectName(QStringLiteral("sexCmb"));
    // The order is part of the stored data: the current index is written as the sex, so unselected
    // is 0, female 1 and male 2. Reordering these entries or inserting one between them would
    // change the meaning of existing rows.
    sexCmb->addItems({tr("unselected"), tr("female"), tr("male")});
    addRow(6, "sexDescLbl", tr("Sex"), sexCmb);

    auto* seizureWidget = new QWidget(this);
    seizureWidget->setObjectName(QStringLiteral("seizureTypesCreatePatientWidget"));
    auto* seizureGrid = new QGridLayout(seizureWidget);
    seizureGrid->setObjectName(QStringLiteral("gridLayout_3"));
    seizureGrid->setSpacing(6);
    seizureGrid->setContentsMargins(0, 0, 0, 0);
    focalCPCheckBox = new QCheckBox(tr("focal"), seizureWidget);
    focalCPCheckBox->setObjectName(QStringLiteral("focalCPCheckBox"));
    generalizedCPCheckBox = new QCheckBox(tr("generalized"), seizureWidget);
    generalizedCPCheckBox->setObjectName(QStringLiteral("generalizedCPCheckBox"));
    unknownCPCheckBox = new QCheckBox(tr("unknown"), seizureWidget);
    unknownCPCheckBox->setObjectName(QStringLiteral("unknownCPCheckBox"));
    seizureGrid->addWidget(focalCPCheckBox, 0, 0);
    seizureGrid->addWidget(generalizedCPCheckBox, 0, 1);
    seizureGrid->addWidget(unknownCPCheckBox, 0, 2);
    addRow(7, "seizureTypesLbl", tr("Seizure types:"), seizureWidget);

    treatmentPhysicianCmb = new QComboBox(this);
    treatmentPhysicianCmb->setObjectName(QStringLiteral("treatmentPhysicianCmb"));
    // Editable, so that a physician missing from the list can be typed in; insertPatient() adds a
    // name it does not find to the physician table.
    treatmentPhysicianCmb->setEditable(true);
    treatmentPhysicianCmb->setInsertPolicy(QComboBox::InsertAtTop);
    treatmentPhysicianCmb->addItem(tr("unselected"));
    addRow(8, "treatmentPhysicianDescLbl", tr("Treating physician:"), treatmentPhysicianCmb);

    implantLocationWidget = new ::ImplantLocationWidget(this);
    implantLocationWidget->setObjectName(QStringLiteral("implantLocationWidget"));
    QLabel* implantLabel = addRow(10, "implantLocationDescLbl", tr("Implant positioning: "), implantLocationWidget);
    implantLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Created without a parent because grid->addLayout() below takes it over. The expanding spacer
    // pushes both buttons to the right edge.
    auto* buttons = new QHBoxLayout();
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    createBtn = new QPushButton(tr("Create"), this);
    createBtn->setObjectName(QStringLiteral("createBtn"));
    cancelBtn = new QPushButton(tr("Cancel"), this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    buttons->addWidget(createBtn);
    buttons->addWidget(cancelBtn);
    grid->addLayout(buttons, 12, 0, 1, 2);

    // Each call places its second widget directly behind its first, so the pairs have to be
    // chained from front to back.
    setTabOrder(patientIDLineEdit, lastNameLineEdit);
    setTabOrder(lastNameLineEdit, firstNameLineEdit);
    setTabOrder(firstNameLineEdit, birthDateEdit);
    setTabOrder(birthDateEdit, sexCmb);
    setTabOrder(sexCmb, createBtn);
    setTabOrder(createBtn, cancelBtn);

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

// Builds the text stored as seizure types. A separator is added after whatever text exists so far,
// even if the next type is off: focal with unknown gives "Focal;;Unknown", focal alone "Focal;;"
// and unknown alone just "Unknown". The words are deliberately outside tr(), so the stored text
// does not depend on the GUI language.
QString CreatePatientDialog::seizureTypesText(bool focal, bool generalized, bool unknown)
{
    QString text = focal ? QStringLiteral("Focal") : QString();
    if (!text.isEmpty())
        text += QLatin1Char(';');
    if (generalized)
        text += QStringLiteral("Generalized");
    if (!text.isEmpty())
        text += QLatin1Char(';');
    if (unknown)
        text += QStringLiteral("Unknown");
    return text;
}

// Call once per dialog: a second successful run would connect both buttons again, and one click
// would then run its slot twice. On false the dialog is not usable, because the buttons are
// connected last.
bool CreatePatientDialog::init()
{
    databaseQueryHandler.setConnectionArgs(dbConnectionArgs, QStringLiteral("CreatePatientDialog"));
    if (!databaseQueryHandler.init()) {
        critical(QStringLiteral("CreatePatientDialog::init(): Function databaseQueryHandler.init() returned with error."));
        return false;
    }
    if (!implantLocationWidget->init()) {
        critical(QStringLiteral(
            "CreatePatientDialog::init(): Function implantLocationWidget->init() returned with error."));
        return false;
    }
    QList<QString> names;
    if (!databaseQueryHandler.selectAllTreatingPhysicians(names)) {
        critical(QStringLiteral("CreatePatientDialog::init() - Function "
                                "databaseQueryHandler.selectAllTreatingPhysicians() returned with error."));
        return false;
    }
    // The table holds the plain word "unselected", while the list shows its translation.
    // slot_createBtnPressed() does the reverse swap before storing, so both places must change
    // together.
    const int untranslated = names.indexOf(QStringLiteral("unselected"));
    if (untranslated >= 0)
        names[untranslated] = tr("unselected");
    // With no such row in the table, for example before the first patient was stored, the entry is
    // put in front so that choosing no physician stays possible.
    if (!names.contains(tr("unselected")))
        names.prepend(tr("unselected"));
    // Drops the placeholder entry from the constructor, which would otherwise appear next to the
    // one in names.
    treatmentPhysicianCmb->clear();
    treatmentPhysicianCmb->addItems(names);

    // String-based connections are resolved at run time, so a misspelt signal or slot shows up
    // only in the returned value. Both results are collected before the check.
    bool ok = bool(connect(cancelBtn, SIGNAL(released()), this, SLOT(slot_cancelBtnPressed())));
    ok &= bool(connect(createBtn, SIGNAL(released()), this, SLOT(slot_createBtnPressed())));
    if (!ok) {
        critical(QStringLiteral("CreatePatientDialog::init() - Not all signal/slot connections successful."));
        return false;
    }
    return true;
}

void CreatePatientDialog::slot_cancelBtnPressed()
{
    close();
}

void CreatePatientDialog::markRed(std::initializer_list<QLineEdit*> edits)
{
    for (QLineEdit* edit : edits)
        edit->setStyleSheet(QStringLiteral("QLineEdit {border: 1px solid red;}"));
}

void CreatePatientDialog::focusAtStart(QLineEdit* edit)
{
    edit->setFocus(Qt::OtherFocusReason);
    edit->setCursorPosition(0);
}

// Accepts a patient ID on its own, or both names without an ID. Input is trimmed first, so a field
// with nothing but spaces counts as blank. A refusal marks the fields, moves the focus and shows
// the message before returning false.
bool CreatePatientDialog::isPersonalDataSpecified()
{
    const QString id = patientIDLineEdit->text().trimmed();
    const QString last = lastNameLineEdit->text().trimmed();
    const QString first = firstNameLineEdit->text().trimmed();
    const QString message =
        tr("Please verify that you minimum specify a patient ID or the first name and last name of the patient.");
    if (id.isEmpty() && last.isEmpty() && first.isEmpty()) {
        markRed({patientIDLineEdit, lastNameLineEdit, firstNameLineEdit});
        focusAtStart(patientIDLineEdit);
        vx::showFailureBox(vx::FailureLevel::Information, tr("Create Patient"), message, this);
        return false;
    }
    // The two isEmpty() results differ exactly when one name is filled and the other is not. With
    // an ID present a single name is accepted.
    if (id.isEmpty() && (last.isEmpty() != first.isEmpty())) {
        markRed({lastNameLineEdit, firstNameLineEdit});
        focusAtStart(lastNameLineEdit);
        vx::showFailureBox(vx::FailureLevel::Information, tr("Create Patient"), message, this);
        return false;
    }
    return true;
}

// Compares the input with the stored patients one by one and stops at the first clash. Expects
// isPersonalDataSpecified() to have passed, so a blank ID here implies that both names are filled.
bool CreatePatientDialog::isPersonalDataUnique()
{
    std::vector<s_patientPersonalData> patients;
    if (!databaseQueryHandler.selectAllPatientPersonalData(patients)) {
        critical(QStringLiteral("CreatePatientDialog::isPersonalDataUnique() - Function "
                                "databaseQueryHandler.selectAllPatientPersonalData() returned with error."));
        // Without the stored patients uniqueness cannot be decided, so the dialog reports the
        // error and closes; the false result also keeps the caller from inserting.
        emit sig_sendGUIError();
        close();
        return false;
    }
    const QString id = patientIDLineEdit->text().trimmed();
    const QString last = lastNameLineEdit->text().trimmed();
    const QString first = firstNameLineEdit->text().trimmed();
    // Upper and lower case do not make two patients different.
    auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    for (const s_patientPersonalData& patient : patients) {
        const bool namesEqual = same(first, patient.firstName) && same(last, patient.lastName);
        // Without an ID the names are all there is to tell patients apart, so equal names clash
        // whatever label the stored patient has.
        if (id.isEmpty() && namesEqual) {
            markRed({lastNameLineEdit, firstNameLineEdit});
            focusAtStart(patientIDLineEdit);
            vx::showFailureBox(vx::FailureLevel::Information, tr("Create Patient"),
                               tr("A patient with the same name already exists. Please specify a different patient ID "
                                  "or name."),
                               this);
            return false;
        }
        // With an ID, the label and both names have to match for a clash. The same names under a
        // different ID pass.
        if (same(id, patient.patientLabel) && namesEqual) {
            markRed({lastNameLineEdit, firstNameLineEdit, patientIDLineEdit});
            focusAtStart(patientIDLineEdit);
            vx::showFailureBox(vx::FailureLevel::Information, tr("Create Patient"),
                               tr("A patient with the same patient ID or name already exists. Please specify a "
                                  "different patient ID or name."),
                               this);
            return false;
        }
    }
    return true;
}

void CreatePatientDialog::slot_createBtnPressed()
{
    // The order matters: the patient table is not read until the fields themselves are acceptable.
    // Both checks inform the user, so nothing more is shown here.
    if (!isPersonalDataSpecified() || !isPersonalDataUnique())
        return;
    const QString id = patientIDLineEdit->text().trimmed();
    const QString first = firstNameLineEdit->text().trimmed();
    const QString last = lastNameLineEdit->text().trimmed();
    // A fixed format for the database, independent of the display format, which goes through tr()
    // and may differ by language.
    const QString birthDate = birthDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    const int sex = sexCmb->currentIndex();
    QString physician = treatmentPhysicianCmb->currentText().trimmed();
    if (physician == tr("unselected"))
        physician = QStringLiteral("unselected");
    const ImplantLocation location = implantLocationWidget->getImplantLocation();
    const ImplantOrientation orientation = implantLocationWidget->getImplantOrientation();
    // Orientation 0 is treated as not specified, just like an unknown location. Either one asks
    // for confirmation, and declining returns to the form with its input intact.
    if (location == IMPLANT_LOCATION_UNKNOWN || orientation == IMPLANT_ORIENTATION_0) {
        if (!vx::askYesNo(tr("No Implant Location known"),
                          tr("Warning: The patient profile does not contain an implant location or orientation. No "
                             "sleep stages can be calculated.\n\nAre you sure that you want to create the patient "
                             "anyway?"),
                          true))
            return;
    }
    const QString seizureTypes = seizureTypesText(focalCPCheckBox->isChecked(), generalizedCPCheckBox->isChecked(),
                                                  unknownCPCheckBox->isChecked());
    int patientID = -1;
    // The fixed arguments make a new patient unregistered, with error state 0, an empty comment
    // and the finished flag at 0.
    if (databaseQueryHandler.insertPatient(id, last, first, birthDate, sex, physician, seizureTypes, location,
                                           orientation, UNREGISTERED, 0, QString(), 0, patientID)) {
        // Sent before close(), with the key that insertPatient() sets after its commit, so
        // receivers can already read the patient from the database.
        emit sig_selectNewPatient(patientID);
        close();
        return;
    }
    // Nothing of the patient was stored: the dialog stays open with what was typed.
    critical(QStringLiteral("CreatePatientDialog::slot_createBtnPressed() - Function "
                            "databaseQueryHandler.insertPatient() returned with error."));
    // The reason may be blank, since some failures, such as a failed physician lookup, are written
    // to the log alone. The user is then pointed there.
    QString reason = databaseQueryHandler.lastFailure().trimmed();
    if (reason.isEmpty())
        reason = tr("see the log file");
    vx::showFailureBox(vx::FailureLevel::Warning, tr("Create Patient"),
                       tr("The patient could not be created in the database.\n\nReason: %1").arg(reason), this);
}
