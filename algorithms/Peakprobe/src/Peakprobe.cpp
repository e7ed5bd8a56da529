/*
 * Judges EEG segments reported by an upstream module as spike or no spike and passes them on with
 * their measures. init() copies and checks the parameters, sizes the sample histories of four EEG
 * connectors, loads the head model and writes the output's parameter block. After that, cyclic()
 * moves the window marks one cycle on, and calculate() collects the segments that are ready,
 * judges them through evaluateSegment() and writes them out. Segments that do not fit into a block
 * wait in readySegments for a later cycle. The window marks, the histories and the electrode
 * distances set up by init() are shared by the later steps.
 */
#include "Peakprobe.h"

#include <flowbase/Trace.h>

#include <applicationpath/ApplicationPath.h>
#include <calccommon/HeadModelHelper.h>
#include <quilloncommon/ModuleSetup.h>
#include <quilloncommon/QuillonCommon.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

namespace {

// With fewer than three electrodes every field has the same polarity measures (one electrode
// above the upper threshold, one below the lower): false, with those measures, when the
// polarity limits refuse them, that is every spike of the set-up.
bool polarityLimitsReachable(int channels, const Eigen::MatrixXd& distances, double kPolVsNegArea,
                             double dPolVsNegArea, double minPolarity, double& positiveShare, double& negativeSize)
{
    // These outputs also stand when the function returns early, so a caller that prints them reads
    // defined values.
    positiveShare = 1.0;
    negativeSize = 0.0;
    // With three or more electrodes the field can take many shapes, so nothing can be said in
    // advance. A distance matrix smaller than the channel count is also let through, because
    // poleExtent() is given a field of that many channels.
    if (channels >= 3 || channels < 1 || distances.rows() < channels || distances.cols() < channels)
        return true;
    // One pole above and one below zero stand for any two-electrode field; for a single electrode
    // the resize leaves only the positive value.
    std::vector<double> field{1.0, -1.0};
    field.resize(static_cast<size_t>(channels));
    poleExtent(field, distances, positiveShare, negativeSize);
    // Must stay the same condition as the polarity test in evaluateSegment(), otherwise the
    // warning in init() would describe limits that are not the ones applied.
    return positiveShare - kPolVsNegArea * negativeSize >= dPolVsNegArea && positiveShare >= minPolarity;
}

// Smallest integer not below num / den (den > 0).
int ceilDiv(int num, int den)
{
    if (den <= 0)
        return 0;
    // Integer division in C++ cuts towards zero, so only a positive remainder needs the extra one:
    // 7 / 2 gives 3 and becomes 4, 6 / 2 stays 3, and -7 / 2 gives -3, which already is the
    // ceiling.
    const int q = num / den;
    return (num % den != 0 && num > 0) ? q + 1 : q;
}

// Both limits belong to the range. A NaN measure fails both comparisons and so counts as outside.
bool within(double value, const double limits[2])
{
    return value >= limits[0] && value <= limits[1];
}

// A head-model file name stays inside the resource folder.
bool isResourceName(const QString& name)
{
    // Backslashes are refused outright, so the split on '/' below sees each folder step of the
    // name.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    // An empty part comes from a leading, doubled or trailing slash, and a null QString equals an
    // empty one in Qt. "sub/model.xml" passes, "../model.xml" and "sub//model.xml" do not, while
    // two dots inside a longer part, as in "a..b.xml", are allowed.
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QString());
}

} // namespace

