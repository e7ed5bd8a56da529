/*
 * Pairs the values shown for one patient with the editors that change them, all keyed by
 * patientID. init hands over the watcher and has to come before refresh and any edit. An edit
 * swaps a row's value for its editor, and the editor's finish slot either stores a changed record
 * or ends without a change. Requests for other pages leave as signals that carry just the
 * patient's id.
 */
#pragma once

// The patient information box of the details pane: the selected patient's personal data,
// implant and comment, each edited in place and written through the patients watcher with an
// audit entry; the buttons open the recordings or the report, pair or disconnect the patient,
// show the device information, import by hand and export the encrypted recordings as EDF.
// The children come from the main window's form and are found by object name.

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/DBConnectionArgs.h>
#include <dbwatcher/PatientRecords.h>

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class CommentTextEdit;
class DBPatientsWatcher;
class FocusComboBox;
class FocusLineEdit;
class ImplantLocationWidget;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class SeizureTypePatientInfoWidget;
class VireonixPatientImporter;

class PatientInformationWidget : public QGroupBox
{
    Q_OBJECT

public:
    // The child pointers are still null after construction, since the children are looked up
    // later.
    explicit PatientInformationWidget(QWidget* parent = nullptr);
    ~PatientInformationWidget() override;

    bool init(DBPatientsWatcher* patientsWatcher);
    bool refresh();
    void setHostAvailable(bool available);
    // Marks the importer as working beside a configured calculation server.
    void setCalculationServerConfigured(bool configured);

    // EDF export: the folder question, then the run over the patient's files.
    void exportToFolder(const QString& destinationDir);
    void performExportWithDialog(QString destinationDir, QList<QString> files);
    QString buildExportFilePath(QString destinationDir, QString sourcePath, QString prefix);

    // Time from a confirmed connect to the check of the patient's state (ms).
    int connectionCheckIntervalMs = 60000;

