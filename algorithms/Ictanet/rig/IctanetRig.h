#pragma once

// Ictanet through the flat processor interface: the setup document, graphs of known outputs,
// files in the program's resource folder, and a run that collects the probability series and
// the seizure markers.

#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ictanetrig {

// A file in the program's resource folder under a name of this process, removed with the object.
class ResourceFile
{
public:
    ResourceFile(const QString& stem, const QByteArray& bytes);
    ~ResourceFile();
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;
    QString name() const { return m_name; }
    int size() const { return m_size; }

private:
    QString m_name;
    QString m_path;
    int m_size = 0;
};

// A graph of known outputs over input1 [1, samples, groups, 1 channel]: window i gives the
// largest input value of units i .. i + window - 1 (over all groups). The side
// inputs are there; leaving one out tests the lookup.
QByteArray knownOutputGraph(int samplesPerUnit, int window, int groups, int channels,
                            const QStringList& leaveOut = {});

// A model parameter file.
QByteArray parameterFile(int delayUnits, int window, double timeUnit, const QJsonValue& montage,
                         const QString& fullModel = QStringLiteral("false"));

struct Channel
{
    QString label;
    QString reference;
    QString type = QStringLiteral("EEG");
};

struct RunSpec
{
    int secondsPerCycle[2] = {1, 2};
    int samplesPerSecond[2] = {8, 1};
    std::vector<Channel> channels;
    QList<QPair<QString, QString>> parameters; // Ictanet's parameters
    QString startTime = QStringLiteral("2026-03-14T08:00:00"); // empty: not set
};

struct RunResult
{
    bool initialised = false;
    int sends = 0;
    std::vector<float> probability;   // the current row of "Prob" after each send
    std::vector<VigilarSeg> markers;  // in the order they left the module
    std::vector<int> markerSends;     // send index at which each marker left
    QString probLabels;               // output configuration of "Prob"
    QString markerSubType;
    s_ParamBlockType1 markerBlock;
    QString log;
};

// The processor setup document with Ictanet reading input "EEG" and outputs "Prob" (Output_TS)
// and "Markers" (Output).
QByteArray setupDocument(const RunSpec& spec);

// Sends cycles of input: column c of cycle n is samples(n, c) (samples per cycle rows).
// Stops at the first refusal.
template <typename F>
RunResult run(const RunSpec& spec, int cycles, F samples);

RunResult runBlocks(const RunSpec& spec, int cycles, const std::function<void(int, std::vector<float>&)>& fill);

template <typename F>
RunResult run(const RunSpec& spec, int cycles, F samples)
{
    return runBlocks(spec, cycles, [&](int n, std::vector<float>& block) { samples(n, block); });
}

} // namespace ictanetrig