// Gives each parameter and connector the name it is known by outside the module, then registers
// them. No value is checked here; init() copies the values into plain members and refuses bad
// ones.
Peakprobe::Peakprobe(QString name_, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                     std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name_), std::move(dynamicInputs), std::move(dynamicOutputs))
    , Input(QStringLiteral("Input"), true)
    , EEGref(QStringLiteral("EEGref"), true, true)
    , StdArtifacts(QStringLiteral("StdArtifacts"), true, true)
    , EyeArtifacts(QStringLiteral("EyeArtifacts"), true, true)
    , EEGwithoutA(QStringLiteral("EEGwithoutA"), true, true)
    , Output(QStringLiteral("Output"), true)
    , pMaxSearchInt(QStringLiteral("MaxSearchInt"))
    , pRiseFallInt(QStringLiteral("RiseFallInt"))
    , pPeakInt(QStringLiteral("PeakInt"))
    , pMaxOffsetBeginEnd(QStringLiteral("MaxOffsetBeginEnd"))
    , pDoFieldCheck(QStringLiteral("doFieldCheck"))
    , pMinFieldCorr(QStringLiteral("minFieldCorr"))
    , pMinFieldDiff(QStringLiteral("minFieldDiff"))
    , pMaxDist(QStringLiteral("maxDist"))
    , pHeadModelFile(QStringLiteral("headModelFile"))
    , pSpCorrection(QStringLiteral("spCorrection"))
    , pDipolDepth(QStringLiteral("dipolDepth"))
    , pSurLength4StdArtifacts(QStringLiteral("SurLength4StdArtifacts"))
    , pMaxDist4Artifacts(QStringLiteral("maxDist4Artifacts"))
    , pMinNbClearElecs(QStringLiteral("minNbClearElecs"))
    , pMinSNR4StdArtifacts(QStringLiteral("minSNR4StdArtifacts"))
    , pMaxStdArtifactAmp(QStringLiteral("maxStdArtifactAmp"))
    , pMaxClarivoAmp(QStringLiteral("maxClarivoAmp"))
    , pSurLength4EyeArtifacts(QStringLiteral("SurLength4EyeArtifacts"))
    , pMinSNR4EyeArtifacts(QStringLiteral("minSNR4EyeArtifacts"))
    , pMaxEyeArtifactAmp(QStringLiteral("maxEyeArtifactAmp"))
    , pMaxFpxRatio(QStringLiteral("maxFpxRatio"))
    , pMinEyeFieldRatio(QStringLiteral("minEyeFieldRatio"))
    , pClarivoCheck(QStringLiteral("ClarivoCheck"))
    , pKPolVsNegArea(QStringLiteral("k_PolVsNegArea"))
    , pDPolVsNegArea(QStringLiteral("d_PolVsNegArea"))
    , pMinPolarity(QStringLiteral("MinPolarity"))
    , pThIntLength(QStringLiteral("th_IntLength"))
    , pThAmpl(QStringLiteral("th_Ampl"))
    , pThRiseTime(QStringLiteral("th_RiseTime"))
    , pThFallTime(QStringLiteral("th_FallTime"))
    , pThPeakTime(QStringLiteral("th_PeakTime"))
    , pThRPFTime(QStringLiteral("th_RPFTime"))
    , pThSharpness(QStringLiteral("th_Sharpness"))
    , pMaxSpikeLength(QStringLiteral("MaxSpikeLength"))
{
    registerParameter(&pMaxSearchInt, QStringLiteral("0.8"), parameters);
    // Parameters with two numbers in their text are lists of lower and upper value, or here of the
    // rise and fall fraction. init() refuses a list that does not hold exactly two.
    registerParameter(&pRiseFallInt, QStringLiteral("0.25, 0.25"), parameters);
    registerParameter(&pPeakInt, QStringLiteral("0.85"), parameters);
    registerParameter(&pMaxOffsetBeginEnd, QStringLiteral("0.1"), parameters);
    registerParameter(&pDoFieldCheck, QStringLiteral("on"), parameters);
    registerParameter(&pMinFieldCorr, QStringLiteral("0"), parameters);
    registerParameter(&pMinFieldDiff, QStringLiteral("0"), parameters);
    registerParameter(&pMaxDist, QStringLiteral("120"), parameters);
    registerParameter(&pHeadModelFile, QStringLiteral("HeadModel.xml"), parameters);
    registerParameter(&pSpCorrection, QStringLiteral("1.5"), parameters);
    registerParameter(&pDipolDepth, QStringLiteral("50"), parameters);
    registerParameter(&pSurLength4StdArtifacts, QStringLiteral("0.25"), parameters);
    registerParameter(&pMaxDist4Artifacts, QStringLiteral("80"), parameters);
    registerParameter(&pMinNbClearElecs, QStringLiteral("0.75"), parameters);
    registerParameter(&pMinSNR4StdArtifacts, QStringLiteral("0"), parameters);
    registerParameter(&pMaxStdArtifactAmp, QStringLiteral("20"), parameters);
    registerParameter(&pMaxClarivoAmp, QStringLiteral("40"), parameters);
    registerParameter(&pSurLength4EyeArtifacts, QStringLiteral("0.25"), parameters);
    registerParameter(&pMinSNR4EyeArtifacts, QStringLiteral("-0.4"), parameters);
    registerParameter(&pMaxEyeArtifactAmp, QStringLiteral("40"), parameters);
    registerParameter(&pMaxFpxRatio, QStringLiteral("1.5"), parameters);
    registerParameter(&pMinEyeFieldRatio, QStringLiteral("1.5"), parameters);
    registerParameter(&pClarivoCheck, QStringLiteral("on"), parameters);
    // The negative factor makes a large negative area lower the positive share that is needed: the
    // test is P + 0.0011 * A >= 0.7, so A = 100 asks for P >= 0.59. At A = 200 the sum would allow
    // 0.48, but MinPolarity still holds P at 0.5 or more.
    registerParameter(&pKPolVsNegArea, QStringLiteral("-0.0011"), parameters);
    registerParameter(&pDPolVsNegArea, QStringLiteral("0.7"), parameters);
    registerParameter(&pMinPolarity, QStringLiteral("0.5"), parameters);
    registerParameter(&pThIntLength, QStringLiteral("30, 180"), parameters);
    registerParameter(&pThAmpl, QStringLiteral("30, 450"), parameters);
    registerParameter(&pThRiseTime, QStringLiteral("8, 47"), parameters);
    registerParameter(&pThFallTime, QStringLiteral("8, 47"), parameters);
    registerParameter(&pThPeakTime, QStringLiteral("9, 38"), parameters);
    registerParameter(&pThRPFTime, QStringLiteral("20, 130"), parameters);
    registerParameter(&pThSharpness, QStringLiteral("0.4, 1000"), parameters);
    registerParameter(&pMaxSpikeLength, QStringLiteral("500"), parameters);

    registerInput(&Input);
    registerInput(&EEGref);
    registerInput(&StdArtifacts);
    registerInput(&EyeArtifacts);
    registerInput(&EEGwithoutA);
    registerOutput(&Output);
}

Peakprobe::~Peakprobe() = default;

