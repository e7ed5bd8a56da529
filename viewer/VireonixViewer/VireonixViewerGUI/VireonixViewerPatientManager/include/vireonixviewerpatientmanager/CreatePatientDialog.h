#pragma once

// The dialog that creates a patient (connection state 5): identification by a patient ID or
// both names, no duplicates, a warning when the implant position is not known.

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QDialog>

class ImplantLocationWidget;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class CreatePatientDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CreatePatientDialog(QWidget* parent = nullptr);

    bool init();

    // The stored seizure-types text of the three choices.
    static QString seizureTypesText(bool focal, bool generalized, bool unknown);

    DBConnectionArgs dbConnectionArgs;

    QLabel* createPatientTitleLbl;
    QLineEdit* patientIDLineEdit;
    QLineEdit* lastNameLineEdit;
    QLineEdit* firstNameLineEdit;
    QDateTimeEdit* birthDateEdit;
    QComboBox* sexCmb;
    QCheckBox* focalCPCheckBox;
    QCheckBox* generalizedCPCheckBox;
    QCheckBox* unknownCPCheckBox;
    QComboBox* treatmentPhysicianCmb;
    ImplantLocationWidget* implantLocationWidget;
    QPushButton* createBtn;
    QPushButton* cancelBtn;

signals:
    void sig_sendGUIError();
    void sig_selectNewPatient(int patientID);

private slots:
    void slot_cancelBtnPressed();
    void slot_createBtnPressed();

private:
    bool isPersonalDataSpecified();
    bool isPersonalDataUnique();
    void markRed(std::initializer_list<QLineEdit*> edits);
    void focusAtStart(QLineEdit* edit);

    DatabaseQueryHandler databaseQueryHandler;
};
