#pragma once

#include <flowbase/ModuleBase.h>

#include <quilloncommon/VigilarSeg.h>

#include <QString>

#include <map>
#include <vector>

// Base of the algorithm plug-in modules: the lists of the segment buffer (segmentBuffer) and
// its access window, held once for every module that buffers segments. The lists are public so
// that a module's pass can be inspected.
class SegmentModuleBase : public ModuleBase
{
public:
    SegmentModuleBase(QString name, std::map<QString, s_connect> dynamicInputs,
                      std::map<QString, s_connect> dynamicOutputs)
        : ModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs))
    {
    }
    ~SegmentModuleBase() override = default;

    s_Cyple accessBegin;
    s_Cyple accessEnd;
    std::vector<VigilarSeg> newSegments;
    std::vector<VigilarSeg> bufferedSegments;
    std::vector<int> segmentStates;
    std::vector<VigilarSeg> readySegments;
    std::vector<VigilarSeg> pendingSegments;
};
