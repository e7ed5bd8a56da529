#pragma once

#include <motifer/PatternBuilder.h>

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/SegmentModuleBase.h>
#include <quilloncommon/VigilarSeg.h>

#include <Eigen/Dense>

#include <map>
#include <memory>
#include <vector>

// Pattern-building module: groups the candidate waves of the upstream segment module into
// rhythmic and periodic patterns, labels them with ACNS terms and sends one segment per
// pattern.
class Motifer : public SegmentModuleBase
{
public:
    Motifer(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
            std::map<QString, s_connect> dynamicOutputs);
    ~Motifer() override;

    // Read access for tests and diagnostics.
    const PatternBuilder& builder() const { return m_builder; }
    const s_ParamBlockType1& paramBlock() const { return m_paramBlock; }
    int historyLength() const { return m_historyLength; }

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    QString prefix() const { return QStringLiteral("Module ") + name; }
    int initConnectors(const s_ParamBlockType1& block, const QString& subType);

    ConnectorBin m_input;
    ConnectorTSuBMfc m_eeg;
    ConnectorTSuBMfc m_eegHP;
    ConnectorTSuBMfc m_eegCAVG;
    ConnectorBin m_output;

    // One Parameter per table entry, in table order; lists are Parameter<std::vector<double>>.
    std::vector<std::unique_ptr<Parameter<double>>> m_scalars;
    std::vector<std::unique_ptr<Parameter<std::vector<double>>>> m_lists;

    QString m_writer; // in the output's messages, set by init
    s_MotiferParams m_params;
    s_ParamBlockType1 m_paramBlock;
    double m_sampleRate = 0.0;
    int m_channelCount = 0;
    int m_historyLength = 0;
    int m_delaySamples = 0;
    int m_groupSamples = 0;
    int m_segmentSamples = 0;
    std::vector<int> m_frontalElectrodes;
    std::vector<int> m_otherElectrodes;
    s_Cyple m_accessEEG;
    s_Cyple m_lastScanEnd;
    s_Cyple m_nextScanEnd;
    double m_scanBlockSamples = 0.0; // floor(SCANBLOCKTIME * sample rate), set by init

    Eigen::MatrixXd m_segmentPositions;

    PatternBuilder m_builder;
};