// Returns 0 on success and -1 at the first step that fails, except that parameter faults are
// collected and reported together. The order matters: the timing needs the input's parameter
// block, the histories need the timing, and the head model needs the channel list of the
// initialized EEGref.
int Peakprobe::init()
{
    qDebug().noquote() << "Module " + name + ": init() start";

    // Parameter copies.
    maxSearchInt = pMaxSearchInt.value;
    peakInt = pPeakInt.value;
    maxOffsetBeginEnd = pMaxOffsetBeginEnd.value;
    minFieldCorr = pMinFieldCorr.value;
    minFieldDiff = pMinFieldDiff.value;
    maxDist = pMaxDist.value;
    spCorrection = pSpCorrection.value;
    dipolDepth = pDipolDepth.value;
    minNbClearElecs = pMinNbClearElecs.value;
    kPolVsNegArea = pKPolVsNegArea.value;
    dPolVsNegArea = pDPolVsNegArea.value;
    minPolarity = pMinPolarity.value;
    maxSpikeLength = pMaxSpikeLength.value;
    // Any text other than "on", in whatever case, switches the check off without a message.
    fieldCheckOn = pDoFieldCheck.value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
    vaziVOZCheckOn = pClarivoCheck.value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
    artefactSettings.maxDist4Artifacts = pMaxDist4Artifacts.value;
    artefactSettings.minSNR4StdArtifacts = pMinSNR4StdArtifacts.value;
    artefactSettings.maxStdArtifactAmp = pMaxStdArtifactAmp.value;
    artefactSettings.maxClarivoAmp = pMaxClarivoAmp.value;
    artefactSettings.minSNR4EyeArtifacts = pMinSNR4EyeArtifacts.value;
    artefactSettings.maxEyeArtifactAmp = pMaxEyeArtifactAmp.value;
    artefactSettings.maxFpxRatio = pMaxFpxRatio.value;
    artefactSettings.minEyeFieldRatio = pMinEyeFieldRatio.value;
    artefactSettings.eyeCheckOn = vaziVOZCheckOn;

    // The two-number lists: refused unless they hold exactly a lower and an upper value.
    struct Pair
    {
        const Parameter<std::vector<double>>* parameter;
        double* target;
    };
    bool ok = true;
    // Rise and fall share one parameter but are separate members, so the pair is read into this
    // local array and split after the loop.
    double riseFall[2] = {0, 0};
    const Pair pairs[] = {{&pRiseFallInt, riseFall},     {&pThIntLength, thIntLength}, {&pThAmpl, thAmpl},
                          {&pThRiseTime, thRiseTime},    {&pThFallTime, thFallTime},   {&pThPeakTime, thPeakTime},
                          {&pThRPFTime, thRPFTime},      {&pThSharpness, thSharpness}};
    // One loop serves all lists, so a further two-number parameter needs only another entry in the
    // table. A faulty list does not end the loop, which lets the remaining ones be reported too.
    for (const Pair& p : pairs) {
        if (p.parameter->value.size() != 2) {
            qCritical().noquote() << "Module " + name + ": Module parameter \"" + p.parameter->getName()
                    + "\" must hold two numbers (lower, upper).";
            ok = false;
            // Zeros keep the range checks below working on defined numbers; the module is refused
            // anyway because ok is already false.
            p.target[0] = p.target[1] = 0.0;
            continue;
        }
        p.target[0] = p.parameter->value[0];
        p.target[1] = p.parameter->value[1];
    }
    riseInt = riseFall[0];
    fallInt = riseFall[1];
    // Only the text of the path is put together here. The file is opened by initHeadModel(), which
    // is reached only if the name has passed isResourceName() below.
    const QString headModelPath = resolveApplicationPath(QStringLiteral("/Resources/")) + pHeadModelFile.value;

    // Range checks: every failure is reported before giving up.
    auto check = [&](int rc) { ok = (rc == 0) && ok; };
    // Copies a two-element member array into a vector, the form in which the range check takes
    // several values at once. Both the lower and the upper limit are included.
    auto lower = [&](const double limits[2]) { return std::vector<double>{limits[0], limits[1]}; };
    // The range check is evaluated as an argument before check() combines its result with ok, so
    // an earlier failure does not cut short the later checks and their messages.
    check(checkIfWithinRange(this, 0.0, 1.0, maxSearchInt, QStringLiteral("MaxSearchInt"), false, false));
    check(checkIfWithinRange(this, 0.0, 1.0, riseInt, QStringLiteral("RiseFallInt"), false, false));
    check(checkIfWithinRange(this, 0.0, 1.0, fallInt, QStringLiteral("RiseFallInt"), false, false));
    check(checkIfWithinRange(this, 0.0, 1.0, peakInt, QStringLiteral("PeakInt"), false, false));
    check(checkIfWithinRange(this, 0.0, maxOffsetBeginEnd, QStringLiteral("MaxOffsetBeginEnd"), false));
    check(checkIfWithinRange(this, -1.0, 1.0, minFieldCorr, QStringLiteral("minFieldCorr"), false, false));
    check(checkIfWithinRange(this, 0.0, maxDist, QStringLiteral("maxDist"), false));
    check(checkIfWithinRange(this, 0.0, spCorrection, QStringLiteral("spCorrection"), false));
    check(checkIfWithinRange(this, 0.0, 100.0, dipolDepth, QStringLiteral("dipolDepth"), false, false));
    check(checkIfWithinRange(this, 0.0, pSurLength4StdArtifacts.value, QStringLiteral("SurLength4StdArtifacts"), false));
    check(checkIfWithinRange(this, 0.0, artefactSettings.maxDist4Artifacts, QStringLiteral("maxDist4Artifacts"), false));
    check(checkIfWithinRange(this, 0.0, 1.0, minNbClearElecs, QStringLiteral("minNbClearElecs"), false, false));
    check(checkIfWithinRange(this, 0.0, artefactSettings.maxStdArtifactAmp, QStringLiteral("maxStdArtifactAmp"), false));
    check(checkIfWithinRange(this, 0.0, artefactSettings.maxClarivoAmp, QStringLiteral("maxClarivoAmp"), false));
    check(checkIfWithinRange(this, 0.0, 1.0, minPolarity, QStringLiteral("MinPolarity"), false, false));
    check(checkIfWithinRange(this, 0.0, lower(thIntLength), QStringLiteral("Th_IntLength"), false));
    check(checkIfWithinRange(this, 0.0, lower(thAmpl), QStringLiteral("Th_Ampl"), false));
    check(checkIfWithinRange(this, 0.0, lower(thRiseTime), QStringLiteral("Th_RiseTime"), false));
    check(checkIfWithinRange(this, 0.0, lower(thPeakTime), QStringLiteral("Th_PeakTime"), false));
    check(checkIfWithinRange(this, 0.0, lower(thRPFTime), QStringLiteral("Th_RPFTime"), false));
    check(checkIfWithinRange(this, 0.0, lower(thSharpness), QStringLiteral("Th_Sharpness"), false));
    check(checkIfWithinRange(this, 0.0, maxSpikeLength, QStringLiteral("MaxSpikeLength"), false));
    check(checkIfWithinRange(this, 0.0, pSurLength4EyeArtifacts.value, QStringLiteral("SurLength4EyeArtifacts"), false));
    check(checkIfWithinRange(this, 0.0, artefactSettings.minSNR4StdArtifacts, QStringLiteral("minSNR4StdArtifacts"), false));
    check(checkIfWithinRange(this, 0.0, artefactSettings.maxFpxRatio, QStringLiteral("maxFpxRatio"), false));
    check(checkIfWithinRange(this, 0.0, artefactSettings.minEyeFieldRatio, QStringLiteral("minEyeFieldRatio"), false));
    check(checkIfWithinRange(this, 0.0, artefactSettings.maxEyeArtifactAmp, QStringLiteral("maxEyeArtifactAmp"), false));
    if (!isResourceName(pHeadModelFile.value)) {
        qCritical().noquote() << "Module " + name + ": Module parameter \"headModelFile\" must name a file inside the "
                                                   "Resources folder: "
                + pHeadModelFile.value;
        ok = false;
    }
    if (!ok)
        return -1;

    // Segment input: sub type, parameter block.
    QString subType;
    QByteArray block;
    Input.getSrcParameter(subType, block);
    if (checkParamBlockSubType("Module " + name + ": ", QStringLiteral("Input"), subType) != 0
        || setUpBinConnector(Input, name, QStringLiteral("Input"), subType, block) != 0)
        return -1;
    // Starting from a fresh block keeps values of an earlier init() from surviving; that matters
    // because the end of init() overwrites the delay and margin in this same member.
    paramBlock = s_ParamBlockType1();
    if (xml2param(paramBlockText(block), paramBlock) != 0) {
        qCritical().noquote() << "Module " + name + ": init(): the parameter block of connector \"Input\" cannot be read.";
        return -1;
    }

    // Timing.
    const double secondsPerCycleD = secondsPerCycle.toDouble();
    const int spc = paramBlock.samplesPerCycle;
    // Guards the division for the sample rate below. The test is written as "not greater than
    // zero" so that a NaN is refused along with zero and negative values.
    if (spc <= 0 || !(secondsPerCycleD > 0.0)) {
        qCritical().noquote() << QStringLiteral("Module %1: init(): invalid samplesPerCycle (%2) in the parameter block "
                                                "or seconds per cycle (%3).")
                                     .arg(name)
                                     .arg(spc)
                                     .arg(secondsPerCycleD);
        return -1;
    }
    // Samples per cycle over seconds per cycle: 256 samples in a cycle of 1 s and 128 samples in a
    // cycle of 0.5 s both give 256 samples per second.
    sampleRate = spc / secondsPerCycleD;
    const int Nlen = cycleIndexFloor(paramBlock.maxSegmentLength, spc, secondsPerCycleD);
    const int Ndelay = cycleIndexFloor(paramBlock.maxSegmentDelay, spc, secondsPerCycleD);
    // From here on the surroundings and the search margin are counted in samples: 0.25 s at 256
    // samples per second is 64.
    surSamplesStd = cycleIndexFloor(pSurLength4StdArtifacts.value, spc, secondsPerCycleD);
    surSamplesEye = cycleIndexFloor(pSurLength4EyeArtifacts.value, spc, secondsPerCycleD);
    offsetSamples = cycleIndexFloor(maxOffsetBeginEnd, spc, secondsPerCycleD);
    artefactSettings.surSamplesStd = surSamplesStd;
    artefactSettings.surSamplesEye = surSamplesEye;
    // A segment is judged only once the samples after its end that the search margin and the
    // artefact surroundings need have arrived. The largest of these demands therefore sets how far
    // the module runs behind. With a delay of 0, a margin of 25 and surroundings of 64 samples,
    // lag is 64.
    const int lag = std::max({Ndelay, offsetSamples, surSamplesStd, surSamplesEye});
    if (Nlen < 0 || Ndelay < 0) {
        qCritical().noquote() << "Module " + name + ": init(): negative maxSegmentLength or maxSegmentDelay in the "
                                                   "parameter block.";
        return -1;
    }

    const auto uspc = static_cast<std::uint32_t>(spc);
    accessEnd = s_Cyple{0, static_cast<double>(-lag), uspc};
    // The window for segments spans the longest segment plus one cycle before accessEnd. With lag
    // 64, Nlen 512 and 256 samples per cycle it runs from offset -832 to -64.
    accessBegin = s_Cyple{0, static_cast<double>(-(lag + Nlen + spc)), uspc};

    // The histories reach further back than the access window by the margin read before a
    // segment's begin. With the numbers above and a margin of 25, Href is 25 + 832 = 857; with
    // surroundings of 64, Hart is 64 + 832 = 896. Widening the access window without these two
    // would let segments fall off the old end of the history.
    const int Href = offsetSamples + lag + Nlen + spc;
    const int Hart = std::max(surSamplesStd, surSamplesEye) + lag + Nlen + spc;
    if (initHistory(EEGref, QStringLiteral("EEGref"), QStringLiteral("EEG"), Href, spc, accessEEGref) != 0
        || initHistory(StdArtifacts, QStringLiteral("StdArtifacts"), QStringLiteral("StdArtifacts"), Hart, spc,
                       accessStdArtifacts)
            != 0
        || initHistory(EyeArtifacts, QStringLiteral("EyeArtifacts"), QStringLiteral("EyeArtifacts"), Hart, spc,
                       accessEyeArtifacts)
            != 0
        || initHistory(EEGwithoutA, QStringLiteral("EEGwithoutA"), QStringLiteral("EEGwithoutA"), Hart, spc,
                       accessEEGwithoutA)
            != 0)
        return -1;

    // Channel checks.
    auto labelsFit = [&](const ConnectorTSuBMfc& c) {
        // The comparison goes index by index, because one channel index is used for the potential
        // field, the EEG columns and the distance matrix. The same labels in another order are
        // therefore refused; differences in case are not.
        const auto& channels = c.getTSInfo().electrodeSetup.channels;
        if (channels.size() != paramBlock.electrodeLabels.size())
            return false;
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i].label.compare(paramBlock.electrodeLabels[i], Qt::CaseInsensitive) != 0)
                return false;
        return true;
    };
    if (!labelsFit(EEGref)) {
        qCritical().noquote() << "Module " + name
                + ": The electrode labels of the potential field do not fit to the labels of connector EEGref.";
        return -1;
    }
    if (!labelsFit(EEGwithoutA)) {
        qCritical().noquote() << "Module " + name
                + ": The electrode labels of the potential field do not fit to the labels of connector EEGwithoutA.";
        return -1;
    }
    const size_t eegChannels = EEGref.getTSInfo().electrodeSetup.channels.size();
    // For the two artefact streams only the number of channels is compared, not the labels, so
    // their channel order is taken to be that of EEGref.
    for (const ConnectorTSuBMfc* c : {&StdArtifacts, &EyeArtifacts}) {
        if (c->getTSInfo().electrodeSetup.channels.size() != eegChannels) {
            qCritical().noquote() << "Module " + name + ": init(): connector \"" + c->getName()
                    + "\" does not carry the channels of connector EEGref.";
            return -1;
        }
    }

    // Frontal electrodes among the eye-artefact channels.
    frontal.clear();
    // Stores the column of each frontal electrode for the artefact check. An electrode that is
    // absent keeps the value set by clear(), and of two channels with the same label the later one
    // wins.
    const auto& eyeChannels = EyeArtifacts.getTSInfo().electrodeSetup.channels;
    for (size_t i = 0; i < eyeChannels.size(); ++i) {
        const QString& label = eyeChannels[i].label;
        const int index = static_cast<int>(i);
        auto is = [&](const char* text) { return label.compare(QLatin1String(text), Qt::CaseInsensitive) == 0; };
        if (is("FP1"))
            frontal.fp1 = index;
        else if (is("FP2"))
            frontal.fp2 = index;
        else if (is("F3"))
            frontal.f3 = index;
        else if (is("F7"))
            frontal.f7 = index;
        else if (is("F4"))
            frontal.f4 = index;
        else if (is("F8"))
            frontal.f8 = index;
        else if (is("Fz"))
            frontal.fz = index;
    }

    // Has to come before the polarity test below, which uses the channelCount and
    // electrodeDistances filled in here.
    if (initHeadModel(headModelPath) != 0)
        return -1;
    double reachableShare = 0.0;
    double reachableSize = 0.0;
    // This only warns: the module still starts and passes its segments on, but none of them would
    // be marked as a spike.
    if (!polarityLimitsReachable(channelCount, electrodeDistances, kPolVsNegArea, dPolVsNegArea, minPolarity,
                                 reachableShare, reachableSize))
        qWarning().noquote() << QStringLiteral("Module %1: init(): with %2 electrode(s) the positive share of every "
                                               "field is %3 and its negative size %4; the polarity limits "
                                               "(k_PolVsNegArea %5, d_PolVsNegArea %6, MinPolarity %7) refuse every "
                                               "spike of this set-up.")
                                    .arg(name)
                                    .arg(channelCount)
                                    .arg(reachableShare)
                                    .arg(reachableSize)
                                    .arg(kPolVsNegArea)
                                    .arg(dPolVsNegArea)
                                    .arg(minPolarity);

    // Output: the block with this module's delay and search margin.
    paramBlock.maxSegmentDelay = (lag + Nlen) / sampleRate;
    // The delay and this margin replace the values received from the input, so they may be set
    // only after Nlen, Ndelay and the histories have been derived. With lag 64 and Nlen 512 at 256
    // samples per second, the stated delay is 576 / 256 = 2.25 s.
    paramBlock.MaxOffsetBeginEnd = maxOffsetBeginEnd;
    QByteArray outBlock;
    param2xml(paramBlock, outBlock);
    if (setUpBinConnector(Output, name, QStringLiteral("Output"), subType, outBlock) != 0)
        return -1;
    // The next module's window reaches one cycle, this module's stated delay and one segment
    // length back, as it computes them from the output's parameter block (values as written
    // there).
    const auto asWritten = [](double value) { return QString::number(roundTo(value, 5), 'f', 5).toDouble(); };
    // With 256 samples per cycle, a stated delay of 2.25 s and a longest segment of 2 s this gives
    // -(256 + 576 + 512) = -1344. Using the unrounded values instead could place the limit one
    // sample away from the one the next module computes.
    oldestOffset = -static_cast<double>(spc + cycleIndexFloor(asWritten(paramBlock.maxSegmentDelay), spc, secondsPerCycleD)
                                        + cycleIndexFloor(asWritten(paramBlock.maxSegmentLength), spc, secondsPerCycleD));
    writerName = "Module " + name;
    qDebug().noquote() << "Module " + name + ": init() end OK";
    return 0;
}

