#pragma once

#include <flowbase/ConnectorBin.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/Parameter.h>

#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/SegmentModuleBase.h>

#include <QString>

#include <map>
#include <vector>

namespace cleanwave {

// Sums of the squares (in double) of p[r][0 .. count[r] - 1] for r = 0, 1, 2, each taken in
// sample order; a count of 0 or less gives 0.
void squareSums(const float* const p[3], const int count[3], double sums[3]);

// Whether the sums take the three ranges a lane each in one AVX2 register and the swing's
// extremes eight samples a step (where the processor has AVX2) instead of one by one and four a
// step; both give the same results. Tests switch it to reach both paths.
bool wideSums();
void setWideSums(bool wide);

} // namespace cleanwave

// Artefact removal: drops the segments of the binary input whose high-frequency energy inside
// or on both sides is large relative to their amplitude, or around whose centre the raw EEG
// swings too far; passes the others on unchanged.
class Cleanwave : public SegmentModuleBase
{
public:
    Cleanwave(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
              std::map<QString, s_connect> dynamicOutputs);
    ~Cleanwave() override;

    ConnectorBin Input;
    ConnectorTSuBMfc ArtifactsOriginal;
    ConnectorTSuBMfc ArtifactsHF;
    ConnectorBin Output;

    // Read access for tests.
    int samplesPerSecond() const { return m_fs; }
    int delaySamples() const { return m_D; }
    int lengthSamples() const { return m_L; }
    int span() const { return m_span; }
    int windowLength() const { return m_H; }
    int energyWindow() const { return m_Nw; }
    int amplitudeWindow() const { return m_Na; }
    const s_Cyple& bufferOrigin() const { return m_origin; }

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    bool keepSegment(const VigilarSeg& segment) const;

    Parameter<double> pWinSizeE;
    Parameter<double> pWinSizeAmp;
    Parameter<double> pEMaxSur;
    Parameter<double> pEMaxSeg;
    Parameter<double> pAmpMax;

    double m_winSizeE = 0.0;
    double m_winSizeAmp = 0.0;
    double m_eMaxSur = 0.0;
    double m_eMaxSeg = 0.0;
    double m_ampMax = 0.0;
    s_ParamBlockType1 m_block;

    int m_fs = 0;
    int m_spc = 0;
    int m_D = 0;
    int m_L = 0;
    int m_span = 0;
    int m_H = 0;
    int m_Nw = 0;
    int m_Na = 0;
    int m_hfChannels = 0;  // columns of the two signal windows
    int m_rawChannels = 0;
    s_Cyple m_origin;
    std::vector<bool> m_keep;
    // Kept segments still to be sent: a block holds at most kMaxSegmentsPerBlock.
    std::vector<VigilarSeg> m_outgoing;
    double m_timeSum = 0.0;
    QString m_head; // "Module <name>", the head of its log lines
};
