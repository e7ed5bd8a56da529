/*
 * Runs a TensorFlow graph over a block of two-channel samples and hands back one integer per
 * 30-second epoch, with the context epochs at both ends cut off. initialize() has to succeed
 * first, as it checks the parameters and opens the session; process() then runs the model and
 * keeps its output in the object, and getResultData() copies the wanted part out. Failures return
 * a nonzero code and leave their text in errorText.
 */
#include "TFmodelWrapper.h"

#include <calccommon/tf_utils.h>

#include <QDebug>

#include <cmath>

namespace {
// Samples per second the model accepts; initialize() allows a deviation of 0.01, so 207.03 passes
// and 207.0 does not.
constexpr double kModelRate = 207.031;
}

// The session was opened on the graph, so it is closed first. A graph whose session could not be
// opened is also released here.
TFmodelWrapper::~TFmodelWrapper()
{
    tf_utils::CloseAndDeleteSession(session);
    tf_utils::DeleteGraph(graph);
}

// Returns the code it is given, so a check can log, store and leave in one statement. Callers that
// append errorText build the new string before the call, so the inner message is still intact when
// it is read and ends up inside the outer one.
int TFmodelWrapper::fail(int code, const QString& text)
{
    errorText = text;
    qCritical().noquote() << errorText;
    return code;
}

int TFmodelWrapper::initialize(const char* path, int byteSize, float rate, int* values, int valueCount, int groups,
                               int channels)
{
    modelPath = QString::fromUtf8(path ? path : "");
    modelByteSize = byteSize;
    if (std::fabs(static_cast<double>(rate) - kModelRate) > 0.01)
        return fail(2, QStringLiteral("TFmodelWrapper::initialize - The sample rate must be ") + QString::number(kModelRate, 'g', 6));
    sampleRate = rate;
    implantValues.clear();
    // The values are copied, so the caller's array is not needed afterwards; a null array leaves
    // the list empty.
    for (int i = 0; values && i < valueCount; ++i)
        implantValues.push_back(values[i]);
    if (groups != 1)
        return fail(2, QStringLiteral("TFmodelWrapper::initialize - The number of input groups must be ") + QString::number(1));
    inputGroups = 1;
    if (channels != 2)
        return fail(2, QStringLiteral("TFmodelWrapper::initialize - The number of input channels must be ") + QString::number(2));
    inputChannels = 2;
    resultGroups = 1;
    outputCount = 1;
    if (initTensorFlow() != 0)
        return fail(2, QStringLiteral("TFmodelWrapper::initialize - initTensorflow failed. ") + errorText);
    return 0;
}

int TFmodelWrapper::initTensorFlow()
{
    const QByteArray path = modelPath.toUtf8();
    graph = tf_utils::ImportGraphFromFile(path.constData(), modelByteSize);
    if (!graph)
        return fail(-1, QStringLiteral("TFmodelWrapper::initTensorFlow - Can't load graph. Failed to initialize tensor flow model ")
                            + modelPath);
    session = tf_utils::OpenSession(graph);
    if (!session)
        return fail(-1, QStringLiteral("TFmodelWrapper::initTensorFlow - Can't create session. Failed to initialize tensor flow model ")
                            + modelPath);
    // The order of these three entries must match the order of the tensors in
    // calculateTensorFlow(), because operations and tensors are paired by position.
    inputOperations.push_back({TF_GraphOperationByName(graph, "input"), 0});
    inputOperations.push_back({TF_GraphOperationByName(graph, "input_implant_position"), 0});
    inputOperations.push_back({TF_GraphOperationByName(graph, "input_validation_flag"), 0});
    outputOperations.push_back({TF_GraphOperationByName(graph, "Identity"), 0});
    return 0;
}

int TFmodelWrapper::process(float* samples, int sampleCount, int* resultCountOut, int* resultGroupsOut, int* outputCountOut)
{
    const float epochs = static_cast<float>(sampleCount) / sampleRate / 30.0f;
    // The cast drops a partial epoch. For example, 65000 samples at 207.031 Hz are about 313.96 s
    // or 10.47 epochs, counted as 10; with one context epoch on each side, 8 results remain. The
    // counts are handed out before the model runs, so they are set even when the run fails.
    resultCount = static_cast<int>(epochs) - preContextEpochs - postContextEpochs;
    if (resultCountOut)
        *resultCountOut = resultCount;
    if (resultGroupsOut)
        *resultGroupsOut = resultGroups;
    if (outputCountOut)
        *outputCountOut = outputCount;
    if (calculateTensorFlow(samples, sampleCount) != 0)
        return fail(3, QStringLiteral("TFmodelWrapper::process - Failed to call Tensorflow model. ") + errorText);
    return 0;
}

