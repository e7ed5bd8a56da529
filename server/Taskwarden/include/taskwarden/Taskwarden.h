#pragma once

#include <taskwarden/CalculationPatientInfo.h>

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <vector>

class ConfigReader;
class FreeSpaceChecker;
class PersistencyHandler;
class PipeManager;
class QLibrary;
class VelkInterfaceManager;

// The calculation manager's central object: starts and wires the pipe, persistency and
// interface threads, runs the application logic loop (one calculation at a time), handles the
// outcomes the threads report, supervises free disk space and stops on the stop token.
class Taskwarden : public QObject
{
    Q_OBJECT

public:
    explicit Taskwarden(QObject* parent = nullptr);
    ~Taskwarden() override;

    // Path of the common configuration file.
    static QString commonConfigPath();

    // Storage tests over a non-empty list of paths.
    static bool isFileStorageReachable(const std::vector<QString>& files);
    static QString joinReachableFileList(const std::vector<QString>& files);

    // False when a thread could not be started and wired; the process then ends with -1.
    bool threadsStarted() const { return startFailed == false; }

signals:
    void sig_stopApplication();
    void sig_stopDBserverThread();
    void sig_stopVelkInterfaceThread();
    void sig_notifyStartCalculation();
    void sig_notifyStopCalculation();
    void sig_startCalculation(CalculationPatientInfo patientInfo);
    void sig_notifyCalculationErrorFiles(QString patientId, QString filesInProgress);
    void sig_notifyDataErrorFiles(QString patientId, QString filesInProgress);
    void sig_stopCalculation();
    void sig_stopPipeThread();
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

public slots:
    void slot_runCalculationOnDbChange();
    void slot_listenToPipeManager();
    void slot_listenToPersistencyHandler();
    void slot_listenToVelkInterfaceManager();
    void slot_pluginCalculationFailed();
    void slot_pluginDataError(std::vector<QString> corruptedFileList);
    void slot_pluginOccupied();
    void slot_receiveDBThreadStopRequest();
    void slot_receiveVelkThreadStopRequest();
    void slot_receiveDistributorFailNote();
    void slot_receivePluginInactiveReport();
    void slot_isFreeSpaceAvailable(bool isWithinLimit);

private:
    bool startPipeManager();
    bool startPersistencyHandler();
    bool startVelkInterfaceManager();
    void report(const QString& message);
    void sleepProcessing(int ms);
    QString currentPatientId();

    int failureCount = 0;
    QString lastFailedFile;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> newPatientAvailable{false};
    std::atomic<bool> readyForCalculation{true};
    std::atomic<bool> freeSpaceWithinLimit{true};
    PipeManager* pipeThread = nullptr;
    PersistencyHandler* persistencyThread = nullptr;
    CalculationPatientInfo currentPatient;
    VelkInterfaceManager* interfaceThread = nullptr;
    ConfigReader* configReader = nullptr;
    FreeSpaceChecker* freeSpaceChecker = nullptr;
    QLibrary* clientLibrary = nullptr;
    QMutex patientMutex;
    bool startFailed = false;
};
