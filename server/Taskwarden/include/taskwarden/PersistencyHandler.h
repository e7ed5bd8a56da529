#pragma once

#include <taskwarden/CalculationPatientInfo.h>

#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

class ConfigReader;
class ORMLayer;

// The calculation manager's database watcher: finds the next pending patient of this host,
// announces it, watches the running calculation (connection, files in progress, still-alive
// times of the two analysis programs) and labels error files. Every use of the database layer
// is serialised by one mutex.
class PersistencyHandler : public QThread
{
    Q_OBJECT

public:
    // Pauses of the loop; tests shorten them.
    struct Timing
    {
        int passPauseMs = 5000;
        int startWaits = 11;
        int watchPauseMs = 10000;
        int recoveryPauseMs = 10000;
        int inactiveSeconds = 300;
    };

    PersistencyHandler(ConfigReader* config, QObject* parent = nullptr);
    ~PersistencyHandler() override;

    void setTiming(const Timing& timing) { this->timing = timing; }

    CalculationPatientInfo getPatientInfo();
    QString getFirstPendingFileId(QString patientID);
    std::vector<QString> getMissingFiles(QString patientID);
    bool isDBConnectionLost();

    // A still-alive text: "yyyy-MM-dd HH:mm:ss" with an optional fraction, or the "T" form.
    static QDateTime parseAliveTime(const QString& text);

signals:
    void sig_newData();
    void sig_persistencyThreadStop();
    void sig_pluginInactive();
    void sig_sendHTTPLog(QString message);
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);
    void sig_deepSleepNotCalculating();

public slots:
    void slot_stopDBThread();
    void slot_calculationStarted();
    void slot_calculationStopped();
    void slot_labelCalculationErrorFiles(QString patientId, QString filesInProgress);
    void slot_labelDataErrorFiles(QString patientId, QString filesInProgress);

protected:
    void run() override;

private:
    bool initializeORMLayer();
    void waitToFinishCalculation();
    void checkLiveness();
    void readAliveTimes();
    void tryRecoverDBConnection();
    void pause(int ms);
    void report(const QString& message);

    ORMLayer* ormLayer = nullptr;
    ConfigReader* configReader = nullptr;
    CalculationPatientInfo currentPatient;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> calculationStarted{false};
    QString filesInProgress;
    QString pluginAliveTime = QStringLiteral("NULL");
    QString deepSleepAliveTime = QStringLiteral("NULL");
    QString databaseLocation;
    std::atomic<bool> databaseLost{false};
    // Patients whose calculation ran in this round; chosen again only when no other is pending.
    QSet<QString> ranThisRound;
    std::atomic<bool> calculationRan{false};
    QRecursiveMutex ormMutex;
    Timing timing;
};
