#pragma once

#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <algorithm/Algorithm.h>
#include <flowbase/Rational.h>
#include <flowbase/Velkengine.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Test helpers shared by the segment plug-ins' tests: the plug-in's exported names and a run of
// an algorithm description in the real engine.
namespace quillontest {

// The names a shared library exports (its defined dynamic symbols), sorted. 0; 1 when the tool
// that lists them (nm) is not installed; -1 with error when it fails.
int exportedNames(const QString& libraryPath, QStringList& names, QString& error);

// What one byte-block output of an engine run carried.
struct EngineRun
{
    QString subType;                               // the sub type announced at start
    s_ParamBlockType1 announced;                   // the parameter block announced at start
    std::vector<std::vector<VigilarSeg>> outputs;  // the segments of each cycle, in order
};

// Loads the description at descriptionPath, takes output `source` of module `module` as the
// byte-block result, starts the engine at one second per cycle, reads the announced parameter
// block and runs `cycles` cycles. 0, or -1 with error naming the step that failed.
int runSegmentEngine(const QString& descriptionPath, const QString& module, const QString& source, int cycles,
                     EngineRun& run, QString& error);

// Writes an algorithm description holding the module elements (see moduleElement in
// ProcessorRig.h) to folder/name; its path, empty when it cannot be written.
QString writeDescription(const QString& folder, const QString& name, const QString& modules);

// Loads the description, takes output `source` of module `module` (connector type text `type`)
// as the algorithm output "Result" into `result`, starts the engine at secondsPerCycle and runs
// `cycles` cycles, calling onCycle(k) after each. 0, or -1 with error naming the step that failed.
template <typename Connector>
int runEngine(const QString& descriptionPath, const QString& module, const QString& source, const QString& type,
              Rational::Rational<int> secondsPerCycle, int cycles, Connector& result,
              const std::function<void(int)>& onCycle, QString& error)
{
    Algorithm alg;
    if (alg.readFromXMLfile(descriptionPath) != 0) {
        error = QStringLiteral("the description cannot be read: ") + descriptionPath;
        return -1;
    }
    s_connect out;
    out.destination = QStringLiteral("Result");
    out.type = type;
    out.module = module;
    out.source = source;
    alg.addOutput(out);
    Velkengine engine;
    engine.setOutput(QStringLiteral("Result"), &result);
    if (engine.load(alg) != 0) {
        error = QStringLiteral("the engine did not load the description");
        return -1;
    }
    engine.setSPC(secondsPerCycle);
    if (engine.start() != 0) {
        error = QStringLiteral("the engine did not start");
        return -1;
    }
    // The algorithm output takes the shape its source announced.
    if (result.autoInit() != 0 || result.initialize() != 0) {
        error = QStringLiteral("the algorithm output did not take its source's description");
        return -1;
    }
    for (int k = 0; k < cycles; ++k) {
        if (engine.execute(false) != 0) {
            error = QStringLiteral("cycle %1 failed").arg(k);
            return -1;
        }
        if (onCycle)
            onCycle(k);
    }
    return 0;
}

} // namespace quillontest