// Prepares one input so that it keeps the last "history" samples, and sets access to the reference
// point from which positions in that history are counted. Returns -1 if the time dimension, the
// bounds or the connector's own set-up fail.
int Peakprobe::initHistory(ConnectorTSuBMfc& connector, const QString& label, const QString& timeDimLabel, int history,
                           int spc, s_Cyple& access)
{
    // On a repeated init() the connector already has its own description; before the first one
    // only the source's is there. The copy is taken before reset() below, so the reset cannot
    // change it.
    TimeSeriesInfo<2> tsi = connector.isInitialized() ? connector.getTSInfo() : connector.getSrcTSInfo();
    // Time has to be the first dimension: the bounds are written at index 0, and the histories are
    // later read as one run of samples per channel.
    if (tsi.timeDim != 0) {
        qCritical().noquote() << QStringLiteral("Module %1: init(): Invalid time dimension (=%2) for connector \"%3\"")
                                     .arg(name)
                                     .arg(tsi.timeDim)
                                     .arg(timeDimLabel);
        return -1;
    }
    const Rational::Rational<int> delay = tsi.effDelay;
    if (tsi.lBound.size() < 2 || tsi.uBound.size() < 2) {
        qCritical().noquote() << "Module " + name + ": setTSInfo() call for connector \"" + label + "\" returned error.";
        return -1;
    }
    // Both bounds are inclusive, so 1 - history to 0 is exactly "history" samples: 857 gives -856
    // to 0.
    tsi.lBound[0] = 1 - history;
    tsi.uBound[0] = 0;
    if (connector.isInitialized())
        connector.reset();
    if (connector.setTSInfo(tsi) != 0) {
        qCritical().noquote() << "Module " + name + ": setTSInfo() call for connector \"" + label + "\" returned error.";
        return -1;
    }
    connector.setSlidingWindow(true); // read through getDataPtr() only
    if (connector.initialize() != 0) {
        qCritical().noquote() << "Module " + name + ": initialize() call for connector \"" + label + "\" returned error.";
        return -1;
    }
    // The reference lies one sample before the oldest one held, which gives that oldest sample the
    // position 1. The connector's delay moves it further back and is rounded up to whole samples,
    // so a delay of 5/2 counts as 3.
    access = s_Cyple{0, static_cast<double>(-history - ceilDiv(delay.numerator(), delay.denominator())),
                     static_cast<std::uint32_t>(spc)};
    return 0;
}

