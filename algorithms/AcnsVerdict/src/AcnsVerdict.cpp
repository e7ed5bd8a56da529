/*
 * Buffers incoming pattern segments until they can be decided, keeps them in a list ordered by
 * Begin and lets one builder per ACNS main term turn them into episodes. init derives three limits
 * from the parameter block, cyclic moves them on by one cycle and calculate measures the segments
 * against them, so cyclic has to run before calculate. A segment passes from the ready list to
 * workSegments and leaves there through a builder or at discardLimit. The builders share
 * workSegments and workSpans and run in a fixed order, PD first, which also orders the output.
 */
#include <acnsverdict/AcnsVerdict.h>

#include <flowbase/Trace.h>

#include <quilloncommon/ModuleSetup.h>
#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/QuillonCommon.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Cuts the fraction towards zero, so a distance of -0.5 becomes 0 and a segment that begins less
// than one sample before accessBegin is not yet due.
std::int32_t toInt32(double v)
{
    // NaN would pass through std::clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    return static_cast<std::int32_t>(std::clamp(t, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

// The names given to the builders are the terms that TermEpisodeBuilder::process matches labels
// against, so changing a name changes which segments that builder takes.
AcnsVerdict::AcnsVerdict(QString name, std::map<QString, QString> /*parameters*/,
                         std::map<QString, s_connect> dynamicInputs, std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs)),
      Input(QStringLiteral("Input"), true),
      Output(QStringLiteral("Output"), true),
      PD(QStringLiteral("PD")),
      RDA(QStringLiteral("RDA")),
      RTA(QStringLiteral("RTA")),
      RAA(QStringLiteral("RAA")),
      SW(QStringLiteral("SW"))
{
    registerInput(&Input);
    registerOutput(&Output);
}

AcnsVerdict::~AcnsVerdict() = default;

int AcnsVerdict::init()
{
    qDebug().noquote() << "Module " + name + ": init() start";
    QString subType;
    QByteArray block;
    Input.getSrcParameter(subType, block);

    s_ParamBlockType1 param;
    if (readParamBlock(name, block, param) != 0
        || checkParamBlockSubType("Module " + name + "init(): ", QStringLiteral("InputA"), subType) != 0
        || setUpBinConnector(Input, name, QStringLiteral("InputA"), subType, block) != 0)
        return -1;

    const int spc = param.samplesPerCycle;
    const double seconds = static_cast<double>(secondsPerCycle.numerator()) / secondsPerCycle.denominator();
    // A negative count would wrap to a huge value in the unsigned cast below, and zero would make
    // samplesPerSecond, a divisor from here on, zero.
    if (spc < 1) {
        qCritical().noquote() << "Module " + name + ": init(): the parameter block gives " + QString::number(spc)
                + " samples per cycle.";
        return -1;
    }
    // The delay and the longest segment in whole samples, and the window behind them, must be
    // usable ints.
    const double delaySamples = std::floor(spc * param.maxSegmentDelay / seconds);
    const double lengthSamples = std::floor(spc * param.maxSegmentLength / seconds);
    const double window = spc + delaySamples + 2.0 * lengthSamples;
    // The bound keeps the later integer values in range, and isfinite rejects NaN. A delay of 1e12
    // s at 256 samples per second gives 2.56e14 samples and is refused.
    const auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e9; };
    if (!usable(delaySamples) || !usable(lengthSamples) || !usable(window)) {
        qCritical().noquote() << "Module " + name + ": init(): the parameter block's maxSegmentDelay "
                + QString::number(param.maxSegmentDelay) + " and maxSegmentLength "
                + QString::number(param.maxSegmentLength) + " give no usable window.";
        return -1;
    }
    maxSegmentLength = param.maxSegmentLength;
    samplesPerSecond = spc / seconds;
    const int D = cycleIndexFloor(param.maxSegmentDelay, spc, seconds);
    const int L = cycleIndexFloor(maxSegmentLength, spc, seconds);
    const auto uspc = static_cast<std::uint32_t>(spc);
    // With one-second cycles of 256 samples, a delay of 2 s and a length of 30 s, D is 512 and L
    // is 7680. accessEnd then lies at -512, accessBegin at -(256 + 512 + 7680) = -8448 and
    // discardLimit one more L back at -16128.
    accessEnd = s_Cyple{0, static_cast<double>(-D), uspc};
    accessBegin = s_Cyple{0, -(static_cast<double>(spc) + D + L), uspc};
    discardLimit = s_Cyple{0, -(static_cast<double>(spc) + D + 2.0 * L), uspc};

    s_ParamBlockType1 out = param;
    // Modules behind this one must wait for segments as old as discardLimit, less the current
    // cycle. In the example above that is (16128 - 256) / 256 = 62 s.
    out.maxSegmentDelay = (-discardLimit.sampleOffset - spc) / samplesPerSecond;
    QByteArray outBlock;
    param2xml(out, outBlock);
    if (setUpBinConnector(Output, name, QStringLiteral("Output"), subType, outBlock) != 0)
        return -1;

    writerName = "Module " + name;
    qDebug().noquote() << "Module " + name + ": init() end OK";
    // Members of an episode left open by an earlier run are cleared here, because cleanUp does not
    // touch the builders.
    for (TermEpisodeBuilder* b : {&PD, &RDA, &RTA, &RAA, &SW}) {
        b->samplesPerSecond = samplesPerSecond;
        b->maxEpisodeLength = maxSegmentLength;
        b->episodeMembers.clear();
    }
    return 0;
}

