#pragma once

#include "DeepSleepData.h"

#include <QObject>

#include <atomic>
#include <memory>

class DeepSleepSaveData;
class TFmodelWrapper;

// The middle stage: runs the sleep-staging network on each packet's samples and hands the
// packet with its stages to the saving stage. Lives in a thread of its own (ThreadObject).
// Codes: -1 next stage missing, allocation or connection failure, packet before init; -4
// implant orientation out of range, network set-up failed, packet without samples; -5 the
// network run or its result failed.
class DeepSleepCalculateData : public QObject
{
    Q_OBJECT

public:
    explicit DeepSleepCalculateData(QObject* parent);
    ~DeepSleepCalculateData() override;

    bool init(DeepSleepSaveData* deepSleepSaveData, int implantOrientation);
    int errorCode() const { return m_errorCode.load(); }

    static int getNumberOfChannels() { return 2; }
    static double getSampleRate() { return 207.031; }
    static int getModelWindowSamples() { return 55899; }
    static constexpr int ModelByteSize = 17330836;
    // The model in the program folder's Resources.
    static QString modelPath();

signals:
    void sig_error(int errorCode);
    void sig_calculateData(std::shared_ptr<DeepSleepData> data);

public slots:
    void slot_calculateData(std::shared_ptr<DeepSleepData> data);

private:
    void fail(int code, const QString& text, bool emitError);

    DeepSleepSaveData* deepSleepSaveData = nullptr;
    TFmodelWrapper* tfModelWrapper = nullptr;
    bool isInitialized = false;
    std::atomic<int> m_errorCode{0};
};