// Derives from the head-model file what the field check and polarity measures need: the model
// field and the electrode distances. Rows and columns follow the channel order of EEGref, which
// init() has already matched to the potential field.
int Peakprobe::initHeadModel(const QString& path)
{
    HeadModelHelper hm_helper(this);
    if (hm_helper.readHeadModel(path, sourceSpace) != 0) {
        qCritical().noquote() << "Module " + name + ": init(): error reading head-model-xml. File=" + path;
        return -1;
    }
    QList<QString> labels;
    QList<QString> references;
    for (const s_ElectrodeChannel& ch : EEGref.getTSInfo().electrodeSetup.channels) {
        // Labels and references are put in lower case before they are handed to the head-model
        // helper, so the spelling of the connector does not matter as long as the model uses lower
        // case.
        labels << ch.label.toLower();
        references << ch.reference.toLower();
    }
    channelCount = static_cast<int>(labels.size());
    // Every channel must be known to the model before matrices are built from the labels.
    if (hm_helper.checkLabels(labels) != 0) {
        qCritical().noquote() << "Module " + name + ": Function hm_helper.fillPositionMatrix() returned with error.";
        return -1;
    }
    QList<QString> usedLabels;
    Eigen::MatrixXd positions;
    hm_helper.fillLeadFieldMatrix(labels, references, rereferenceMatrix, channelLeadField, usedLabels, positions,
                                  spCorrection);
    Eigen::MatrixXd centre(1, 3);
    hm_helper.calcElectrodeCentre(centre);
    // One row per channel is required, since the results are later indexed by channel number; a
    // model that places fewer electrodes is refused here.
    if (positions.rows() != channelCount || rereferenceMatrix.rows() != channelCount) {
        qCritical().noquote() << "Module " + name + ": Function hm_helper.fillPositionMatrix() returned with error.";
        return -1;
    }
    peakprobe::computeModelField(centre, positions, sourceSpace, channelLeadField, rereferenceMatrix, dipolDepth,
                                 modelField);
    // calcDistanceMatrix() is given no labels, so the helper's positions are filled for this
    // channel list directly before it.
    if (hm_helper.fillPositionMatrix(labels) != 0) {
        qCritical().noquote() << "Module " + name + ": Function hm_helper.fillPositionMatrix() returned with error.";
        return -1;
    }
    hm_helper.calcDistanceMatrix(electrodeDistances);
    return 0;
}

