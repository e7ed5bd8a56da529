#pragma once

#include <taskwarden/CalculationPatientInfo.h>
#include <taskwarden/PluginConfigBuilder.h>
#include <taskwarden/ProcessControl.h>
#include <taskwarden/VelkInterfaceResultHandler.h>

#include <QMutex>
#include <QProcess>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class ConfigReader;
class QLibrary;

// The calculation manager's interface thread: one calculation sequence at a time for the
// patient it is handed. Starts the distributor and the deep-sleep calculator, drives the seizure
// worker through the client library Hublink (loaded from the program folder), judges its
// results and reports the outcome.
class VelkInterfaceManager : public QThread
{
    Q_OBJECT

public:
    // Pauses; tests shorten them.
    struct Timing
    {
        int idleMs = 1000;
        int pollMs = 100;
        int deepSleepWaitMs = 1000;
    };

    // Longest wait for a started distributor to listen before the connection is tried.
    static constexpr int DistributorStartWaitMs = 10000;

    VelkInterfaceManager(ConfigReader* config, QLibrary* library, QObject* parent = nullptr);
    ~VelkInterfaceManager() override;

    void setTiming(const Timing& timing) { this->timing = timing; }

    // Ends (SIGKILL) the processes of this name that this program started: its distributors
    // (a name of the distributor), or those distributors' workers (any other name). Others of
    // that name are left and logged.
    void terminateProcessesByName(const wchar_t* name);
    void terminateProcessesByName(const QString& name);
    // Ends the distributors this program started (and so their workers): each is asked to end
    // (SIGTERM, as its exit command), and what still runs after `graceMs` is killed. Called when
    // the calculation manager ends.
    void endStartedDistributors(int graceMs = 5000);

signals:
    void sig_velkInterfaceThreadStop();
    void sig_CalculationFinished();
    void sig_CalculationFailed();
    void sig_pluginOccupiedFor();
    void sig_velkDistributorConnectionFailed();
    void sig_CalculationFileCorrupted(std::vector<QString> corruptedFileList);
    void sig_sendHTTPLog(QString message);
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);
    void sig_killDeepSleep();

public slots:
    void slot_stopVelkInterfaceThread();
    void slot_startCalculation(CalculationPatientInfo patientInfo);
    void slot_stopCalculation();
    void slot_isDeepSleepFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void slot_isDeepSleepFinished(int exitCode);
    void slot_deepSleepError(QProcess::ProcessError error);
    void slot_deepSleepStandardOutputReady();
    void slot_deepSleepNotCalculating();

protected:
    void run() override;

private:
    template <typename F>
    F resolve(const char* name);

    void critical(const QString& message);
    void note(const QString& message);
    void startDistributor();
    void startDeepSleepModule(const QString& patientId);
    void disconnectDeepSleep();
    bool initializeDistributorConnection();
    void startPlugin();
    void startCalculation();
    bool initializeCalculation();
    bool startCalculation(char** text, bool& hasStringResult);
    bool obtainPluginResult(int limit);
    bool evaluateFunctionCall(bool failed, const QString& functionName);
    bool evaluateResultSuccess(bool ok);
    void stopPlugin();
    void cleanAll();
    // Waits a moment for the deep-sleep calculator to end by itself, then kills what still runs.
    void endDeepSleep();
    void freeVelkDllMemory(char*& text);
    bool stopSet() const { return threadStop || calculationStop; }
    void pause(int ms);

    QLibrary* library;
    void* handle = nullptr;
    std::atomic<bool> threadStop{false};
    std::atomic<bool> calculationStop{false};
    ConfigReader* configReader;
    PluginConfigBuilder configBuilder;
    unsigned int sourceId = 0;
    unsigned int targetId = 0;
    CalculationPatientInfo currentPatient;
    QMutex patientMutex;
    std::atomic<bool> startRequested{false};
    VelkInterfaceResultHandler resultHandler;
    std::unique_ptr<QProcess> deepSleepProcess;
    bool connected = false;
    std::atomic<bool> deepSleepRunning{false};
    Timing timing;
    CalculationPatientInfo sequencePatient;
    // Workers of distributors ended by name, kept for the workers' turn.
    std::vector<vx::taskwarden::ProcessId> orphanedWorkers;
    QMutex terminationMutex;
};
