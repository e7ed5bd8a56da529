/*
 * Groups the segments that are ready in a pass by peak time and then by waveform correlation, and
 * sends the combined segments on. init checks the parameters, sizes the windows and announces the
 * output's parameter block. calculate then fetches the ready segments, copies the window rows they
 * need and runs the pass steps. Those steps hand their results on through members such as
 * peakDistances, clusterLabels and combinedSegments, so their order is fixed. cyclic moves the
 * access times on by one cycle, and cleanUp empties the working state.
 */
#include <spanjoin/Spanjoin.h>

#include <flowbase/FirKernel.h>
#include <flowbase/Trace.h>

#include <quilloncommon/ModuleSetup.h>
#include <quilloncommon/QuillonCommon.h>

#include <QDebug>

#include <cmath>
#include <cstring>

Spanjoin::Spanjoin(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                   std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs)),
      Input(QStringLiteral("Input"), true),
      EEG(QStringLiteral("EEG"), true, true),
      EEGref(QStringLiteral("EEGref"), true, true),
      Output(QStringLiteral("Output"), true),
      clusterCutOffTime(QStringLiteral("clusterCutOffTime")),
      clusterCutOffCorr(QStringLiteral("clusterCutOffCorr")),
      minRelOverlap(QStringLiteral("minRelOverlap"))
{
    registerParameter(&clusterCutOffTime, QStringLiteral("0.6"), parameters);
    registerParameter(&clusterCutOffCorr, QStringLiteral("0.5"), parameters);
    registerParameter(&minRelOverlap, QStringLiteral("0.4"), parameters);
    registerInput(&Input);
    registerInput(&EEG);
    registerInput(&EEGref);
    registerOutput(&Output);
}

Spanjoin::~Spanjoin() = default;

// Asks a connector for a history of total rows and hands back the source's description with the
// new bounds in info. It also sets windowLength; init passes the same total for both connectors,
// so the two windows have equal rows.
int Spanjoin::setupEegInput(ConnectorTSuBMfc& connector, const char* connectorName, int total,
                            TimeSeriesInfo<2>& info)
{
    info = connector.getSrcTSInfo();
    // The window copy takes rows as samples and columns as channels, which holds only with time as
    // the first dimension.
    if (info.timeDim != 0) {
        qCritical().noquote() << "Module " + name + ": Invalid time dimension (=" + QString::number(info.timeDim)
                + ") for connector \"" + QLatin1String(connectorName) + "\"";
        return -1;
    }
    windowLength = static_cast<int>(roundHalfAway(total));
    if (info.lBound.size() < 2 || info.uBound.size() < 2) {
        info.lBound.resize(2, 0);
        info.uBound.resize(2, 0);
    }
    // The last row is index 0, the newest sample: a window of 700 rows spans -699 to 0.
    info.lBound[0] = 1 - windowLength;
    info.uBound[0] = 0;
    // A refusal leaves the connector uninitialised, which the module base reports.
    connector.setTSInfo(info);
    connector.setSlidingWindow(true); // read through dataColumns() only
    connector.initialize();
    return 0;
}

