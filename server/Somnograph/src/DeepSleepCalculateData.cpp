/*
 * Runs the network for one packet at a time and passes the packet on with its stages. init must
 * succeed first: it ties sig_calculateData to the slot through a queued connection and sets up the
 * network. The slot then handles each packet in the thread this object lives in and emits the
 * saving stage's signal. A packet that fails is reported and not passed on.
 */
#include "DeepSleepCalculateData.h"

#include "DeepSleepSaveData.h"
#include "TFmodelWrapper.h"

#include <platform/Folders.h>

#include <QDebug>

#include <algorithm>
#include <new>

DeepSleepCalculateData::DeepSleepCalculateData(QObject* parent)
    : QObject(parent)
{
}

DeepSleepCalculateData::~DeepSleepCalculateData()
{
    delete tfModelWrapper;
}

QString DeepSleepCalculateData::modelPath()
{
    return vx::programFolder() + QStringLiteral("/Resources/deep_sleep_c_api.dat");
}

// init passes false for emitError because its return value already tells the caller; the slot
// returns nothing and has to emit. The stored code stays until the next failure replaces it.
void DeepSleepCalculateData::fail(int code, const QString& text, bool emitError)
{
    qCritical().noquote() << text;
    m_errorCode.store(code);
    if (emitError)
        emit sig_error(code);
}

bool DeepSleepCalculateData::init(DeepSleepSaveData* saveStage, int implantOrientation)
{
    // Queued connections can carry only registered types, so this comes before connect.
    registerDeepSleepMetaTypes();
    deepSleepSaveData = saveStage;
    if (!deepSleepSaveData) {
        fail(-1, QStringLiteral("DeepSleepCalculateData::init() - deepSleepSaveData is NULL."), false);
        return false;
    }
    // Without this, a second init would add a second connection, and each packet would be
    // calculated twice.
    disconnect(this, SIGNAL(sig_calculateData(std::shared_ptr<DeepSleepData>)), this,
               SLOT(slot_calculateData(std::shared_ptr<DeepSleepData>)));
    if (!connect(this, SIGNAL(sig_calculateData(std::shared_ptr<DeepSleepData>)), this,
                 SLOT(slot_calculateData(std::shared_ptr<DeepSleepData>)), Qt::QueuedConnection)) {
        fail(-1, QStringLiteral("DeepSleepCalculateData::init() - not all signal/slot connections successful."), false);
        return false;
    }
    // A repeated init keeps the network, along with the orientation it was set up with.
    if (tfModelWrapper) {
        isInitialized = true;
        return true;
    }
    tfModelWrapper = new (std::nothrow) TFmodelWrapper();
    if (!tfModelWrapper) {
        fail(-1, QStringLiteral("DeepSleepCalculateData::init - unable to allocate memory."), false);
        return false;
    }
    if (implantOrientation < 1 || implantOrientation > 5) {
        // Reset to null so that a later init starts over instead of taking the branch for an
        // existing network.
        delete tfModelWrapper;
        tfModelWrapper = nullptr;
        fail(-4, QStringLiteral("DeepSleepCalculateData::init - implantOrientation is not set."), false);
        return false;
    }
    // Orientations 1 to 5 become 0 to 4 for the network.
    int values[2] = {implantOrientation - 1, 0};
    const QByteArray path = modelPath().toUtf8();
    if (tfModelWrapper->initialize(path.constData(), ModelByteSize, static_cast<float>(getSampleRate()), values, 2, 1,
                                   getNumberOfChannels())
        != 0) {
        delete tfModelWrapper;
        tfModelWrapper = nullptr;
        fail(-4, QStringLiteral("DeepSleepCalculateData::init - unable to initialize the TFModel."), false);
        return false;
    }
    isInitialized = true;
    return true;
}

void DeepSleepCalculateData::slot_calculateData(std::shared_ptr<DeepSleepData> data)
{
    if (!isInitialized || !tfModelWrapper) {
        fail(-1, QStringLiteral("DeepSleepCalculateData::slot_calculateData - DeepSleepCalculateData is not initialized."), true);
        return;
    }
    if (!data || data->eegData.empty()) {
        fail(-4, QStringLiteral("DeepSleepCalculateData::slot_calculateData - no eeg data."), true);
        return;
    }
    int resultCount = 0, resultGroups = 0, outputCount = 0;
    // Two interleaved values make one sample.
    const int sampleCount = static_cast<int>(data->eegData.size() / 2);
    if (tfModelWrapper->process(data->eegData.data(), sampleCount, &resultCount, &resultGroups, &outputCount) != 0
        || resultCount <= 0) {
        fail(-5, QStringLiteral("DeepSleepCalculateData::slot_calculateData - error while calculating."), true);
        return;
    }
    // Sized before the call, since getResultData writes into this memory.
    data->sleepStages.assign(static_cast<size_t>(resultCount), 0);
    if (tfModelWrapper->getResultData(data->sleepStages.data(), resultCount) != 0) {
        fail(-5, QStringLiteral("DeepSleepCalculateData::slot_calculateData - error while getting the result."), true);
        return;
    }
    // An epoch without a recorded sample (a gap between recordings, the time after the last one)
    // has no stage: stored as missing data.
    const size_t marked = std::min(data->sleepStages.size(), data->epochHasSamples.size());
    // Stops at the shorter list, so stages without a flag keep the network's value; an empty
    // epochHasSamples marks nothing.
    for (size_t e = 0; e < marked; ++e)
        if (!data->epochHasSamples[e])
            data->sleepStages[e] = -1;
    // Shares the same packet rather than a copy, so it is not touched after this.
    emit deepSleepSaveData->sig_saveData(data);
}