int AcnsVerdict::cyclic()
{
    VX_TRACE().noquote() << "Module " + name + ": cyclic() begins. (cycle=" + QString::number(cylceCounter) + ")";
    // The three limits move together and keep their offsets, so the distance of a waiting segment
    // to accessBegin shrinks by one cycle of samples per call.
    accessBegin.cycleNum += 1;
    accessEnd.cycleNum += 1;
    discardLimit.cycleNum += 1;
    VX_TRACE().noquote() << "Module " + name + ": cyclic() ends.";
    return 0;
}

int AcnsVerdict::calculate()
{
    VX_TRACE().noquote() << "Module " + name + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    if (segmentBuffer(Input.dataBlock, accessBegin, accessEnd, newSegments, bufferedSegments, segmentStates,
                      readySegments, pendingSegments, SegmentLists::AsLastLeft)
        != 0) {
        qCritical().noquote() << "Module " + name
                + ": calculate(): segmentBuffer() call (for InputA connector) returned with error.";
        return -1;
    }
    if (readySegments.empty() && workSegments.empty()) {
        // The usual cycle: nothing to decide; only what earlier blocks could not take goes out.
        workSpans.clear();
        writeSegmentBlock(outputSegments, Output.dataBlock, writerName);
        return 0;
    }
    // Sorting by end first matters for segments with the same Begin: the later sort by begin is
    // stable and leaves them in this order.
    std::sort(readySegments.begin(), readySegments.end(), compareByEnd);
    // The ready records change places with kept ones (the ready list is refilled next cycle over
    // whatever it holds); the work list closes up in order, its records cut off kept for the next
    // lists.
    for (VigilarSeg& s : readySegments)
        segmentrecords::append(workSegments).swap(s);
    size_t kept = 0;
    for (size_t i = 0; i < workSegments.size(); ++i) {
        // Removes segments that no builder took, such as those with a label of no known term. One
        // that begins exactly on the limit stays for another cycle.
        if (sampleDistance(workSegments[i].Begin, discardLimit) < 0.0)
            continue;
        if (kept != i)
            workSegments[kept].swap(workSegments[i]);
        ++kept;
    }
    segmentrecords::truncate(workSegments, kept);

    workSpans.resize(workSegments.size());
    for (size_t i = 0; i < workSegments.size(); ++i) {
        // A negative begin marks the segment as due for the builders. With accessBegin at sample
        // -768, a segment that begins at 5 gets 773 and waits. The spans are measured anew each
        // pass because the limits move and builders change Begin and End.
        workSpans[i].begin = toInt32(sampleDistance(workSegments[i].Begin, accessBegin));
        workSpans[i].end = toInt32(sampleDistance(workSegments[i].End, accessBegin));
    }
    // Mostly the work list is in order already (it was sorted last cycle and the spans shift
    // together): then it stays as it is, and the stable sort, which would leave it so, is not
    // run (nor its buffer allocated).
    const auto beginsEarlier = [](const s_SampleSpan& a, const s_SampleSpan& b) { return a.begin < b.begin; };
    if (!std::is_sorted(workSpans.begin(), workSpans.end(), beginsEarlier)) {
        order.resize(workSegments.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return workSpans[a].begin < workSpans[b].begin; });
        // Segments and spans are rearranged by the same index list, since the builders rely on
        // both having the same entry at the same position.
        sortedSegments.clear();
        sortedSpans.clear();
        for (size_t i : order) {
            sortedSegments.push_back(std::move(workSegments[i]));
            sortedSpans.push_back(workSpans[i]);
        }
        // The old list with its moved-from records becomes the buffer that the next sort clears
        // and refills.
        workSegments.swap(sortedSegments);
        workSpans.swap(sortedSpans);
    }

    // outputSegments keeps what did not fit into an earlier cycle's block; it goes out first.
    for (TermEpisodeBuilder* b : {&PD, &RDA, &RTA, &RAA, &SW})
        b->process(workSegments, workSpans, outputSegments);
    writeSegmentBlock(outputSegments, Output.dataBlock, writerName);
    return 0;
}

int AcnsVerdict::cleanUp()
{
    qDebug().noquote() << "Module " + name + ": cleanUp() start";
    if (!outputSegments.empty())
        qWarning().noquote() << "Module " + name + QStringLiteral(": cleanUp(): ") + QString::number(outputSegments.size())
                + QStringLiteral(" segments were still waiting for a block and are not sent.");
    maxSegmentLength = 0.0;
    samplesPerSecond = 0.0;
    // Clears the base class's lists along with the module's own, so that no segment of this run
    // can reach the next one.
    for (std::vector<VigilarSeg>* l : {&pendingSegments, &workSegments, &readySegments, &outputSegments, &newSegments,
                                       &bufferedSegments, &sortedSegments})
        l->clear();
    workSpans.clear();
    sortedSpans.clear();
    segmentStates.clear();
    order.clear();
    qDebug().noquote() << "Module " + name + ": cleanUp() end OK";
    return 0;
}
