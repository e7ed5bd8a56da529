#pragma once

// The manual import of a patient's recordings. This stand-in keeps the interface the patient
// information panel uses: its own database connection, the calculation-server flag and the
// question it asks first; it imports nothing and reports the end at once.

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QObject>

class QWidget;

class VireonixPatientImporter : public QObject
{
    Q_OBJECT

public:
    // dialogParent: the parent widget of the importer's boxes; not owned.
    explicit VireonixPatientImporter(QWidget* dialogParent);

    bool init(const DBConnectionArgs& args);

    bool calculationServerConfigured = false;

signals:
    void sig_importFinished();
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_openPatientImporter(int patientID);

private:
    QWidget* dialogParent = nullptr;
    DBConnectionArgs dbConnectionArgs;
    DatabaseConn dbConn;
};
