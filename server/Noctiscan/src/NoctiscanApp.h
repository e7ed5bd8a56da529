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