int Spanjoin::init()
{
    qDebug().noquote() << "Module " + name + ": init() start";

    // calculate reads these copies, so a parameter changed later takes effect at the next init.
    cutOffTimeValue = clusterCutOffTime.value;
    cutOffCorrValue = clusterCutOffCorr.value;
    minRelOverlapValue = minRelOverlap.value;

    bool rangeOk = true;
    // The &= does not short-circuit, so the three checks run even after one has failed.
    rangeOk &= checkIfWithinRange(this, 0.0, 1.0, cutOffTimeValue, clusterCutOffTime.getName(), false, false) == 0;
    rangeOk &= checkIfWithinRange(this, 0.0, 1.0, cutOffCorrValue, clusterCutOffCorr.getName(), false, false) == 0;
    rangeOk &= checkIfWithinRange(this, 0.0, 1.0, minRelOverlapValue, minRelOverlap.getName(), false, false) == 0;
    if (!rangeOk)
        return -1;

    QString subType;
    QByteArray block;
    Input.getSrcParameter(subType, block);
    if (checkParamBlockSubType("Module " + name + ": ", QStringLiteral("Input"), subType) != 0
        || setUpBinConnector(Input, name, QStringLiteral("Input"), subType, block) != 0
        || readParamBlock(name, block, paramBlock) != 0)
        return -1;

    // The numerator is converted before the division; in integers, half a second per cycle would
    // become 0.
    const double spcSeconds = static_cast<double>(secondsPerCycle.numerator()) / secondsPerCycle.denominator();
    const int spc = paramBlock.samplesPerCycle;
    if (spc < 1) {
        qCritical().noquote() << "Module " + name + ": init(): the parameter block gives " + QString::number(spc)
                + " samples per cycle.";
        return -1;
    }
    sampleRate = cycleIndexFloor(1.0, spc, spcSeconds);
    const int nDelay = cycleIndexFloor(paramBlock.maxSegmentDelay, spc, spcSeconds);
    const int nLen = cycleIndexFloor(paramBlock.maxSegmentLength, spc, spcSeconds);
    // The window holds the longest segment, the longest delay and one cycle. With nLen 400, nDelay
    // 200 and 100 samples per cycle, total is 700, accessEnd starts at -200 and accessBegin at
    // -700.
    const int total = nLen + nDelay + spc;
    const auto uspc = static_cast<std::uint32_t>(spc);
    accessEnd = s_Cyple{0, static_cast<double>(-nDelay), uspc};
    accessBegin = s_Cyple{0, static_cast<double>(-total), uspc};

    TimeSeriesInfo<2> eegInfo;
    if (setupEegInput(EEG, "EEG", total, eegInfo) != 0)
        return -1;
    TimeSeriesInfo<2> refInfo;
    if (setupEegInput(EEGref, "EEGref", total, refInfo) != 0)
        return -1;

    const double delay = static_cast<double>(eegInfo.effDelay.numerator()) / eegInfo.effDelay.denominator();
    // The time from which window rows are counted. A source delay that is not whole is rounded up:
    // 700 rows and a delay of 2.5 samples give -703.
    accessEEG = s_Cyple{0, static_cast<double>(-windowLength) - std::ceil(delay), uspc};

    eegLabels.clear();
    eegReferences.clear();
    refLabels.clear();
    eegChannelCount = static_cast<int>(eegInfo.electrodeSetup.channels.size());
    for (const s_ElectrodeChannel& ch : eegInfo.electrodeSetup.channels) {
        eegLabels.push_back(ch.label);
        eegReferences.push_back(ch.reference);
    }
    refChannelCount = static_cast<int>(refInfo.electrodeSetup.channels.size());

    // The sizes come from windowLength and the channel counts, so this has to follow both
    // setupEegInput calls. calculate fills at most these shapes.
    eegWindow.resize(windowLength, eegChannelCount);
    refWindow.resize(windowLength, refChannelCount);
    channelMeans.assign(eegChannelCount, 0.0);
    channelMask.assign(eegChannelCount, false);
    channelCorrelations.assign(eegChannelCount, 0.0);
    segmentCounter = 0;
    for (const s_ElectrodeChannel& ch : refInfo.electrodeSetup.channels)
        refLabels.push_back(ch.label);

    // This check must stay ahead of front() below, which is undefined on an empty list.
    if (refInfo.electrodeSetup.channels.empty()) {
        qCritical().noquote() << "Module " + name
                + ": The tsiEEGref.electrodeSetup.channels is empty(). No EEG channels available for calculation.";
        return -1;
    }
    const QString reference = refInfo.electrodeSetup.channels.front().reference;
    for (const s_ElectrodeChannel& ch : refInfo.electrodeSetup.channels) {
        // The output block names a single reference electrode, so channels with different
        // references are refused. Case is ignored, and the first channel's spelling is the one
        // announced.
        if (ch.reference.compare(reference, Qt::CaseInsensitive) != 0) {
            qCritical().noquote() << "Module " + name + ": The reference electrodes have to be equal for all channels";
            return -1;
        }
    }

    // From here paramBlock describes the output. nDelay and nLen were taken from the input's
    // values, so the overwrite has to come after them. The announced delay covers length plus
    // delay: 400 and 200 samples at 200 per second give 3 seconds.
    paramBlock.maxSegmentDelay = (nLen + nDelay) / sampleRate;
    paramBlock.referenceElectrode = reference;
    paramBlock.electrodeLabels = refLabels;
    QByteArray outBlock;
    param2xml(paramBlock, outBlock);
    if (setUpBinConnector(Output, name, QStringLiteral("Output"), subType, outBlock) != 0)
        return -1;

    QString summary = "Module " + name + "fs=" + QString::number(sampleRate) + ", SamplesPerCycle="
            + QString::number(spc) + ", parameters:";
    for (const ParameterBase* p : {static_cast<ParameterBase*>(&clusterCutOffTime),
                                   static_cast<ParameterBase*>(&clusterCutOffCorr),
                                   static_cast<ParameterBase*>(&minRelOverlap)}) {
        // The downcast is valid because the three listed parameters are Parameter<double>; one of
        // another type must not join this list.
        const double v = static_cast<const Parameter<double>*>(p)->value;
        summary += "\n--- Param -> " + p->getName() + "=" + QString::number(v);
    }
    qDebug().noquote() << summary;
    // The "EEG" column of each derivation of the block (the last of equal ones), -1 for none.
    pairColumns.assign(paramBlock.channelPairs.size(), -1);
    for (size_t p = 0; p < paramBlock.channelPairs.size(); ++p)
        for (int c = 0; c < eegChannelCount; ++c)
            if (eegLabels[static_cast<size_t>(c)].compare(paramBlock.channelPairs[p].Pos, Qt::CaseInsensitive) == 0
                && eegReferences[static_cast<size_t>(c)].compare(paramBlock.channelPairs[p].Neg, Qt::CaseInsensitive) == 0)
                pairColumns[p] = c;
    writerName = "Module " + name;
    qDebug().noquote() << "Module " + name + ": init() end OK";
    return 0;
}

