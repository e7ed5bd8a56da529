#pragma once

// The seizure section of the detection quality benchmark: generated days of drawn seizures and
// artefacts run through the worker's description, its seizure markers scored against the truth.

#include <QString>

#include <cstdint>

namespace vx::seizurequality {

// Generates `days` days of 24 h (seeds firstSeed, firstSeed + 1, ...; every form and artefact
// kind, the event mix varying from day to day), runs the worker's description through the
// processor interface on each and prints to standard output: sensitivity per form, per
// amplitude band and per length band; false detections per 24 h with what each lies on; median
// latency and end error; recorded hours per second of the description. False with error when
// the processor cannot run.
bool report(int days, quint64 firstSeed, QString& error);

} // namespace vx::seizurequality
