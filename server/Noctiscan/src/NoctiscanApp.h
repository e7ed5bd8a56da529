#pragma once

#include "NoctiscanDatabase.h"
#include "NoctiscanWorker.h"

#include <QCoreApplication>
#include <QString>

// The detector's application object: parameters, database object and task of one run.
class NoctiscanApp : public QCoreApplication
{
public:
    NoctiscanApp(int& argc, char** argv);
    ~NoctiscanApp() override;

    bool init();
    bool calculate();
    bool notify(QObject* receiver, QEvent* event) override;

    QString patientID;
    QString startTime;
    QString endTime;
    QString mode;
    QString markerID;
    NoctiscanWorker* workerObjectInstance = nullptr;
    NoctiscanDatabase* databaseObjectInstance = nullptr;
};

// The log check of a detached copy: waits, then deletes the named log unless it records a
// critical entry. Only a regular file "Noctiscan_*.log" inside our own Log folder is touched.
// Returns the exit code, or 1 when the check is abandoned (the file cannot be read).
int runLogCheck(const QString& path, int waitMs);
