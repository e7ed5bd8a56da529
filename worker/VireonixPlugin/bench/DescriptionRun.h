#pragma once
// The worker's description run through the processor interface over a generated day, as the
// seizure and pattern quality figures read it.

#include <QString>

#include <vector>

namespace vx::fixture {
struct ImplantPlan;
}

namespace vx::descriptionrun {

struct Segment
{
    QString kind;       // the segment's pattern kind as stored (empty for seizure markers)
    double begin = 0.0; // seconds from the recording's start
    double end = 0.0;
};

// Runs the description over the plan's one file in the worker's 250-s blocks (KX_P and KX_D
// against KX_C, as the worker announces the implant) and collects the segments with an id that
// `output` writes. `sendSeconds` is the time spent in the processor's sends.
bool run(const vx::fixture::ImplantPlan& plan, const char* output, std::vector<Segment>& segments,
         double& sendSeconds, QString& error);

} // namespace vx::descriptionrun
