#pragma once

#include <tfbridge/tf_bridge.h>

#include <QString>

#include <cstdint>
#include <vector>

// The sleep-staging network: a frozen graph with one session that turns a block of two-channel
// EEG at 207.031 Hz into one stage class per 30-s epoch; the classes of 9 context epochs on each
// side are dropped. Results: initialize 0 or 2, process 0 or 3, getResultData 0, 3 or 5; every
// failure's text in errorText (logged at critical level).
class TFmodelWrapper
{
public:
    TFmodelWrapper() = default;
    ~TFmodelWrapper();
    TFmodelWrapper(const TFmodelWrapper&) = delete;
    TFmodelWrapper& operator=(const TFmodelWrapper&) = delete;

    int initialize(const char* modelPath, int modelByteSize, float sampleRate, int* implantValues, int implantValueCount,
                   int inputGroups, int inputChannels);
    int process(float* samples, int sampleCount, int* resultCount, int* resultGroups, int* outputCount);
    int getResultData(int* buffer, int bufferSize);
    int getInitParameters(int* preContextSamples, int* postContextSamples);

    QString getErrorText() const { return errorText; }
    std::vector<int> getImplantValues() const { return implantValues; }

private:
    int initTensorFlow();
    int calculateTensorFlow(float* samples, int sampleCount);
    int fail(int code, const QString& text);

    TF_Graph* graph = nullptr;
    TF_Session* session = nullptr;
    std::vector<TF_Output> inputOperations;
    std::vector<TF_Output> outputOperations;
    std::vector<int64_t> inputDims;
    std::vector<int64_t> implantPositionDims;
    std::vector<int32_t> implantPositionData;
    std::vector<int64_t> validationFlagDims;
    std::vector<int32_t> validationFlagData;
    std::vector<std::vector<int64_t>> outputData;
    QString modelPath;
    int modelByteSize = 0;
    float sampleRate = 1.0f;
    std::vector<int> implantValues;
    int inputGroups = 0;
    int inputChannels = 0;
    int preContextSamples = 55899;
    int preContextEpochs = 9;
    int postContextSamples = 55899;
    int postContextEpochs = 9;
    int resultCount = 0;
    int resultGroups = 0;
    int outputCount = 0;
    QString errorText;
};
