#pragma once

#include "DeepSleepData.h"

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <dbwatcher/ThreadObject.h>

#include <QObject>

#include <map>
#include <memory>
#include <vector>

class DeepSleepLoadData;
class DeepSleepCalculateData;
class DeepSleepSaveData;

// The deep-sleep calculator's controller (main thread): takes over or creates the patient's
// "Somnograph" session and its "sleep" series, starts the three stage threads, plans 3000-s
// blocks over the recordings without sleep stages and keeps at most three packets in work,
// planning again until nothing is left. Every end goes out through sig_error (0: normal end).
class Somnograph : public QObject
{
    Q_OBJECT

public:
    explicit Somnograph(QObject* parent);
    ~Somnograph() override;

    bool init(int patientID, const DBConnectionArgs& connectionArgs);
    bool start(bool reinitializeLoader);
    void setupDataPacket(DeepSleepData& data);
    // The time range and sample count of a packet of the grid (and block 1's leading zeros).
    static void planPacket(DeepSleepData& data, const boost::posix_time::ptime& patientBegin, double samplingRate,
                           int preContextSamples, int postContextSamples, int channelCount);
    bool setFileToCalculationError(int fileAssocID);
    bool setIsNotCalculating();

    // Block length of the grid and of one stored record, in seconds.
    static constexpr int BlockSeconds = DeepSleepData::BlockSeconds;

signals:
    void sig_error(int errorCode) const;

private slots:
    void slot_dataSaved(std::shared_ptr<DeepSleepData> data);

private:
    bool failInit(int code, const QString& text, bool began);
    bool beginTransaction();
    int selectAndPlan(QString& error, bool& failed);

    ThreadObject<DeepSleepLoadData, DeepSleepCalculateData*, int, const DBConnectionArgs&>* loadThread = nullptr;
    ThreadObject<DeepSleepCalculateData, DeepSleepSaveData*, int>* calculateThread = nullptr;
    ThreadObject<DeepSleepSaveData, int, const DBConnectionArgs&>* saveThread = nullptr;
    DatabaseConn database;
    DBConnectionArgs connectionArgs;
    std::vector<std::shared_ptr<DeepSleepData>> packets;
    std::map<int, int> fileSelectionCount;
    int patientID = -1;
    int sessionWorkUpID = -1;
    boost::posix_time::ptime patientBegin{boost::posix_time::not_a_date_time};
    int channelCount = 0;
    int preContextSamples = 0;
    int postContextSamples = 0;
    double samplingRate = 1.0;
    bool initialized = false;
};