// Builds the input tensors, runs the session and keeps a copy of the output. samples must hold
// sampleCount * inputGroups * inputChannels floats with the channel index changing fastest: 1000
// samples of 2 channels are 2000 floats or 8000 bytes.
int TFmodelWrapper::calculateTensorFlow(float* samples, int sampleCount)
{
    inputDims = {1, sampleCount, inputGroups, inputChannels};
    implantPositionDims = {1, 1};
    validationFlagDims = {1, 1};
    // The first two implant values feed the second and third model inputs; one that was not
    // supplied goes in as 0.
    implantPositionData = {implantValues.size() > 0 ? implantValues[0] : 0};
    validationFlagData = {implantValues.size() > 1 ? implantValues[1] : 0};
    std::vector<TF_Tensor*> inputs{
        tf_utils::MakeTensor(TF_FLOAT, inputDims.data(), 4, samples,
                             static_cast<size_t>(sampleCount) * inputGroups * inputChannels * sizeof(float)),
        tf_utils::MakeTensor(TF_INT32, implantPositionDims.data(), 2, implantPositionData.data(), sizeof(int32_t)),
        tf_utils::MakeTensor(TF_INT32, validationFlagDims.data(), 2, validationFlagData.data(), sizeof(int32_t))};
    std::vector<TF_Tensor*> outputs(outputOperations.size(), nullptr);
    int result = 0;
    bool made = true;
    for (TF_Tensor* t : inputs)
        made = made && t;
    // If a tensor could not be made, the run is skipped and takes the same error path as a failed
    // run, so both lists are still released below.
    const TF_Code code = made ? tf_utils::RunGraph(session, inputOperations, inputs, outputOperations, outputs)
                              : TF_INVALID_ARGUMENT;
    if (code != TF_OK) {
        result = fail(-1, QStringLiteral("TFmodelWrapper::calculateTensorFlow - Tensorflow RunSession failed."));
    } else {
        // Copied before the output tensors are deleted, since getResultData() reads the values
        // later. A failed run leaves outputData as it was, so the return code of process() decides
        // whether the data belongs to the current samples.
        outputData = tf_utils::CopyTensorsData(outputs);
    }
    tf_utils::DeleteTensorList(inputs);
    tf_utils::DeleteTensorList(outputs);
    return result;
}

// Copies the results of the last process() call into the caller's buffer, whose size is counted in
// ints, not bytes. Nothing is written unless the buffer is large enough and the output has the
// expected shape.
int TFmodelWrapper::getResultData(int* buffer, int bufferSize)
{
    const int needed = resultCount * resultGroups * outputCount;
    if (bufferSize < needed)
        return fail(5, QStringLiteral("TFmodelWrapper::getResultData - buffer size is too small. should be ") + QString::number(needed));
    // The model returns the context epochs too, so its output is compared with the full count: 8
    // results with one context epoch on each side require 10 values.
    const int expected = resultCount + preContextEpochs + postContextEpochs;
    const int got = outputData.empty() ? 0 : static_cast<int>(outputData[0].size());
    if (static_cast<int>(outputData.size()) != outputCount || got != expected)
        return fail(3, QStringLiteral("TFmodelWrapper::getResultData - The size of the result tensor shoud be ")
                           + QString::number(resultCount) + QStringLiteral(" x ") + QString::number(outputCount)
                           + QStringLiteral(". Tensorflow returned ") + QString::number(got) + QStringLiteral(" x ")
                           + QString::number(outputData.size()));
    // Skips the leading context: with preContextEpochs at 1 and 8 results, buffer[0] to buffer[7]
    // take output values 1 to 8. The low 32 bits of each value are kept and read as signed, so a
    // 64-bit -1 stays -1.
    for (int i = 0; i < resultCount; ++i)
        for (int j = 0; j < outputCount; ++j)
            buffer[i * outputCount + j] = static_cast<int>(static_cast<int32_t>(
                outputData[static_cast<size_t>(j)][static_cast<size_t>(i + preContextEpochs)] & 0xffffffff));
    return 0;
}

// Reports the context lengths in samples, whereas process() and getResultData() count them in
// epochs. Either pointer may be null if that length is not wanted.
int TFmodelWrapper::getInitParameters(int* pre, int* post)
{
    if (pre)
        *pre = preContextSamples;
    if (post)
        *post = postContextSamples;
    return 0;
}