int Peakprobe::cyclic()
{
    VX_TRACE().noquote() << QStringLiteral("Module %1: cyclic() begins. (cycle=%2)").arg(name).arg(cylceCounter);
    // Only the cycle number advances; the sample offsets from init() stay. Each mark thus keeps
    // its distance from the newest data. A new access mark has to be added to this list, or its
    // positions would drift by one cycle per call.
    for (s_Cyple* p : {&accessEEGref, &accessStdArtifacts, &accessEyeArtifacts, &accessEEGwithoutA, &accessBegin,
                       &accessEnd})
        ++p->cycleNum;
    VX_TRACE().noquote() << "Module " + name + ": cyclic() ends.";
    return 0;
}

int Peakprobe::calculate()
{
    // readySegments keeps what an earlier cycle judged but could not fit into its block; those
    // go out first, and are not judged again.
    std::vector<VigilarSeg>& waiting = m_waiting;
    // After the swap readySegments is empty and waiting holds the segments left over from before,
    // apart from the ones about to be collected. The clear() first drops what the previous call
    // left behind.
    waiting.clear();
    waiting.swap(readySegments);
    // No buffered copy is read.
    if (!peakprobe::segmentBufferUnchanged(Input.dataBlock, accessBegin, accessEnd, newSegments, segmentStates,
                                           readySegments, pendingSegments)
        && segmentBuffer(Input.dataBlock, accessBegin, accessEnd, newSegments, bufferedSegments, segmentStates,
                         readySegments, pendingSegments, SegmentLists::Unbuffered)
            != 0) {
        // Puts the already judged segments back, so a failed cycle does not lose them and they can
        // go out in the next one.
        readySegments.swap(waiting);
        qCritical().noquote() << "Module " + name + ": VaduvOvevuRuze::calculate(): error calling segmentBuffer()";
        return -1;
    }
    // Cleared before the early return below, so a cycle with nothing to send leaves an empty block
    // and not the previous one.
    Output.dataBlock.clear();
    // At this point readySegments holds only the newly ready segments; the waiting ones are added
    // afterwards and keep the verdict they already have.
    for (VigilarSeg& segment : readySegments)
        evaluateSegment(segment);
    // Inserted at the front, so older segments go out before newer ones. The elements are moved,
    // which leaves empty shells in waiting until the next clear().
    if (!waiting.empty())
        readySegments.insert(readySegments.begin(), std::make_move_iterator(waiting.begin()),
                             std::make_move_iterator(waiting.end()));
    if (readySegments.empty())
        return 0;
    // A segment that waited longer than the next module's window reaches (oldestOffset) would
    // make it fail, so it is dropped here (logged).
    s_Cyple oldest = accessBegin;
    // The copy keeps the current cycle and samples per cycle of accessBegin; only the offset is
    // exchanged for the wider reach computed in init().
    oldest.sampleOffset = oldestOffset;
    writeSegmentBlock(readySegments, Output.dataBlock, writerName, &oldest);
    return 0;
}

