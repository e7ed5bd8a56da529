#pragma once

#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <QString>
#include <QStringList>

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

} // namespace quillontest
