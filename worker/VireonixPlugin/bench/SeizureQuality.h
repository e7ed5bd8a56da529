#pragma once

// The seizure section of the detection quality benchmark: generated days of drawn seizures and
// artefacts run through the worker's description, its seizure markers scored against the truth.

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace vx::fixture {
struct ImplantPlan;
}

namespace vx::seizurequality {

// One recording's figures at 60 uV or more: found and drawn per form, false detections with
// what each lies on, latencies of the found ones.
struct DaySummary
{
    std::map<QString, std::pair<int, int>> perForm; // found, drawn
    std::map<QString, std::pair<int, int>> perLength, perAmplitude; // the lengths at 60 uV or more; every amplitude
    int found = 0;
    int total = 0;
    int falseDetections = 0;
    std::map<QString, int> falseOn;
    std::vector<double> latency;
    double hours = 0.0;
    double processingSeconds = 0.0;
};

// Runs the worker's description over the plan's one file and scores its seizure markers.
bool measureDay(const vx::fixture::ImplantPlan& plan, DaySummary& summary, QString& error);

// Generates `days` days of 24 h (seeds firstSeed, firstSeed + 1, ...; every form and artefact
// kind, the event mix varying from day to day), runs the worker's description through the
// processor interface on each and prints to standard output: sensitivity per form, per
// amplitude band and per length band; false detections per 24 h with what each lies on; median
// latency and end error; recorded hours per second of the description. False with error when
// the processor cannot run.
bool report(int days, quint64 firstSeed, QString& error);

} // namespace vx::seizurequality