// Runs one pass. A failure returns -1 with the output block still empty, as it is cleared first
// and filled just before a successful return.
int Spanjoin::calculate()
{
    VX_TRACE().noquote() << "Module " + name + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    // outputSegments keeps what did not fit into an earlier cycle's block; it goes out first.
    Output.dataBlock.clear();

    // Only the rows and columns found at init are read; a block of another shape leaves the rest
    // zero. Of a history of the full shape only rows [from, to] are converted: the pass reads no
    // others.
    auto copyWindow = [this](ConnectorTSuBMfc& con, Eigen::MatrixXd& window, int columns, int from, int to) {
        const auto history = con.dataColumns();
        const auto rows = std::min<std::size_t>(static_cast<std::size_t>(windowLength), history.rows);
        const auto cols = std::min<std::size_t>(static_cast<std::size_t>(columns), history.cols);
        if (rows < static_cast<std::size_t>(window.rows()) || cols < static_cast<std::size_t>(window.cols())) {
            // For a smaller block the given range is replaced by the rows that exist, and the
            // zeros cover the remainder. With no rows, to becomes -1 and the loop below does
            // nothing.
            window.setZero();
            from = 0;
            to = static_cast<int>(rows) - 1;
        }
        // The history is column-major: each channel's samples lie in one run (converted in vectors).
        for (std::size_t c = 0; c < cols && from <= to; ++c)
            flowbase::widenFloats(history.p + c * history.rows + from, to - from + 1,
                                  window.col(static_cast<Eigen::Index>(c)).data() + from);
    };
    if (segmentBuffer(Input.dataBlock, accessBegin, accessEnd, newSegments, bufferedSegments, segmentStates,
                      readySegments, pendingSegments, SegmentLists::AsLastLeft)
        != 0) {
        qCritical().noquote() << "Module " + name + ": Spanjoin::calculate(): error calling segmentBuffer()";
        return -1;
    }
    const int n = static_cast<int>(readySegments.size());
    // A pass without ready segments still writes the block, so that segments left waiting from
    // earlier cycles go out. The steps below can then count on n being at least 1.
    if (n < 1) {
        writeSegmentBlock(outputSegments, Output.dataBlock, writerName);
        return 0;
    }
    // The windows are read only for the segments of this pass, and only over their rows.
    int fromRow = 0, toRow = -1;
    passRows(fromRow, toRow);
    copyWindow(EEG, eegWindow, eegChannelCount, fromRow, toRow);
    // "EEGref" mostly carries the samples of "EEG" (one source): over the rows of the pass the
    // field then reads the EEG window instead of a second conversion of the same floats.
    refFromEeg = refRowsInEegWindow(fromRow, toRow);
    // Decided after the comparison: if the flag is set, refWindow keeps old values and must be
    // read through referenceWindow().
    if (!refFromEeg)
        copyWindow(EEGref, refWindow, refChannelCount, fromRow, toRow);

    // Fills peakDistances, which the clustering expects to hold n(n-1)/2 entries: 3 for three
    // segments, none for one.
    if (polyMaxDistance() != 0) {
        refFromEeg = false;
        qCritical().noquote() << "Module " + name + ": Spanjoin::calculate(): error calling polyMaxDistance()";
        return -1;
    }

    // One or two segments (most passes) are grouped without the tree.
    if (!spanjoin::clusterFewPoints(peakDistances, n, cutOffTimeValue, clusterLabels, clusterCount)
        && (averageLinkage(clusterTree, peakDistances, n) != 0
            || cutClusterTree(clusterTree, cutOffTimeValue, clusterLabels, clusterCount) != 0)) {
        refFromEeg = false;
        qCritical().noquote() << "Module " + name + ": Spanjoin::calculate(): error clustering the peak times";
        return -1;
    }
    // Labels and count go in by reference, so the groups found by time are refined in place before
    // segments are built from them.
    splitByCorrelation(cutOffCorrValue, clusterLabels, clusterCount);

    // The loop below relies on buildCombinedSegment flagging the segments it takes. If the call
    // for 0 takes 0 and 2, then 1 starts the next combined segment and 2 is skipped.
    assignedFlags.setZero(n);
    combinedSegments.clear();
    for (int i = 0; i < n; ++i)
        if (assignedFlags[i] == 0)
            buildCombinedSegment(i);
    // One flag per cluster, so it can be sized only once the split has settled clusterCount.
    processedFlags.setZero(static_cast<Eigen::Index>(clusterCount));
    processedCount = 0;
    orderCombinedSegments();

    // The result is kept rather than tested at once, so that the flag is reset and processed
    // segments are removed after a failure too.
    const int rc = processCombinedSegments();
    // The flag holds for the rows of this pass alone, so each exit after it was set clears it.
    refFromEeg = false;
    removeProcessedSegments();
    if (rc != 0) {
        qCritical().noquote() << "Module " + name + ": arror calling Spanjoin::processCombinedSegments()";
        // This also drops segments waiting from earlier cycles, whereas the earlier error returns
        // leave them for the next call.
        outputSegments.clear();
        return -1;
    }
    writeSegmentBlock(outputSegments, Output.dataBlock, writerName);
    return 0;
}

