#pragma once

#include "DeepSleepData.h"

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QObject>
#include <platform/ChildProcess.h>

#include <QProcess>
#include <QString>

#include <atomic>
#include <memory>

// The last stage: stores each packet's stages as blocks of the session's "sleep" series,
// advances the session's progress, runs the sleep-marker detector over the range the packet
// closes, marks finished recordings and reports the packet back. Lives in a thread of its own.
// Codes: -1 session id below 0, connection failure, packet before init; -2 database failures.
class DeepSleepSaveData : public QObject
{
    Q_OBJECT

public:
    explicit DeepSleepSaveData(QObject* parent);
    ~DeepSleepSaveData() override;

    bool init(int sessionWorkUpID, const DBConnectionArgs& connectionArgs);
    int errorCode() const { return m_errorCode.load(); }

    bool runNoctiscan(int patientID, boost::posix_time::ptime begin, boost::posix_time::ptime end, QString mode);
    // yyyy-MM-dd HH:mm:ss[.ffffff] (the ISO text cut to `length` characters first; -1 whole).
    static QString toDatabaseTimeText(boost::posix_time::ptime time, int length);
    // yyyy-MM-ddTHH:mm:ss[.ffffff], the detector's time argument.
    static QString toDetectorTimeText(boost::posix_time::ptime time);
    // The detector program in the program folder.
    static QString detectorPath();

signals:
    void sig_error(int errorCode);
    void sig_finishedSavingData(std::shared_ptr<DeepSleepData> data);
    void sig_saveData(std::shared_ptr<DeepSleepData> data);

public slots:
    void slot_saveData(std::shared_ptr<DeepSleepData> data);
    void slot_pluginReadyReadStandardOutput();

private:
    void failQuery(const QString& error);
    void rollback(bool began);
    bool begin();

    DatabaseConn databaseConn;
    int sessionWorkUpID = -1;
    bool isInitialized = false;
    std::atomic<int> m_errorCode{0};
    vx::ChildProcess detectorProcess;
    std::atomic<bool> detectorFinished{false};
};
