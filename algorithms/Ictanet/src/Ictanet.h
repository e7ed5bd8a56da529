/*
 * Gathers EEG cycles into a session of units, runs the graph over the full session and publishes
 * one probability per window, repeated for each cycle of a unit. init settles the montage and
 * session geometry that the cyclic work relies on. Overlapping units and a marker still open carry
 * over into the next run.
 */
#pragma once

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/ModuleBase.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/VigilarSeg.h>

#include <tfbridge/tf_bridge.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// Seizure probability of referential EEG per time unit from a frozen network graph, run once per
// session of many units; threshold crossings of the probability become seizure markers.
class Ictanet : public ModuleBase
{
public:
    using LabelPair = std::pair<QString, QString>;
    using Montage = std::vector<std::vector<LabelPair>>;

    Ictanet(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
            std::map<QString, s_connect> dynamicOutputs);
    ~Ictanet() override;

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int readModelParameterFile(const QString& path);
    int initTensorFlow();
    int initBinaryOutput();
    int initializeConOutputTS(TimeSeriesInfo<2> tsi);
    int initializeConInputTS(TimeSeriesInfo<2> tsi);
    int calculateTensorFlow();
    // Lets init refuse a graph that does not give one value per window, such as 99 values for 100
    // windows, before any run.
    int checkModelOutputLength();
    int collectInputCycle();
    int assertReferentialInput(TimeSeriesInfo<2> tsi);
    int prepareModelInputMontage(TimeSeriesInfo<2> tsi);
    int getChannelIndices(std::pair<int, int>& out, const LabelPair& target, std::vector<LabelPair> sources);
    static QString normalizeElectrodeLabel(const QString& label);
    // A value equal to the threshold does not count as above it. At 2 cycles per unit, units 50 to
    // 54 above it give a marker from cycle 102 to 114.
    int createMarkers();
    s_Cyple positionOf(int j) const;
    float probabilityAt(int j) const;
    void fallSearch();

    ConnectorTSuBMfc Input;
    ConnectorBin Output;
    ConnectorTSuBMfc TFInput_TS;
    ConnectorTSuBMfc Output_TS;

    Parameter<float> pThreshold;
    Parameter<QString> pModelFile;
    Parameter<int> pModelByteSize;
    Parameter<QString> pModelParameterFile;
    Parameter<int> pUnitsPerTFSession;
    Parameter<float> pMinSecondsPerGap;
    Parameter<QString> pAllowNonAvailableChannels;
    Parameter<QString> pReferenceTime;

    float threshold = 0.5f;
    QDateTime referenceDateTime;
    Montage montage;
    Montage inputMontage;
    Montage detectionMontage;
    QString modelType;
    // The first session opens with this many units of zeros, so 128 units with a delay of 4 run
    // after 124 recorded units.
    int32_t delayUnits = 0;
    int32_t windowUnitsMinusOne = 0;
    double timeUnit = 0.0;
    bool fullModel = false;
    int32_t windowsPerSession = 0;
    // Rounded to whole units: 40 s at 1.28 s per unit gives 31.
    int32_t gapUnits = 0;
    s_Cyple outputOrigin;
    std::vector<std::pair<int, int>> channelIndexPairs;
    int32_t samplesPerCycle = 0;
    double cycleSeconds = 0.0;
    // With the common electrode on the positive side the difference swaps: Cz-T7 = 5 and Cz-P7 = 2
    // give T7-P7 = 2 - 5 = -3.
    bool invertedReference = false;
    bool allowMissingChannels = false;
    TF_Graph* graph = nullptr;
    TF_Session* session = nullptr;
    void releaseInputTensors();
    std::vector<int64_t> modelInputShape;
    // The session buffer is the network's input tensor itself, made once by init; the two side
    // inputs are made once too.
    TF_Tensor* sessionTensor = nullptr;
    TF_Tensor* samplesPerUnitTensor = nullptr;
    TF_Tensor* secondsPerUnitTensor = nullptr;
    float* sessionData = nullptr;
    size_t sessionValues = 0;
    float secondsPerUnit = 0.0f;
    std::vector<int64_t> secondsPerUnitShape;
    int32_t samplesPerUnit = 0;
    std::vector<int64_t> samplesPerUnitShape;
    std::vector<std::vector<float>> modelResult;
    std::vector<TF_Output> inputOperations;
    std::vector<TF_Output> outputOperations;
    int32_t unitWritePos = 0;
    int32_t unitsPerSession = 0;
    int32_t cyclePos = 0;
    int32_t cyclesPerUnit = 0;
    int32_t groups = 0;
    int32_t channelsPerGroup = 0;
    int32_t scanPos = 0;
    int32_t lastScanPos = 0;
    // A marker leaves only after the scan has passed the minimum gap behind its end, since an
    // earlier rise would extend it.
    std::deque<VigilarSeg> markerQueue;
    int32_t nextMarkerNumber = 0;
};
