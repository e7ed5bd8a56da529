#pragma once

// The spike and pattern chain (Spanjoin -> Peakprobe -> Motifer -> AcnsVerdict) as one
// processor setup document, with the pieces that feed it: two-channel implant EEG at
// 207.03125 Hz in 1.28-s cycles, candidate waves as segment blocks, and the decoding of the
// episode blocks into pattern markers.

#include <quilloncommon/VigilarSeg.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

namespace spikechain {

constexpr int kSpc = 265;                     // samples per cycle
constexpr double kRate = 265.0 / 1.28;        // 207.03125 samples per second
constexpr int kRateRational[2] = {26500, 128};
extern const QStringList kLabels;             // "sp1", "sp2"
extern const QString kReference;              // "A1"

// Segments of candidate waves: the stretch between two dominant maxima (largest within
// +-30 ms) of one channel whose peak-to-peak amplitude reaches minAmplitude. Samples are
// counted from the start of the time axis; signal[c][k - first] is sample k of channel c.
// Each wave is added to the list of the cycle in which its last sample arrives.
class WaveFinder
{
public:
    // Positions are given in cycles of samplesPerCycle samples.
    explicit WaveFinder(double minAmplitude, int samplesPerCycle = kSpc)
        : m_minAmplitude(minAmplitude), m_spc(samplesPerCycle)
    {
    }

    // Takes the next samples of both channels (equal lengths, in stream order) and returns the
    // waves that ended in them. Waves keep a running Id from 1.
    std::vector<VigilarSeg> feed(const std::vector<float>& ch0, const std::vector<float>& ch1);

private:
    struct Channel
    {
        std::vector<float> tail; // samples kept from earlier calls
        long long tailStart = 0; // stream index of tail[0]
        long long lastPeak = -1;
        long long next = 0;      // next sample to test for a maximum
    };
    void scan(int c, std::vector<VigilarSeg>& out);

    double m_minAmplitude;
    int m_spc;
    Channel m_ch[2];
    long long m_nextId = 1;
};

// Stream position of sample index k (a position counts the samples up to and including it), in
// cycles of spc samples.
s_Cyple positionOf(long long k, int spc = kSpc);
// Sample index of a position.
long long sampleOf(const s_Cyple& p);

// Parameter block of the candidate stream (sub type "VigilarParamBlockType1") for cycles of spc
// samples.
QByteArray candidateParamBlock(int spc = kSpc);

// Writes a synthetic head model with the implant's electrodes into the program's resource
// folder; returns its file name there (empty with error on failure).
QString writeHeadModel(QString& error);

struct SetupOptions
{
    QString pluginFolder;   // where the plug-ins lie
    QString headModelFile;  // in the program's resource folder
    // Candidate segments: replayed blocks (one per cycle) or, when empty, the byte-block
    // input "Segments".
    QList<QByteArray> replayBlocks;
    // Artefact streams: the replay at amplitude zero (false) or the time-series inputs
    // "StdArtefacts" and "EyeArtefacts" (true), two channels each.
    bool artefactInputs = false;
    // Further Peakprobe parameters (name, value).
    QList<QPair<QString, QString>> probeParameters;
    // Samples per processor cycle (the seizure worker's description runs half-second cycles).
    int samplesPerCycle = kSpc;
};

// The processor setup document: inputs "EEG" (and "Segments", "StdArtefacts", "EyeArtefacts"),
// outputs "Episodes"
// (AcnsVerdict), "Patterns" (Motifer), "Spikes" (Peakprobe) and "Combined" (Spanjoin).
QByteArray setupDocument(const SetupOptions& options);

struct PatternMarker
{
    QString text;   // ACNS main term 2
    QString type;   // "Pattern-Rhythmic-Theta", ... or empty
    double begin = 0.0; // seconds from the start of the time axis
    double end = 0.0;
};

// The marker type of a main term 2 label, compared without regard to letter case.
QString markerType(const QString& label);

// The pattern markers of the episode segments of one output block: every record with an Id,
// except those labelled "RDA".
std::vector<PatternMarker> markersOf(const std::vector<VigilarSeg>& episodes);

} // namespace spikechain