    // A copy of its own: when the owner's arguments change, they have to be assigned here again.
    DBConnectionArgs dbConnectionArgs;
    // This widget's own handler, which needs its arguments and connection name before its init and
    // may be used only in the thread that opened it.
    DatabaseQueryHandler databaseQueryHandler;
    VireonixPatientImporter* patientImporter = nullptr;
    int patientID = -1;
    // A look-up by object name is checked at run time only, so renaming a child in the main
    // window's form compiles but leaves its pointer here null.
    QLabel* patientIDLbl = nullptr;
    QLabel* lastNameLbl = nullptr;
    QLabel* firstNameLbl = nullptr;
    QLabel* birthDateLbl = nullptr;
    QLabel* sexLbl = nullptr;
    QLabel* treatmentPhysicianLbl = nullptr;
    QStringList treatingPhysicianNames;
    QLabel* implantIDLbl = nullptr;
    QWidget* implantLocationViewWidget = nullptr;
    QLabel* implantLocationLbl = nullptr;
    QLabel* implantOrientationIconLbl = nullptr;
    QLabel* seizureTypeLabel = nullptr;
    int implantLocation = 0;
    // Position 0 also stands for no known position, so this value means something only together
    // with implantLocation.
    int implantOrientation = 0;
    QCheckBox* focalCheckBox = nullptr;
    QCheckBox* generalizedCheckBox = nullptr;
    QCheckBox* unknownCheckBox = nullptr;
    FocusLineEdit* patientIDLineEdit = nullptr;
    FocusLineEdit* lastNameLineEdit = nullptr;
    FocusLineEdit* firstNameLineEdit = nullptr;
    FocusLineEdit* birthDateLineEdit = nullptr;
    FocusComboBox* sexCmb = nullptr;
    FocusComboBox* treatmentPhysicianCmb = nullptr;
    ImplantLocationWidget* implantLocationWidget = nullptr;
    SeizureTypePatientInfoWidget* seizureTypesWidget = nullptr;
    QPushButton* patIDEditBtn = nullptr;
    QPushButton* lastNameEditBtn = nullptr;
    QPushButton* firstNameEditBtn = nullptr;
    QPushButton* birthDateEditBtn = nullptr;
    QPushButton* sexEditBtn = nullptr;
    QPushButton* treatingPhysicianEditBtn = nullptr;
    QPushButton* implantLocationEditBtn = nullptr;
    QPushButton* seizureTypeEditBtn = nullptr;
    CommentTextEdit* commentTextEdit = nullptr;
    QToolButton* openPatientBtn = nullptr;
    QToolButton* generateReportBtn = nullptr;
    QToolButton* connectionBtn = nullptr;
    QToolButton* importManuallyBtn = nullptr;
    QToolButton* exportToEDFBtn = nullptr;
    QPushButton* moreDeviceInfoBtn = nullptr;
    QGridLayout* patInfoLayout = nullptr;
    int connectionState = 5;
    // One pending connection check per patient, single-shot.
    std::map<int, QTimer*> connectionTimers;
    QString hostConfiguration;
    bool isEditing = false;
    // Until setHostAvailable reports otherwise, the host counts as unreachable.
    bool isHostAvailable = false;
    DBPatientsWatcher* patientsWatcher = nullptr;
    // Starts with three empty entries, so the indices 0 to 2 are valid before any type is set.
    std::vector<QString> seizureTypeSlots{QString(), QString(), QString()};
    bool isFirstFill = true;

signals:
    void sig_sendGUIError();
    void sig_refreshPatientsOverview();
    void sig_openPatientImporter(int patientID);
    // PatientManagerWidget::slot_openPatient takes such an id and turns it into the list of
    // recordings to open.
    void sig_openPatient(int patientID);
    // PatientDetailsWidget::reportAllowed sets the rule for the report page: the 1st to the 3rd of
    // a month is two days and too short, the 1st to the 4th is enough.
    void sig_openReportView(int patientID);

protected:
    // A focused child gets the key first; it arrives here only if the child ignores it.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void slot_openPatientBtnReleased();
    void slot_generateReportBtnReleased();
    void slot_connectionBtnReleased();
    void slot_importManuallyBtnReleased();
    void slot_moreDeviceInfoBtnReleased();
    void slot_exportToEDFBtnReleased();
    void slot_patIDEditBtnReleased();
    void slot_lastNameEditBtnReleased();
    void slot_firstNameEditBtnReleased();
    void slot_birthDateEditBtnReleased();
    void slot_sexEditBtnReleased();
    void slot_treatingPhysicianEditBtnReleased();
    void slot_implantLocationEditBtnReleased();
    void slot_seizureTypeEditBtnReleased();
    void slot_seizureTypesWidgetEditFinished();
    // Leaving the field ends the edit just as Return does, so this also runs when the text was not
    // changed.
    void slot_patientIDLineEditFinished();
    void slot_lastNameLineEditFinished();
    void slot_firstNameLineEditFinished();
    void slot_birthDateLineEditEditFinished();
    // QComboBox also emits its index change when code fills the list or sets the index, not just
    // when the user picks an entry.
    void slot_sexCmbCurrentIndexChanged();
    void slot_sexComboBoxEditFinished();
    void slot_treatmentPhysicianCmbCurrentIndexChanged();
    void slot_treatmentPhysicianComboBoxEditFinished();
    void slot_implantLocationWidgetEditFinished();
    void slot_commentTextEditFinished(bool changed);
    // The id comes with the call because patientID may already name another patient when the timer
    // fires.
    void slot_updateConnectBtnState(int timerPatientID);
    void slot_patientImportFinished();
    void slot_seizureTypesCheckbox();

private:
    bool initializeWidgets();
    bool makeConnections();
    bool updateButtonStates();
    bool fillPersonalData();
    void clearPersonalData();
    void showSeizureTypes(QString seizureTypes);
    bool finishImplantLocationEdit(int row, int labelColumn, int editorColumn);
    void setConnectionButtonState(bool enabled, bool disconnectLook);
    bool validatePatientIDInput();
    // The first name comes first here, while DatabaseQueryHandler::selectPatientPersonalData fills
    // the last name first; both are QString, so swapped arguments still compile.
    bool validateNameInput(QString firstName, QString lastName);
    bool isEditPatientMessageShown();
    // This patientID is a text and hides the numeric member of the same name inside the method.
    bool isPersonalDataUnique(QString patientID, QString firstName, QString lastName);
    // The answer arrives in analysed, apart from the return value, so a caller has to look at
    // both.
    bool isPatientCurrentlyAnalysed(const int patientID, bool& analysed);

    // Returns a copy: changing it stores nothing until it is passed to writeRecord.
    s_patientGUIData record() const;
    void writeRecord(const s_patientGUIData& record);
    void audit(const QString& text);
    // The row and both widgets have to belong together, as nothing in the signature ties the
    // editor to its value.
    void startEdit(int row, QWidget* value, QWidget* editor);
    void closeRow(int row, QWidget* value, QWidget* editor);
    void endWithoutChange(QWidget* value, QWidget* editor);
    void refreshAfterEdit(const char* method);
};
