#pragma once

#include <acnsverdict/TermEpisodeBuilder.h>

#include <flowbase/ConnectorBin.h>
#include <quilloncommon/SegmentModuleBase.h>

#include <quilloncommon/VigilarSeg.h>

#include <map>
#include <vector>

// Groups the labelled pattern segments of each ACNS main term into episodes and sends one
// segment per closed episode. The work lists are public so that a pass can be inspected.
class AcnsVerdict : public SegmentModuleBase
{
public:
    AcnsVerdict(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                std::map<QString, s_connect> dynamicOutputs);
    ~AcnsVerdict() override;

    ConnectorBin Input;
    ConnectorBin Output;

    double maxSegmentLength = 0.0;
    double samplesPerSecond = 0.0;
    s_Cyple discardLimit;
    std::vector<VigilarSeg> workSegments;
    std::vector<VigilarSeg> outputSegments;
    std::vector<s_SampleSpan> workSpans;
    TermEpisodeBuilder PD;
    TermEpisodeBuilder RDA;
    TermEpisodeBuilder RTA;
    TermEpisodeBuilder RAA;
    TermEpisodeBuilder SW;

protected:
    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    QString writerName; // in the output's messages, set by init
    std::vector<size_t> order;
    std::vector<VigilarSeg> sortedSegments;
    std::vector<s_SampleSpan> sortedSpans;
};
