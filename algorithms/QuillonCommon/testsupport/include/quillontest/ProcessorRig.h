#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Helpers of the plug-ins' processor tests and benchmarks: a processor setup document around
// inline module elements, and generated two-channel implant EEG.
namespace quillontest {

struct OutputSpec
{
    QString name;      // processor output name
    QString type;      // "TSuBM_FC", "TSVuBM_DC", "Bin", ...
    QString module;    // module of the algorithm
    QString connector; // its output connector
};

// A processor setup document: the time-series input "EEG" of inputType, the module elements
// (inline algorithm; they connect to module "Engine" source "EEG"), seconds per cycle
// secondsNum/secondsDen, the outputs, and the program folder as module path.
// extraInputs: further processor inputs (name, type) after "EEG".
QByteArray processorSetup(const QString& modules, int secondsNum, int secondsDen, const std::vector<OutputSpec>& outputs,
                          const QString& inputType = QStringLiteral("TSuBM_FC"),
                          const std::vector<std::pair<QString, QString>>& extraInputs = {});

// One <Module> element with its parameters (name, value pairs) and connections (source module,
// source connector, destination connector); values are escaped.
QString moduleElement(const QString& name, const QString& library, const std::vector<std::pair<QString, QString>>& params,
                      const std::vector<QStringList>& connects);

// Configures processor input "EEG" as the implant's two channels sp1 and sp2 against A1, type
// "EEG", at 26500/128 samples per second with an effective delay of 0: velkConfigureInput's status.
int configureImplantEeg(void* processor);

// Sends cycle `cycle` of `eeg` (two channels, 265 samples a cycle, reliability 1) to processor
// input "EEG": velkSend's status.
int sendImplantCycle(void* processor, const std::vector<std::vector<float>>& eeg, int cycle);

// The byte blocks processor output `output` holds after a cycle, in order: the status of
// velkGetOutputStreamBF.
int outputBlocks(void* processor, const char* output, std::vector<QByteArray>& blocks);

// The fixture tool's implant recording (207.03125 Hz) in microvolts: the first `samples`
// samples of both channels, one vector per channel.
std::vector<std::vector<float>> implantEeg(long long samples, unsigned long long seed = 20260314);

// The XML parameter block of segments on the implant's channels sp1 and sp2 against A1: spc
// samples per cycle, `rate` samples per second, at most 2 s delay and 10 s length.
QByteArray segmentParamBlock(int spc, double rate);

// For the benchmarks, whose modules log every cycle: installs a message handler that drops
// debug and info messages and prints the first ten warnings or errors to stderr.
void installQuietMessageHandler();

// The warnings and errors logged since installQuietMessageHandler.
int loggedWarnings();

} // namespace quillontest
