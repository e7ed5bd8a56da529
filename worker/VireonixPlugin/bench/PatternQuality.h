#pragma once

// The pattern side of the detection quality benchmark: the worker's pattern markers (ACNS terms
// of output "Output", as the worker stores them) on a generated day, counted per kind on the
// background (awake and asleep) and on the drawn seizures.

#include <QString>

#include <map>
#include <vector>

namespace vx::fixture {
struct ImplantPlan;
}

namespace vx::patternquality {

struct DayPatterns
{
    double wakeHours = 0.0;  // background time awake and asleep, outside every drawn event
    double sleepHours = 0.0;
    std::map<QString, int> onWake;  // pattern markers per kind on that background
    std::map<QString, int> onSleep;
    std::map<QString, int> onEvents; // on artefacts and post-ictal slowing
    std::map<QString, std::pair<int, int>> seizuresMarked; // per form: with a pattern marker, drawn
    std::map<QString, int> onSeizures; // pattern markers per kind on the seizures
};

// Runs the worker's description over the plan's one file and sorts its pattern markers.
bool measureDay(const vx::fixture::ImplantPlan& plan, DayPatterns& day, QString& error);

// Pattern markers per 24 h on the background, all kinds and per kind ("RTA 12.0 RAA 1.0").
double backgroundPerDay(const DayPatterns& day);
double sleepPerDay(const DayPatterns& day);
QString kindsPerDay(const std::map<QString, int>& counts, double hours);

// One line per corner, then the mean and worst corner.
void printDay(const DayPatterns& day);
void printSummary(const char* title, const std::vector<DayPatterns>& days, const std::vector<QString>& names);

} // namespace vx::patternquality