// Fills in the measures of one segment and decides whether it is a spike. The spike's limits are
// searched around the segment in the strongest negative channel, the waveform and field are
// measured there, and the limits are applied one after the other. The segment is changed in place
// and is passed on even when it is refused.
void Peakprobe::evaluateSegment(VigilarSeg& seg)
{
    const auto one = [](std::vector<double>& field, double value) { assignSingle(field, value); };
    // Set first, so that each early return below leaves the segment marked as no spike.
    one(seg.isSpike, 0.0);
    one(seg.spikeType, 0.0);
    one(seg.plusWave, 0.0);

    // A segment without a value per channel or without a duration cannot be judged.
    if (channelCount <= 0 || static_cast<int>(seg.PotentialField.size()) < channelCount || seg.Duration.empty()) {
        qWarning().noquote() << "Module " + name + ": segment without a potential field of every channel or without "
                                                   "a duration; passed on as no spike.";
        return;
    }
    // Picks the channel with the lowest potential, the first one on a tie. m counts from 0 and
    // MaxChannel from 1: a field of 5, -40, -12 gives m = 1 and MaxChannel = 2.
    const int m = static_cast<int>(std::min_element(seg.PotentialField.begin(),
                                                    seg.PotentialField.begin() + channelCount)
                                   - seg.PotentialField.begin());
    one(seg.MaxChannel, m + 1);

    int first = 0;
    int last = 0;
    int beginInWindow = 0;
    int endInWindow = 0;
    // first and last count from 0 in the history, while beginInWindow and endInWindow count from 1
    // in the search window. The offsets by one further down depend on this.
    segmentWindowIndices(seg, offsetSamples, offsetSamples, accessEEGref, first, last, beginInWindow, endInWindow);
    // Keep the search window inside the history (a segment at the very edge of the access
    // window may reach one sample beyond it).
    const auto eeg = EEGref.dataColumns();
    const int rows = static_cast<int>(eeg.rows);
    if (first < 0) {
        // Cutting samples off the front moves the segment's positions by the same amount: with
        // first = -1, a begin at 26 becomes 25 and still names the same sample.
        beginInWindow += first;
        endInWindow += first;
        first = 0;
    }
    last = std::min(last, rows - 1);
    const int L = last - first + 1;
    // Runs after the clipping, so a segment whose own samples were cut off at either end is
    // refused here, and locateSpike() is given positions from 1 to L.
    if (L < 1 || beginInWindow < 1 || endInWindow > L || beginInWindow > endInWindow
        || static_cast<int>(eeg.cols) < channelCount) {
        qWarning().noquote() << "Module " + name + ": segment outside the EEG history; passed on as no spike.";
        return;
    }
    const float* history = eeg.p;
    // Each channel's samples lie in one run, so channel m starts at m * rows. With 857 rows, m = 2
    // and first = 100 the pointer is at element 1814. The cast makes the product a size_t, which
    // keeps it from overflowing an int.
    const float* channel = history + static_cast<size_t>(m) * rows + first;

    peakprobe::SpikeLocation location;
    peakprobe::locateSpike(channel, L, beginInWindow, endInWindow, location);
    // If no spike is located, the segment's own limits are measured instead, and both offsets
    // below become 0.
    int begin = beginInWindow;
    int end = endInWindow;
    if (location.found) {
        begin = location.begin;
        end = location.end;
    }
    // Offsets are counted in samples relative to the segment: a spike that begins at 20 in a
    // segment beginning at 26 gets -6, so negative means earlier.
    one(seg.OffsetBegin, begin - beginInWindow);
    one(seg.OffsetEnd, end - endInWindow);

    // Spike window: positions begin .. end of the search window, read from the history.
    const int N = end - begin + 1;
    // begin counts from 1, hence the minus one, and both ends belong to the window: 20 to 40 is 21
    // samples. The call fills waveform, which measureWaveform() reads, and projections, which
    // becomes the spike's field with one value per channel.
    peakprobe::projectHistory(history, rows, first + (begin - 1), N, channelCount, m, waveform, projections);
    seg.SpikePotField = projections;

    peakprobe::WaveformSettings ws;
    ws.maxSearchInt = maxSearchInt;
    ws.riseInt = riseInt;
    ws.fallInt = fallInt;
    ws.peakInt = peakInt;
    ws.sampleRate = sampleRate;
    peakprobe::measureWaveform(waveform, ws, measures);
    morphologyValid = measures.valid;
    // Without a located peak the segment's begin stands in, so PeaktimeOffset does not carry the
    // negative marker value.
    const int peak = location.peak < 0 ? beginInWindow : location.peak;
    one(seg.PeaktimeOffset, peak - begin);

    double P = 0.0;
    double A = 0.0;
    poleExtent(seg.SpikePotField, electrodeDistances, P, A);
    // Despite its name, the field receives the positive share P of the spike's field, not a yes or
    // no.
    one(seg.isNegative, P);
    // The order of the nine values is fixed, with P and A last. They are stored before the
    // decision, so a refused segment shows its measures too.
    seg.SpikeFeat = {measures.intLength, measures.ampl,    measures.riseTime, measures.fallTime, measures.peakTime,
                     measures.rpfTime,   measures.sharpness, P,               A};

    // From here each step runs only if the ones before it passed. The comparisons come first, and
    // the artefact and field checks, which work over several channels, are left to the remaining
    // candidates.
    bool spike = within(measures.intLength, thIntLength) && within(measures.ampl, thAmpl)
        && within(measures.riseTime, thRiseTime) && within(measures.fallTime, thFallTime)
        && within(measures.peakTime, thPeakTime) && within(measures.rpfTime, thRPFTime)
        && within(measures.sharpness, thSharpness);
    // Duration is in seconds, the limit in milliseconds.
    spike = spike && maxSpikeLength >= 1000.0 * seg.Duration.front();
    // With the default limits, P = 0.65 and A = 60 give 0.65 + 0.066 = 0.716 and pass, while P =
    // 0.65 and A = 20 give 0.672 and fail.
    spike = spike && P - kPolVsNegArea * A >= dPolVsNegArea && P >= minPolarity;
    spike = spike && artefactCheck(seg, m);
    if (spike && fieldCheckOn) {
        peakprobe::FieldResult field;
        // Compares the field measured over the spike window, not the segment's original
        // PotentialField, with the model field.
        peakprobe::checkField(seg.SpikePotField, m, electrodeDistances, modelField, maxDist, field);
        spike = peakprobe::fieldCheckPasses(field, minFieldCorr, minFieldDiff);
    }
    one(seg.isSpike, spike ? 1.0 : 0.0);
    one(seg.spikeType, spike ? 1.0 : 0.0);
}