// Compares column c of one history with column c of the other, so the same channels in another
// order count as different. A false result costs just the second conversion.
bool Spanjoin::refRowsInEegWindow(int from, int to)
{
    // With more reference channels than EEG channels, eegWindow would lack columns for the field.
    if (from > to || refChannelCount > eegChannelCount)
        return false;
    const auto eeg = EEG.dataColumns();
    const auto ref = EEGref.dataColumns();
    const auto rows = static_cast<std::size_t>(windowLength);
    // Blocks short of the full shape are left to copyWindow, which fills their gaps with zeros.
    if (eeg.rows < rows || ref.rows < rows || eeg.cols < static_cast<std::size_t>(eegChannelCount)
        || ref.cols < static_cast<std::size_t>(refChannelCount))
        return false;
    const std::size_t bytes = static_cast<std::size_t>(to - from + 1) * sizeof(float);
    // The comparison is bitwise: equal bytes convert to equal doubles, while 0.0 and -0.0 count as
    // different. The offsets use each history's own row count, which may exceed windowLength.
    for (int c = 0; c < refChannelCount; ++c)
        if (std::memcmp(eeg.p + static_cast<std::size_t>(c) * eeg.rows + from,
                        ref.p + static_cast<std::size_t>(c) * ref.rows + from, bytes)
            != 0)
            return false;
    return true;
}

