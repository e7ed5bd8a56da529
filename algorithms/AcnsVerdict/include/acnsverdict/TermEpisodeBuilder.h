#pragma once

#include <quilloncommon/VigilarSeg.h>

#include <QString>

#include <set>
#include <utility>
#include <vector>

// Whole-sample distances of a work segment's Begin and End from the module's accessBegin.
struct s_SampleSpan
{
    std::int32_t begin = 0;
    std::int32_t end = 0;
};

// Joins the due pattern segments of one ACNS main term into episodes no longer than
// maxEpisodeLength and emits one segment per closed episode.
class TermEpisodeBuilder
{
public:
    explicit TermEpisodeBuilder(QString name);

    // Decides this term's due work segments (span begin negative), appends the segments of the
    // episodes it closes to output and leaves in work and spans the entries still open.
    void process(std::vector<VigilarSeg>& work, std::vector<s_SampleSpan>& spans, std::vector<VigilarSeg>& output);
    void emitEpisode(const VigilarSeg& last, std::vector<VigilarSeg>& output);
    void computeEpisodeStatistics(double& amplitude, double& frequency, double& negativity,
                                  std::vector<double>& distribution);
    void findPrevalentLabel(QString& first, QString& second, bool combinedLabel);
    int labelCoverage(const QString& label, bool combinedLabel);

    double samplesPerSecond = 0.0;
    double maxEpisodeLength = 0.0;
    QString termName;
    std::set<QString> labelSet;
    std::vector<VigilarSeg> episodeMembers;
    std::vector<int> overlapIndices;
    std::vector<int> openFlags;
    std::vector<int> termFlags;
    std::vector<std::pair<double, double>> coverageIntervals; // the label's member intervals (labelCoverage)
};