// Tells whether the segment passes the artefact limits in the surroundings of its middle.
// evaluateSegment() calls it only for segments that have passed the earlier limits, so
// artefactResult may still describe an older segment.
bool Peakprobe::artefactCheck(const VigilarSeg& seg, int m)
{
    const double b = roundHalfAway(sampleDistance(seg.Begin, accessEyeArtifacts));
    const double e = roundHalfAway(sampleDistance(seg.End, accessEyeArtifacts));
    // Positions count from 1 and the centre from 0: a begin at 101 and an end at 141 give (100 +
    // 140) / 2 = 120. The position is taken from the eye-artefact history and used for all three
    // streams, which init() gives the same length.
    const int centre = static_cast<int>(((b - 1) + (e - 1)) / 2);
    peakprobe::ArtefactStreams streams;
    const auto stdA = StdArtifacts.dataColumns();
    const auto eye = EyeArtifacts.dataColumns();
    const auto without = EEGwithoutA.dataColumns();
    // Without histories of equal, non-zero length there is nothing to compare, and the segment
    // passes this check; the remaining steps still decide.
    if (stdA.rows == 0 || eye.rows != stdA.rows || without.rows != stdA.rows)
        return true;
    streams.stdArtifacts = stdA.p;
    streams.eyeArtifacts = eye.p;
    streams.withoutArtifacts = without.p;
    streams.rows = static_cast<int>(stdA.rows);
    // The smallest column count is used, so no stream is read beyond its last channel.
    streams.channels = static_cast<int>(std::min({stdA.cols, eye.cols, without.cols}));
    peakprobe::ArtefactResult& result = artefactResult;
    peakprobe::checkArtefacts(streams, centre, m, electrodeDistances, frontal, artefactSettings, result);
    if (!result.inside)
        qWarning().noquote() << "Module " + name + ": artefact window of a segment outside the artefact histories; "
                                                   "artefact check skipped.";
    // The fraction of clear electrodes is applied here and not in checkArtefacts(), which only
    // gathers the result.
    return peakprobe::artefactCheckPasses(result, minNbClearElecs);
}

int Peakprobe::cleanUp()
{
    qDebug().noquote() << "Module " + name + ": cleanUp() start";
    // Has to come before the lists are cleared below, because the count is lost afterwards.
    if (!readySegments.empty())
        qWarning().noquote() << "Module " + name + QStringLiteral(": cleanUp(): ") + QString::number(readySegments.size())
                + QStringLiteral(" segments were still waiting for a block and are not sent.");
    maxSearchInt = 0.0;
    peakInt = 0.0;
    sampleRate = 0.0;
    measures = peakprobe::WaveformMeasures();
    // Written out after the fresh object is assigned, so these measures are zero whatever defaults
    // the type gives them.
    measures.intLength = measures.ampl = measures.riseTime = measures.fallTime = measures.peakTime = measures.rpfTime =
        measures.sharpness = 0.0;
    surSamplesStd = 0;
    surSamplesEye = 0;
    channelCount = 0;
    morphologyValid = false;
    frontal.clear();
    newSegments.clear();
    bufferedSegments.clear();
    segmentStates.clear();
    readySegments.clear();
    pendingSegments.clear();
    m_waiting.clear();
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity. These two buffers are filled again for each segment that is measured.
    std::vector<double>().swap(waveform);
    std::vector<double>().swap(projections);
    qDebug().noquote() << "Module " + name + ": cleanUp() end OK";
    return 0;
}