// The union of the ready segments' rows, widened by the margin and clamped to the window.
void Spanjoin::passRows(int& from, int& to) const
{
    // Every row the pass reads lies within a segment's rows, as the peak fit and the grouping
    // clamp them; a combined segment's median ends, taken on whole offsets from its first member
    // and rounded, can lie up to two rows beyond those of its members.
    constexpr int kMargin = 2;
    long long lo = windowLength, hi = -1;
    for (const VigilarSeg& seg : readySegments) {
        // Subtracting 1 turns the distance from accessEEG into a row counted from 0. toRowIndex
        // bounds the result, so a far-off or undefined time cannot overflow the int.
        lo = std::min<long long>(lo, spanjoin::toRowIndex(roundHalfAway(sampleDistance(seg.Begin, accessEEG) - 1.0)));
        hi = std::max<long long>(hi, spanjoin::toRowIndex(roundHalfAway(sampleDistance(seg.End, accessEEG) - 1.0)));
    }
    // Rows 120 to 180 become 118 to 182, and a segment ending at row 699 of 700 stops at 699.
    // Segments wholly past the window give from > to, for which a history of full shape is not
    // converted and refRowsInEegWindow returns false.
    from = static_cast<int>(std::max<long long>(lo - kMargin, 0));
    to = static_cast<int>(std::min<long long>(hi + kMargin, windowLength - 1));
}

int Spanjoin::cyclic()
{
    VX_TRACE().noquote() << "Module " + name + ": cyclic() begins. (cycle=" + QString::number(cylceCounter) + ")";
    // The three times move together. With 100 samples per cycle, a segment at row 500 now is at
    // row 400 in the next cycle, matching the history that has slid on; leaving one behind would
    // shift the rows against the samples.
    accessBegin.cycleNum += 1;
    accessEnd.cycleNum += 1;
    accessEEG.cycleNum += 1;
    VX_TRACE().noquote() << "Module " + name + ": cyclic() ends.";
    return 0;
}

int Spanjoin::cleanUp()
{
    qDebug().noquote() << "Module " + name + ": cleanUp() start";
    // Counted here because the lists are emptied further down.
    if (!outputSegments.empty())
        qWarning().noquote() << "Module " + name + QStringLiteral(": cleanUp(): ") + QString::number(outputSegments.size())
                + QStringLiteral(" segments were still waiting for a block and are not sent.");
    cutOffTimeValue = cutOffCorrValue = minRelOverlapValue = 0.0;
    sampleRate = 0.0;
    eegChannelCount = refChannelCount = windowLength = 0;
    segmentCounter = 0;
    clusterCount = 0;
    processedCount = 0;
    firstSingularValue = 0.0;

    // Resizing to zero releases Eigen's storage, while clear() on the vectors below keeps their
    // capacity. A new working matrix has to be added to this list to be released as well.
    for (Eigen::MatrixXd* m : {&eegWindow, &refWindow, &designMatrix, &correlations,
                               &svdInput, &svdU, &svdVT, &channelWeights, &covariances})
        m->resize(0, 0);
    for (Eigen::VectorXd* v : {&peakPositions, &abscissae, &coefficients, &singularValues, &svdWork,
                               &firstRightVector, &unitWave, &unitWaveStorage, &centredStorage, &centredOwnStorage,
                               &groupExcerptStorage})
        v->resize(0);
    for (Eigen::VectorXi* v : {&firstRow, &lastRow, &eegColumn, &assignedFlags, &processedFlags})
        v->resize(0);
    clusterLabels.resize(0);
    subLabels.resize(0);
    clusterTree = s_ClusterTree();
    // The operators are made again as segment lengths occur, so dropping them costs time but no
    // results.
    fitOperators.clear();

    eegLabels.clear();
    eegReferences.clear();
    refLabels.clear();
    pairColumns.clear();
    for (std::vector<VigilarSeg>* l : {&pendingSegments, &newSegments, &bufferedSegments, &readySegments,
                                       &outputSegments})
        l->clear();
    combinedSegments.clear();
    segmentStates.clear();
    for (std::vector<int>* l : {&groupMembers, &groupChannels, &finalMembers, &strongMembers, &memberBegins,
                                &memberEnds, &distinctChannels, &orderById, &placeById, &processingOrder})
        l->clear();
    fitSamples.clear();
    for (std::vector<double>* l : {&peakDistances, &waveDistances, &channelMeans, &channelCorrelations, &commonWave,
                                   &refMeans, &potentialField})
        l->clear();
    // A std::vector<bool> is a type of its own and cannot join the pointer lists above.
    channelMask.clear();
    ownColumns.clear();
    qDebug().noquote() << "Module " + name + ": cleanUp() end OK";
    return 0;
}
