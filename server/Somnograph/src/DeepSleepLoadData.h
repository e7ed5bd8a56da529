#pragma once

#include "DeepSleepData.h"

#include <commonconfig/DBConnectionArgs.h>

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class DeepSleepCalculateData;
class EEGLoader;

// The first stage: one EEG loader over the patient's cached recordings; reads each packet's
// samples, appends them interleaved and hands the packet to the calculation stage. Lives in a
// thread of its own. Codes: -1 next stage missing, allocation or connection failure, packet
// before init; -2 database; -3 missing file or failed read; -4 channels, no files, loader set-up.
class DeepSleepLoadData : public QObject
{
    Q_OBJECT

public:
    explicit DeepSleepLoadData(QObject* parent);
    ~DeepSleepLoadData() override;

    bool init(DeepSleepCalculateData* deepSleepCalculateData, int patientID, const DBConnectionArgs& connectionArgs);
    int errorCode() const { return m_errorCode.load(); }
    boost::posix_time::ptime getDataSetStartTime() const;
    // Per 30-s epoch from epochsBegin: whether a recording of the loader's data set holds a
    // sample in it (its data-set samples, as the loader lays the recordings out).
    static std::vector<bool> epochsWithSamples(EEGLoader& loader, boost::posix_time::ptime epochsBegin, int epochs);

signals:
    void sig_error(int errorCode);
    void sig_loadData(std::shared_ptr<DeepSleepData> data);
    void sig_reinitializeEEGLoader(int patientID, DBConnectionArgs connectionArgs);

public slots:
    void slot_loadData(std::shared_ptr<DeepSleepData> data);
    bool slot_reinitializeEEGLoader(int patientID, const DBConnectionArgs& connectionArgs);

private:
    bool fail(int code, const QString& text);

    DeepSleepCalculateData* deepSleepCalculateData = nullptr;
    EEGLoader* eegLoader = nullptr;
    bool isInitialized = false;
    mutable std::mutex startMutex; // guards dataSetStartTime (read from the controller's thread)
    boost::posix_time::ptime dataSetStartTime{boost::posix_time::not_a_date_time};
    std::atomic<int> m_errorCode{0};
};
