#pragma once

#include "PeakprobeEval.h"

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/SegmentModuleBase.h>
#include <quilloncommon/VigilarSeg.h>

#include <Eigen/Dense>

#include <QString>

#include <map>
#include <vector>

// Spike-segment evaluation: locates each candidate segment's spike on the channel of its most
// negative potential, measures the waveform, compares its field with a model dipole's and
// checks the surrounding EEG for standard and eye artefacts. Every segment leaves through
// "Output" with the results and a spike flag.
class Peakprobe : public SegmentModuleBase
{
public:
    Peakprobe(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
              std::map<QString, s_connect> dynamicOutputs);
    ~Peakprobe() override;

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int initHistory(ConnectorTSuBMfc& connector, const QString& label, const QString& timeDimLabel, int history,
                    int spc, s_Cyple& access);
    int initHeadModel(const QString& path);
    void evaluateSegment(VigilarSeg& segment);
    bool artefactCheck(const VigilarSeg& segment, int m);

    ConnectorBin Input;
    ConnectorTSuBMfc EEGref;
    ConnectorTSuBMfc StdArtifacts;
    ConnectorTSuBMfc EyeArtifacts;
    ConnectorTSuBMfc EEGwithoutA;
    ConnectorBin Output;

    Parameter<double> pMaxSearchInt;
    Parameter<std::vector<double>> pRiseFallInt;
    Parameter<double> pPeakInt;
    Parameter<double> pMaxOffsetBeginEnd;
    Parameter<QString> pDoFieldCheck;
    Parameter<double> pMinFieldCorr;
    Parameter<double> pMinFieldDiff;
    Parameter<double> pMaxDist;
    Parameter<QString> pHeadModelFile;
    Parameter<double> pSpCorrection;
    Parameter<double> pDipolDepth;
    Parameter<double> pSurLength4StdArtifacts;
    Parameter<double> pMaxDist4Artifacts;
    Parameter<double> pMinNbClearElecs;
    Parameter<double> pMinSNR4StdArtifacts;
    Parameter<double> pMaxStdArtifactAmp;
    Parameter<double> pMaxClarivoAmp;
    Parameter<double> pSurLength4EyeArtifacts;
    Parameter<double> pMinSNR4EyeArtifacts;
    Parameter<double> pMaxEyeArtifactAmp;
    Parameter<double> pMaxFpxRatio;
    Parameter<double> pMinEyeFieldRatio;
    Parameter<QString> pClarivoCheck;
    Parameter<double> pKPolVsNegArea;
    Parameter<double> pDPolVsNegArea;
    Parameter<double> pMinPolarity;
    Parameter<std::vector<double>> pThIntLength;
    Parameter<std::vector<double>> pThAmpl;
    Parameter<std::vector<double>> pThRiseTime;
    Parameter<std::vector<double>> pThFallTime;
    Parameter<std::vector<double>> pThPeakTime;
    Parameter<std::vector<double>> pThRPFTime;
    Parameter<std::vector<double>> pThSharpness;
    Parameter<double> pMaxSpikeLength;

    // Working copies of the parameters (init).
    double maxSearchInt = 0.0;
    double riseInt = 0.0;
    double fallInt = 0.0;
    double peakInt = 0.0;
    double maxOffsetBeginEnd = 0.0;
    double minFieldCorr = 0.0;
    double minFieldDiff = 0.0;
    double maxDist = 0.0;
    double spCorrection = 0.0;
    double dipolDepth = 0.0;
    double minNbClearElecs = 0.0;
    double kPolVsNegArea = 0.0;
    double dPolVsNegArea = 0.0;
    double minPolarity = 0.0;
    double thIntLength[2] = {0, 0};
    double thAmpl[2] = {0, 0};
    double thRiseTime[2] = {0, 0};
    double thFallTime[2] = {0, 0};
    double thPeakTime[2] = {0, 0};
    double thRPFTime[2] = {0, 0};
    double thSharpness[2] = {0, 0};
    double maxSpikeLength = 0.0;
    peakprobe::ArtefactSettings artefactSettings;
    peakprobe::ArtefactResult artefactResult; // of the last segment checked; its lists keep their storage
    bool fieldCheckOn = false;
    bool vaziVOZCheckOn = false;

    s_ParamBlockType1 paramBlock;
    double sampleRate = 0.0;
    int surSamplesStd = 0;
    int surSamplesEye = 0;
    int offsetSamples = 0;

    // Offset of the oldest begin the next module accepts, in samples behind accessBegin's cycle,
    // and the writer named in the output's messages (both set by init).
    double oldestOffset = 0.0;
    QString writerName;

    s_Cyple accessEEGref;
    s_Cyple accessStdArtifacts;
    s_Cyple accessEyeArtifacts;
    s_Cyple accessEEGwithoutA;
    peakprobe::WaveformMeasures measures;
    bool morphologyValid = false;

    // The segments an earlier cycle could not fit into its block (calculate).
    std::vector<VigilarSeg> m_waiting;
    std::vector<double> waveform;
    std::vector<double> projections;

    int channelCount = 0;
    peakprobe::FrontalElectrodes frontal;

    Eigen::MatrixXd rereferenceMatrix;
    Eigen::MatrixXd channelLeadField;
    Eigen::MatrixXd sourceSpace;
    Eigen::MatrixXd modelField;
    Eigen::MatrixXd electrodeDistances;
};
