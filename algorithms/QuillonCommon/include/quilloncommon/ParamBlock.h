#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Sub type text of the parameter block on the segment modules' byte-block connectors.
inline constexpr const char kParamBlockType1SubType[] = "VigilarParamBlockType1";

// One derivation of the stream.
struct s_Channel
{
    QString Pos;
    QString Neg;
};

// Description of the stream that a chain of segment modules refers to; travels as XML text.
struct s_ParamBlockType1
{
    double maxSegmentDelay = 0.0;  // seconds
    double maxSegmentLength = 0.0; // seconds
    int samplesPerCycle = 0;
    double samplesPerSecond = 0.0;
    std::vector<s_Channel> channelPairs;
    std::vector<QString> electrodeLabels;
    QString referenceElectrode;
    double MaxOffsetBeginEnd = 0.0; // seconds
    double EEGMultiFactor = 0.0;
    std::vector<QString> electrodes4Clusters;
};

// Writes the block as XML text (UTF-8); reals with 5 decimals, XML's reserved characters in
// labels escaped. Cannot fail.
void param2xml(const s_ParamBlockType1& block, QByteArray& out);

// Parses the XML text into a block that is first reset to its defaults. 0, or -1 (logged) when
// the text is not well-formed XML; the fields read before the error keep their values.
int xml2param(const QString& xmlText, s_ParamBlockType1& block);
