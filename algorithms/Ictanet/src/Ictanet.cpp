/*
 * Collects the EEG input cycle by cycle into a session buffer of electrode differences, runs a
 * TensorFlow graph on it whenever the buffer is full, and turns the resulting values into a
 * probability series and seizure markers. init() must succeed first: it fixes the time geometry,
 * maps input columns to montage pairs, allocates the tensors and loads the graph. calculate() then
 * takes one cycle per call and returns early until collectInputCycle() reports a full session.
 * After a run, the tail of the buffer moves to its front, so that windows spanning two sessions
 * are still covered. Marker positions count from outputOrigin, which cyclic() advances, and an
 * unfinished marker stays in markerQueue from one session to the next.
 */
#include "Ictanet.h"

#include <applicationpath/ApplicationPath.h>
#include <calccommon/tf_utils.h>
#include <quilloncommon/ModuleSetup.h>
#include <quilloncommon/ParamBlock.h>

#include <flowbase/Trace.h>

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Half up, as the time frame's rounding asks.
int roundHalfUp(double x)
{
    // Unlike std::round, halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int>(std::floor(x + 0.5));
}

// Expects an array of groups, each an array of strings such as "Fp1-F7", which becomes the pair
// (Fp1, F7). Parts after a second "-" are ignored. A string without "-" sets badString and is
// skipped; the flag is never cleared here, so one flag can serve several calls. A value that is no
// array gives an empty montage.
Ictanet::Montage readMontage(const QJsonValue& value, bool& badString)
{
    Ictanet::Montage montage;
    for (const QJsonValue& groupValue : value.toArray()) {
        std::vector<Ictanet::LabelPair> group;
        for (const QJsonValue& pairValue : groupValue.toArray()) {
            const QStringList parts = pairValue.toString().split(QLatin1Char('-'));
            if (parts.size() < 2) {
                badString = true;
                continue;
            }
            group.emplace_back(parts[0], parts[1]);
        }
        montage.push_back(std::move(group));
    }
    return montage;
}

// Fields are not padded and hours do not wrap at 24: 3725 seconds read "1:2:5" and 90000 seconds
// read "25:0:0".
QString clockText(qint64 seconds)
{
    return QString::number(seconds / 3600) + ":" + QString::number(seconds / 60 % 60) + ":" + QString::number(seconds % 60);
}

} // namespace

Ictanet::Ictanet(QString name_, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                 std::map<QString, s_connect> dynamicOutputs)
    : ModuleBase(std::move(name_), std::move(dynamicInputs), std::move(dynamicOutputs)),
      Input(QStringLiteral("Input"), true, false),
      Output(QStringLiteral("Output")),
      TFInput_TS(QStringLiteral("TFInput_TS"), true, false),
      Output_TS(QStringLiteral("Output_TS"), true, false),
      pThreshold(QStringLiteral("Threshold")),
      pModelFile(QStringLiteral("ModelFile")),
      pModelByteSize(QStringLiteral("ModelByteSize")),
      pModelParameterFile(QStringLiteral("ModelParameterFile")),
      pUnitsPerTFSession(QStringLiteral("UnitsPerTFSession")),
      pMinSecondsPerGap(QStringLiteral("MinSecondsPerGap")),
      pAllowNonAvailableChannels(QStringLiteral("AllowNonAvailableChannels")),
      pReferenceTime(QStringLiteral("ReferenceTime"))
{
    registerInput(&Input);
    registerOutput(&Output);
    registerOutput(&TFInput_TS);
    registerOutput(&Output_TS);
    registerParameter(&pThreshold, QString::number(0.5, 'g', 6), parameters);
    registerParameter(&pModelFile, QString(), parameters);
    registerParameter(&pModelByteSize, QString(), parameters);
    registerParameter(&pModelParameterFile, QString(), parameters);
    registerParameter(&pUnitsPerTFSession, QStringLiteral("512"), parameters);
    registerParameter(&pMinSecondsPerGap, QStringLiteral("40.0"), parameters);
    registerParameter(&pAllowNonAvailableChannels, QStringLiteral("False"), parameters);
    registerParameter(&pReferenceTime, QString(), parameters);
}

// The session goes before the graph it was opened on. cleanUp() sets both pointers to null, so
// nothing is closed twice when it ran before.
Ictanet::~Ictanet()
{
    releaseInputTensors();
    if (session)
        tf_utils::CloseAndDeleteSession(session);
    if (graph)
        tf_utils::DeleteGraph(graph);
}

// Returns 0, or -1 when the text is no JSON or a montage entry has no "-". A file that cannot be
// opened leaves the text empty and ends in the same parse failure. Absent numbers read as 0, which
// init() has to judge: a missing time_unit or units_per_window is refused there, while a missing
// delay_units means no delay.
int Ictanet::readModelParameterFile(const QString& path)
{
    QFile file(path);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        text = QString::fromUtf8(file.readAll()).toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (doc.isNull()) {
        qCritical().noquote() << "Ictanet::readModelParameterFile: QJsonDocument parsing failed ";
        return -1;
    }
    const QJsonObject o = doc.object();
    // A second init reads the file again: its groups replace those of the first.
    inputMontage.clear();
    detectionMontage.clear();
    delayUnits = o.value(QLatin1String("delay_units")).toInt();
    // Kept as window length less one because that is the number of units two successive sessions
    // share: a window of 10 units gives 9.
    windowUnitsMinusOne = o.value(QLatin1String("units_per_window")).toInt() - 1;
    modelType = o.value(QLatin1String("model_type")).toString();
    timeUnit = o.value(QLatin1String("time_unit")).toDouble();
    // The flag is the string "true" in lower case. A JSON boolean true reads as an empty string
    // here and so counts as false.
    fullModel = o.value(QLatin1String("full_model")).toString() == QLatin1String("true");
    bool badString = false;
    const Montage in = readMontage(o.value(QLatin1String("input_montage")), badString);
    const Montage det = readMontage(o.value(QLatin1String("detection_montage")), badString);
    inputMontage.insert(inputMontage.end(), in.begin(), in.end());
    detectionMontage.insert(detectionMontage.end(), det.begin(), det.end());
    if (badString) {
        qCritical().noquote() << "Ictanet::readModelParameterFile: a montage entry holds no \"-\" in " + path;
        return -1;
    }
    return 0;
}

// The steps build on each other: the parameter file supplies timeUnit, which gives cyclesPerUnit;
// the montage gives the group count; together they size the session tensor; and the trial run at
// the end needs both tensors and graph. A step that fails returns -1 at once, and what was
// allocated until then stays with the object for its destructor or a later init().
int Ictanet::init()
{
    const QString head = "Module " + name;
    qDebug().noquote() << head + ": init() start";
    const QString resources = resolveApplicationPath(QStringLiteral("/Resources/"));

    // 1. Model parameters.
    const QString parameterPath = resources + "/" + pModelParameterFile.value;
    if (readModelParameterFile(parameterPath) != 0) {
        qCritical().noquote() << head + ": readModelParameterFile() - Failed to read model parameter file " + parameterPath + ".";
        return -1;
    }
    // Written as a negated comparison so that NaN is refused as well. The check has to precede the
    // divisions by timeUnit below.
    if (!(timeUnit > 0.0)) {
        qCritical().noquote() << head + ": model parameter \"time_unit\" must be above 0 (" + QString::number(timeUnit) + ").";
        return -1;
    }

    // 2. Session, gap, threshold, channel policy.
    unitsPerSession = pUnitsPerTFSession.value;
    // The gap is counted in whole units from here on: 40 seconds with a time unit of 1 second give
    // 40 units, and with 1.5 seconds 26.67 rounds to 27.
    gapUnits = roundHalfUp(static_cast<double>(pMinSecondsPerGap.value) / timeUnit);
    if (gapUnits < 0) {
        qCritical().noquote() << head + ": parameter \"MinSecondsPerGap\" must not be negative ("
                + QString::number(pMinSecondsPerGap.value) + ").";
        return -1;
    }
    threshold = pThreshold.value;
    // Upper and lower case do not matter, and text other than "true" leaves the policy off.
    allowMissingChannels = pAllowNonAvailableChannels.value.toLower() == QLatin1String("true");

    // 3. Cycles per unit.
    cycleSeconds = static_cast<double>(secondsPerCycle.numerator()) / static_cast<double>(secondsPerCycle.denominator());
    // Number of cycles in one unit before rounding. With a unit of 1 second, a cycle of 0.5 s
    // gives 2, and a cycle of 0.33 s gives 3.03.
    const float f = static_cast<float>(timeUnit / cycleSeconds);
    cyclesPerUnit = roundHalfUp(f);
    // The rounded count may differ from the true ratio by 2 percent. A cycle of 0.33 s passes (3
    // against 3.03, 1 percent), 0.3 s fails (3 against 3.33, 10 percent). A cycle of three units
    // rounds to 0, a deviation of 100 percent, so cyclesPerUnit is at least 1 after this test.
    if (!(std::fabs(static_cast<float>(cyclesPerUnit) - f) / f <= 0.02f)) {
        qCritical().noquote() << head + ": cycle time must be close to an integer fraction of 1 second. Cycle time = "
                + QString::number(cycleSeconds);
        return -1;
    }

    // 4. Input.
    TimeSeriesInfo<2> tsi = Input.getSrcTSInfo();
    if (tsi.timeDim != 0) {
        qCritical().noquote() << head + ": Invalid time dimension (=" + QString::number(tsi.timeDim) + ") for connector \"Input\"";
        return -1;
    }
    samplesPerCycle = tsi.samplesPerCycle;
    if (samplesPerCycle < 1) {
        qCritical().noquote() << head + ": connector \"Input\" carries no samples per cycle.";
        return -1;
    }
    // The connector is asked for just the current cycle: with 128 samples per cycle the bounds are
    // -127 to 0. collectInputCycle() relies on this when it reads rows 0 to samplesPerCycle - 1.
    TimeSeriesInfo<2> own = tsi;
    own.lBound[0] = 1 - samplesPerCycle;
    own.uBound[0] = 0;
    if (Input.setTSInfo(own) != 0) {
        qCritical().noquote() << head + ": setTSInfo() call for connector \"Input\" returned error.";
        return -1;
    }
    if (Input.initialize() != 0) {
        qCritical().noquote() << head + ": initialize() call for connector \"Input\" returned error.";
        return -1;
    }

    // 5. Session geometry.
    windowsPerSession = unitsPerSession - windowUnitsMinusOne;
    if (windowsPerSession <= 0 || windowUnitsMinusOne < 0) {
        qCritical().noquote() << head + ": the session of " + QString::number(unitsPerSession)
                + " units holds no window of " + QString::number(windowUnitsMinusOne + 1) + " units.";
        return -1;
    }
    // delayUnits is the first write position in the session buffer, so a value at or above the
    // session length would write past its end.
    if (delayUnits < 0 || delayUnits >= unitsPerSession) {
        qCritical().noquote() << head + ": model parameter \"delay_units\" (" + QString::number(delayUnits)
                + ") must lie below the session's " + QString::number(unitsPerSession) + " units.";
        return -1;
    }
    // The first session starts filling behind delayUnits units that receive no input. With 512
    // units and a delay of 10, the first run comes after 502 units; later sessions start at
    // windowUnitsMinusOne instead.
    unitWritePos = delayUnits;
    cyclePos = 0;
    scanPos = 0;

    // 6. Side inputs.
    samplesPerUnit = cyclesPerUnit * samplesPerCycle;
    samplesPerUnitShape = {1, 1};
    secondsPerUnit = static_cast<float>(secondsPerCycle.numerator()) / static_cast<float>(secondsPerCycle.denominator())
        * static_cast<float>(cyclesPerUnit);
    secondsPerUnitShape = {1, 1};

    // 7, 8. Montage.
    if (assertReferentialInput(tsi) != 0) {
        qCritical().noquote() << "Ictanet::init - failed.";
        return -1;
    }
    if (prepareModelInputMontage(tsi) != 0)
        return -1;

    // 9. Session buffer.
    const int64_t perUnit = static_cast<int64_t>(cyclesPerUnit) * samplesPerCycle;
    // The layout is one batch, then samples, groups and channels, with the channel index running
    // fastest. collectInputCycle() writes in this order, and groups counts just the montage groups
    // that could be built.
    modelInputShape = {1, perUnit * unitsPerSession, groups, channelsPerGroup};
    // On a repeated init() the tensors of the earlier one are given back before their pointers are
    // overwritten. This also resets sessionValues, so it has to come before the next line.
    releaseInputTensors();
    sessionValues = static_cast<size_t>(perUnit * unitsPerSession * groups * channelsPerGroup);
    sessionTensor = TF_AllocateTensor(TF_FLOAT, modelInputShape.data(), static_cast<int>(modelInputShape.size()),
                                      sessionValues * sizeof(float)); // zeros
    samplesPerUnitTensor = tf_utils::MakeTensor(TF_INT32, samplesPerUnitShape.data(), 2, &samplesPerUnit, sizeof samplesPerUnit);
    secondsPerUnitTensor = tf_utils::MakeTensor(TF_FLOAT, secondsPerUnitShape.data(), 2, &secondsPerUnit, sizeof secondsPerUnit);
    sessionData = sessionTensor ? static_cast<float*>(TF_TensorData(sessionTensor)) : nullptr;
    if (!sessionData || !samplesPerUnitTensor || !secondsPerUnitTensor) {
        qCritical().noquote() << "Module " + name + ": Error: calculation not possible on device. Code = "
                + QString::number(TF_RESOURCE_EXHAUSTED);
        releaseInputTensors();
        return -1;
    }

    // 10 to 14.
    if (initTensorFlow() != 0 || initBinaryOutput() != 0 || initializeConOutputTS(tsi) != 0 || initializeConInputTS(tsi) != 0) {
        qCritical().noquote() << "Ictanet::init - failed.";
        return -1;
    }

    // The network must serve this input: one value per window of a session of U units of
    // C x S samples. A network made for another rate or session length is refused here rather
    // than at its first run, where its values would come short or at wrong times.
    if (checkModelOutputLength() != 0) {
        qCritical().noquote() << "Ictanet::init - failed.";
        return -1;
    }

    // 15. Reference time.
    const QString ref = pReferenceTime.value;
    // Two notations are accepted, told apart by the fifth character: "2026-03-14T08:00:00" and
    // "20260314T080000". Cutting to 19 or 15 characters drops trailing parts such as fractions of
    // a second. The size test guards at(4) on short text.
    if (ref.size() >= 5 && ref.at(4) == QLatin1Char('-'))
        referenceDateTime = QDateTime::fromString(ref.left(19), QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    else
        referenceDateTime = QDateTime::fromString(ref.left(15), QStringLiteral("yyyyMMddThhmmss"));
    qDebug().noquote() << head + ": init() end";
    return 0;
}

// Loads the graph, opens a session on it and looks up the operations by name. A session and graph
// from an earlier init() are closed first, and the pointers are cleared so that a failure here
// leaves no stale ones behind.
int Ictanet::initTensorFlow()
{
    const QString path = resolveApplicationPath(QStringLiteral("/Resources/")) + "/" + pModelFile.value;
    const QByteArray path8 = path.toUtf8();
    if (session)
        tf_utils::CloseAndDeleteSession(session);
    session = nullptr;
    if (graph)
        tf_utils::DeleteGraph(graph);
    graph = tf_utils::ImportGraphFromFile(path8.constData(), pModelByteSize.value);
    if (!graph) {
        qCritical().noquote() << "Module " + name + "Ictanet::initTensorFlow - Can't load graph. Failed to initialize tensor flow model " + path;
        return -1;
    }
    session = tf_utils::OpenSession(graph);
    if (!session) {
        qCritical().noquote() << "Module " + name + "Ictanet::initTensorFlow - Can't create session. Failed to initialize tensor flow model " + path;
        return -1;
    }
    inputOperations.clear();
    outputOperations.clear();
    // The order must match the tensor list in calculateTensorFlow(), since operations and tensors
    // are paired by position.
    for (const char* op : {"input1", "input_samples_unit1", "input_seconds_unit1"})
        inputOperations.push_back(TF_Output{TF_GraphOperationByName(graph, op), 0});
    outputOperations.push_back(TF_Output{TF_GraphOperationByName(graph, "Identity"), 0});
    // TF_GraphOperationByName gives null for an unknown name, so the lists above may hold null
    // entries until this loop has passed. A graph with other names is refused here, before the
    // trial run uses the lists.
    for (const char* op : {"input1", "input_samples_unit1", "input_seconds_unit1", "Identity"})
        if (!TF_GraphOperationByName(graph, op)) {
            qCritical().noquote() << "Module " + name + "Ictanet::initTensorFlow - the graph has no operation \"" + op + "\": " + path;
            return -1;
        }
    return 0;
}

int Ictanet::initBinaryOutput()
{
    s_ParamBlockType1 block;
    // The session length in seconds: 512 units of 2 cycles of 0.5 s give 512.
    block.maxSegmentDelay = static_cast<double>(unitsPerSession) * cyclesPerUnit * cycleSeconds;
    block.maxSegmentLength = 0.0;
    block.samplesPerCycle = 1;
    block.samplesPerSecond = 0.0;
    block.MaxOffsetBeginEnd = 0.0;
    QByteArray xml;
    param2xml(block, xml);
    return setUpBinConnector(Output, name, QStringLiteral("Output"), QString::fromLatin1(kParamBlockType1SubType), xml);
}

int Ictanet::initializeConOutputTS(TimeSeriesInfo<2> tsi)
{
    // The delay is summed in cycles as an exact fraction: the input's own delay converted from
    // samples, the units needed to fill the first session, and the gap. With 512 units, a delay of
    // 10, a gap of 40 and one cycle per unit, the last two add 502 + 40 = 542 cycles.
    const Rational::Rational<int> delay = tsi.effDelay / Rational::Rational<int>(samplesPerCycle)
        + Rational::Rational<int>(((unitsPerSession - delayUnits) + gapUnits) * cyclesPerUnit);
    const double delayValue = static_cast<double>(delay.numerator()) / static_cast<double>(delay.denominator());
    // Position 0 of the output lies this many whole cycles behind the current one. cyclic() moves
    // cycleNum on while this offset stays, and positionOf() adds the two.
    outputOrigin = s_Cyple{0, -std::floor(delayValue + 0.5), 1};
    TimeSeriesInfo<2> out;
    out.timeDim = 0;
    out.samplesPerCycle = 1;
    // The buffer holds one unit before position 0, then windowsPerSession + gapUnits units. The
    // extra unit lets the marker scan compare its first unit with the one before. With 503
    // windows, a gap of 40 and one cycle per unit, the bounds are -1 to 542, which makes 544 rows.
    out.lBound = {-cyclesPerUnit, 0};
    out.uBound = {(windowsPerSession + gapUnits) * cyclesPerUnit - 1, 0};
    out.effDelay = delay;
    s_ElectrodeChannel channel;
    channel.label = QStringLiteral("Prob_sz");
    channel.type = ELEC_EEG;
    out.electrodeSetup.channels = {channel};
    if (Output_TS.setTSInfo(out) != 0) {
        qCritical().noquote() << "Module " + name + ": setTSInfo() call for connector \"Output\" returned error.";
        return -1;
    }
    if (Output_TS.initialize() != 0) {
        qCritical().noquote() << "Module " + name + ": initialize() call for connector \"Output\" returned error.";
        return -1;
    }
    return 0;
}

int Ictanet::initializeConInputTS(TimeSeriesInfo<2>)
{
    // The connector carries one value per cycle on a single default channel, independent of the
    // input's layout.
    TimeSeriesInfo<2> out;
    out.timeDim = 0;
    out.samplesPerCycle = 1;
    out.lBound = {0, 0};
    out.uBound = {0, 0};
    out.electrodeSetup.channels = {s_ElectrodeChannel()};
    if (TFInput_TS.setTSInfo(out) != 0) {
        qCritical().noquote() << "Module " + name + ": setTSInfo() call for connector \"Output\" returned error.";
        return -1;
    }
    if (TFInput_TS.initialize() != 0) {
        qCritical().noquote() << "Module " + name + ": initialize() call for connector \"Output\" returned error.";
        return -1;
    }
    return 0;
}

namespace {

// One pair's value per sample: (xp ? xp : 0) - (xn ? xn : 0), or (xp ? -xp : 0) + (xn ? xn : 0)
// for an inverted reference, the same operations whichever columns exist.
struct PairSource
{
    // A null pointer stands for the common reference electrode, whose signal against itself is 0.
    const float* xp;
    const float* xn;
    bool inverted;

    // The terms with 0.0f look redundant but keep the sign of zero equal to what at() yields: for
    // p = 0 in the inverted case, -p alone is -0, while -p + 0.0f is +0.
    float value(int s) const
    {
        const float p = xp ? xp[s] : 0.0f;
        const float n = xn ? xn[s] : 0.0f;
        if (!xp && !xn)
            return 0.0f;
        if (!inverted)
            return xp && xn ? p - n : xp ? p - 0.0f : 0.0f - n;
        return xp && xn ? -p + n : xp ? -p + 0.0f : 0.0f + n;
    }

#if defined(__SSE2__)
    // The same value for samples s to s + 3 at once. The caller must keep s + 4 within the column;
    // the loads need no alignment.
    __m128 at(int s) const
    {
        const __m128 zero = _mm_setzero_ps();
        if (!xp && !xn)
            return zero;
        const __m128 p = xp ? _mm_loadu_ps(xp + s) : zero;
        const __m128 n = xn ? _mm_loadu_ps(xn + s) : zero;
        if (!inverted)
            return _mm_sub_ps(p, n);
        // -0.0f has just the sign bit set, so the exclusive or negates p. A missing column stays
        // at plain zero and is not negated.
        const __m128 sign = _mm_set1_ps(-0.0f);
        return _mm_add_ps(xp ? _mm_xor_ps(p, sign) : zero, n);
    }
#endif
};

// Turns column indices into pointers. The input is stored column after column, so channel p starts
// p * rows values in; -1, which getChannelIndices() uses for the reference, becomes null.
PairSource pairSource(const float* x, size_t rows, std::pair<int, int> pair, bool inverted)
{
    const auto [p, n] = pair;
    return PairSource{p >= 0 ? x + static_cast<size_t>(p) * rows : nullptr,
                      n >= 0 ? x + static_cast<size_t>(n) * rows : nullptr, inverted};
}

} // namespace

// Writes one cycle of pair differences behind the previous one and advances cyclePos and
// unitWritePos. Returns 1 when this cycle completes the session, otherwise 0. After a 1 the caller
// has to run the network and move the overlap to the front before the next call, because the write
// position is already set behind that overlap.
int Ictanet::collectInputCycle()
{
    const int km = groups * channelsPerGroup;
    // Offset in floats, computed in 64 bits. For unit 3, cycle 1, with 2 cycles per unit, 4
    // samples per cycle and 2 pairs: (3 * 2 + 1) * 4 * 2 = 56.
    size_t at = static_cast<size_t>((static_cast<int64_t>(unitWritePos) * cyclesPerUnit + cyclePos) * samplesPerCycle * km);
    const float* x = Input.getDataPtr();
    const size_t rows = Input.data.size1();
    const size_t pairs = channelIndexPairs.size();
    const int m = samplesPerCycle;
    // This local pointer hides the member session, the TensorFlow session, within this method.
    float* session = sessionData + at;
    int s = 0;
#if defined(__SSE2__)
    if (pairs == 2) {
        // Both pairs' values four samples at a time, interleaved as they are formed.
        const PairSource a = pairSource(x, rows, channelIndexPairs[0], invertedReference),
                         b = pairSource(x, rows, channelIndexPairs[1], invertedReference);
        for (; s + 4 <= m; s += 4) {
            const __m128 va = a.at(s), vb = b.at(s);
            // The low halves interleave to a0 b0 a1 b1 and the high halves to a2 b2 a3 b3, which
            // is the channel-fastest order of the tensor.
            _mm_storeu_ps(session + 2 * s, _mm_unpacklo_ps(va, vb));
            _mm_storeu_ps(session + 2 * s + 4, _mm_unpackhi_ps(va, vb));
        }
    }
#endif
    // Starts where the vector loop stopped. With two pairs and 10 samples that loop did 0 to 7 and
    // this one does 8 and 9; with other pair counts s is still 0 and the whole cycle is done here.
    for (size_t q = 0; q < pairs; ++q) {
        const PairSource source = pairSource(x, rows, channelIndexPairs[q], invertedReference);
        for (int t = s; t < m; ++t)
            session[static_cast<size_t>(t) * pairs + q] = source.value(t);
    }
    if (++cyclePos < cyclesPerUnit)
        return 0;
    cyclePos = 0;
    if (++unitWritePos < unitsPerSession)
        return 0;
    // The next session begins with the last windowUnitsMinusOne units of this one, so new data
    // goes behind them.
    unitWritePos = windowUnitsMinusOne;
    return 1;
}

// Returns 0 both for a cycle that only fills the buffer and for a completed run, and -1 on
// failure. The order after a run matters: results go to Output_TS first, since createMarkers()
// reads the probabilities back from there.
int Ictanet::calculate()
{
    VX_TRACE().noquote() << "Module " + name + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    if (collectInputCycle() == 0)
        return 0;
    if (calculateTensorFlow() != 0) {
        qCritical().noquote() << "Module " + name + "Ictanet::calculate - Function calculateTensorFlow() returned with error.";
        return -1;
    }
    if (modelResult.empty() || modelResult[0].empty()) {
        qCritical().noquote() << "Module " + name + ":calculate() - result data is empty.";
        modelResult.clear();
        return -1;
    }
    const std::vector<float> result = modelResult[0];
    modelResult.clear();
    // The overlap carries over, also when the result is refused below.
    const size_t perUnit = static_cast<size_t>(cyclesPerUnit) * samplesPerCycle * groups * channelsPerGroup;
    if (static_cast<size_t>(windowUnitsMinusOne) * perUnit > sessionValues) {
        qCritical().noquote() << "Module " + name + ":calculate() - inputDataArray error.";
        return -1;
    }
    // memmove, not memcpy, because the ranges overlap when the window is longer than half the
    // session: with 512 units and a window of 300, units 213 to 511 move to 0 to 298.
    std::memmove(sessionData, sessionData + static_cast<size_t>(windowsPerSession) * perUnit,
                 static_cast<size_t>(windowUnitsMinusOne) * perUnit * sizeof(float));
    if (static_cast<int>(result.size()) < windowsPerSession) {
        qCritical().noquote() << "Module " + name + ":calculate() - the model gave " + QString::number(result.size())
                + " values for " + QString::number(windowsPerSession) + " windows.";
        return -1;
    }
    // Each window's value is repeated over the cycles of its unit, behind the leading unit and the
    // gap units. With a gap of 40 and 2 cycles per unit, window 0 fills rows 82 and 83. The last
    // window ends on the last row of the buffer.
    for (int i = 0; i < windowsPerSession; ++i)
        for (int j = 0; j < cyclesPerUnit; ++j)
            Output_TS.data(static_cast<size_t>((gapUnits + 1 + i) * cyclesPerUnit + j), 0) = result[static_cast<size_t>(i)];

    if (createMarkers() != 0)
        return -1;
    // Remembered for the closing message in cleanUp(), before scanPos is moved back.
    lastScanPos = scanPos - 1;
    // A completed scan leaves scanPos at windowsPerSession, so this returns it to 0: the last unit
    // scanned is the one before the first of the next session.
    scanPos -= windowsPerSession;

    std::vector<VigilarSeg> finished;
    // A number of 0 or more marks a finished marker, negative ones are still in work. New markers
    // are appended only after the previous one is finished, so stopping at the first unfinished
    // entry holds back no finished one and keeps them in time order.
    while (!markerQueue.empty() && !markerQueue.front().Id.empty() && markerQueue.front().Id[0] >= 0.0) {
        const VigilarSeg& m = markerQueue.front();
        // Begin is counted in cycles; the product is cut to whole seconds for the trace text.
        const qint64 seconds = static_cast<qint64>((m.Begin.cycleNum + m.Begin.sampleOffset) * cycleSeconds);
        VX_TRACE().noquote() << "Module " + name + ":calculate() - Detecion: " + " - " + clockText(seconds) + " | "
                + referenceDateTime.addSecs(seconds).toString(Qt::ISODate);
        finished.push_back(m);
        markerQueue.pop_front();
    }
    if (!finished.empty())
        segments2bin(finished, Output.dataBlock);
    VX_TRACE().noquote() << "Module " + name + ": calculate() end";
    return 0;
}

// Runs the graph once on the session buffer and leaves a copy of the output values in modelResult.
// The input tensors belong to the object and are used again for the next run; the output tensor is
// made by the run and is deleted here on success and failure alike, which is why the values are
// copied out first.
int Ictanet::calculateTensorFlow()
{
    const std::vector<TF_Tensor*> inputs = {sessionTensor, samplesPerUnitTensor, secondsPerUnitTensor};
    std::vector<TF_Tensor*> outputs = {nullptr}; // the run makes the output tensor
    int rc = 0;
    if (std::find(inputs.begin(), inputs.end(), nullptr) != inputs.end()) {
        qCritical().noquote() << "Module " + name + ": Error: calculation not possible on device. Code = "
                + QString::number(TF_RESOURCE_EXHAUSTED);
        rc = -1;
    } else {
        const TF_Code code = tf_utils::RunGraph(session, inputOperations, inputs, outputOperations, outputs);
        if (code != TF_OK) {
            qCritical().noquote() << "Module " + name + ": Error: calculation not possible on device. Code = " + QString::number(code);
            rc = -1;
        } else {
            modelResult = tf_utils::TensorsToVectors<float>(outputs);
        }
    }
    tf_utils::DeleteTensorList(outputs);
    return rc;
}

// sessionData points into sessionTensor, so it has to be cleared along with it.
void Ictanet::releaseInputTensors()
{
    for (TF_Tensor** t : {&sessionTensor, &samplesPerUnitTensor, &secondsPerUnitTensor}) {
        TF_DeleteTensor(*t);
        *t = nullptr;
    }
    sessionData = nullptr;
    sessionValues = 0;
}

// Runs the network once during init() and demands exactly windowsPerSession values. With 512 units
// and a window of 10 that is 503; a graph that gives 502 or 504 is refused. modelResult is emptied
// again so that the trial values never reach the output.
int Ictanet::checkModelOutputLength()
{
    const QString session = QString::number(unitsPerSession) + " units of " + QString::number(samplesPerUnit)
        + " samples (" + QString::number(samplesPerCycle / cycleSeconds, 'g', 9) + " samples per second)";
    const int rc = calculateTensorFlow(); // on the empty session buffer
    const size_t values = rc == 0 && !modelResult.empty() ? modelResult[0].size() : 0;
    modelResult.clear();
    if (rc != 0) {
        qCritical().noquote() << "Module " + name + ": the network does not run on a session of " + session + ".";
        return -1;
    }
    if (values != static_cast<size_t>(windowsPerSession)) {
        qCritical().noquote() << "Module " + name + ": the network gives " + QString::number(values) + " values for the "
                + QString::number(windowsPerSession) + " windows of a session of " + session
                + "; it does not serve this sampling rate or session length.";
        return -1;
    }
    return 0;
}

int Ictanet::cyclic()
{
    VX_TRACE().noquote() << "Module " + name + ": cyclic() begins. (cycle=" + QString::number(cylceCounter) + ")";
    // Marker positions are counted from this origin, so it has to advance by one for each
    // processed cycle, also for those in which calculate() merely collects.
    ++outputOrigin.cycleNum;
    VX_TRACE().noquote() << "Module " + name + ": cyclic() ends.";
    return 0;
}

// Gives back session, graph and tensors and drops markers still waiting in the queue, including
// one that has not yet been closed. The pointers are set to null, so init() has to run again
// before further cycles.
int Ictanet::cleanUp()
{
    qDebug().noquote() << "Module " + name + ": cleanUp() start";
    if (session)
        tf_utils::CloseAndDeleteSession(session);
    session = nullptr;
    if (graph)
        tf_utils::DeleteGraph(graph);
    graph = nullptr;
    // Scan position of the last session expressed in cycles, by the same sum as in positionOf().
    // It is turned into seconds next, and into units by dividing by cyclesPerUnit, which is
    // guarded for the case that it is still 0.
    const double t = static_cast<double>(lastScanPos + 1) * cyclesPerUnit + outputOrigin.sampleOffset + outputOrigin.cycleNum;
    const qint64 seconds = static_cast<qint64>(t * cycleSeconds);
    qDebug().noquote() << "Module " + name + ":calculate() - Last output: unit "
            + QString::number(cyclesPerUnit > 0 ? t / cyclesPerUnit : 0.0) + "| time rel " + clockText(seconds) + " | time abs "
            + referenceDateTime.addSecs(seconds).toString(Qt::ISODate) + ")";
    releaseInputTensors();
    modelInputShape.clear();
    inputOperations.clear();
    outputOperations.clear();
    markerQueue.clear();
    qDebug().noquote() << "Module " + name + ": cleanUp() end";
    return 0;
}

// --- Input montage ---------------------------------------------------------------------------

int Ictanet::assertReferentialInput(TimeSeriesInfo<2> tsi)
{
    // Two kinds of input pass: EEG channels that share one reference, or EEG channels that share
    // one label and differ in the reference, which is the same recording with opposite sign. The
    // second kind sets invertedReference. Channels of other types are not compared, but the first
    // entry serves as the yardstick whatever its type.
    invertedReference = false;
    const auto& entries = tsi.electrodeSetup.channels;
    if (entries.empty())
        return 0; // prepareModelInputMontage refuses an input without entries
    bool commonReference = true;
    for (const s_ElectrodeChannel& e : entries)
        if (e.type == ELEC_EEG && e.reference != entries[0].reference) {
            commonReference = false;
            break;
        }
    if (commonReference)
        return 0;
    invertedReference = true;
    for (const s_ElectrodeChannel& e : entries)
        if (e.type == ELEC_EEG && e.label != entries[0].label) {
            qCritical().noquote() << "Module " + name + "Ictanet::getChannelIndices - Input must be referntial!";
            return -1;
        }
    return 0;
}

int Ictanet::prepareModelInputMontage(TimeSeriesInfo<2> tsi)
{
    // A full model takes the input montage, otherwise the detection montage applies.
    montage = fullModel ? inputMontage : detectionMontage;
    if (montage.empty() || montage[0].empty()) {
        qCritical().noquote() << "Module " + name + ": Ictanet::init - the model montage is empty.";
        return -1;
    }
    if (tsi.electrodeSetup.channels.empty()) {
        qCritical().noquote() << "Module " + name + ": Ictanet::init - the input has no electrode entries.";
        return -1;
    }
    // The first group sets the width for all groups. A shorter group is refused, and of a longer
    // one just the first channelsPerGroup entries are used.
    channelsPerGroup = static_cast<int32_t>(montage[0].size());
    groups = 0;
    std::vector<LabelPair> sources;
    // Puts the individual electrode first and the common one second in both cases, so
    // getChannelIndices() needs no knowledge of the inversion. The position in this list is also
    // the column of the input data, so no entry may be left out here.
    for (const s_ElectrodeChannel& e : tsi.electrodeSetup.channels)
        sources.push_back(invertedReference ? LabelPair(e.reference, e.label) : LabelPair(e.label, e.reference));
    channelIndexPairs.clear();
    for (const auto& group : montage) {
        if (static_cast<int32_t>(group.size()) < channelsPerGroup) {
            qCritical().noquote() << "Module " + name + ": Ictanet::init - a montage group holds fewer channels than the first ("
                    + QString::number(group.size()) + " < " + QString::number(channelsPerGroup) + ").";
            return -1;
        }
        // Pairs are gathered per group and added only when the whole group was found.
        // channelIndexPairs therefore holds exactly groups * channelsPerGroup entries, the number
        // collectInputCycle() takes as its stride.
        std::vector<std::pair<int, int>> found;
        bool dropped = false;
        for (int32_t q = 0; q < channelsPerGroup; ++q) {
            std::pair<int, int> pair;
            const int rc = getChannelIndices(pair, group[static_cast<size_t>(q)], sources);
            if (rc == -1)
                return -1;
            // A missing electrode costs the whole group, not just one pair, and only if missing
            // channels are allowed. A result of -1 ends the preparation regardless of that policy.
            if (rc == 1) {
                if (!allowMissingChannels) {
                    qCritical().noquote() << "Ictanet::init - input channel could not be built, non-available channels are not allowed.";
                    return -1;
                }
                dropped = true;
                break;
            }
            found.push_back(pair);
        }
        if (dropped)
            continue;
        channelIndexPairs.insert(channelIndexPairs.end(), found.begin(), found.end());
        ++groups;
    }
    if (groups == 0) {
        qCritical().noquote() << "Module " + name + ": Ictanet::init - no channel group of the model montage can be built.";
        return -1;
    }
    return 0;
}

// Finds the columns whose difference gives the target pair. Returns 0 when found, 1 when an
// electrode is missing, and -1 when the two columns have different references. With sources F7-Ref
// and P3-Ref, the target F7-P3 gives (0, 1), F7-Ref gives (0, -1) and Ref-P3 gives (-1, 1). An
// index of -1 means the reference itself, which contributes 0.
int Ictanet::getChannelIndices(std::pair<int, int>& out, const LabelPair& target, std::vector<LabelPair> sources)
{
    const QString p = normalizeElectrodeLabel(target.first);
    const QString q = normalizeElectrodeLabel(target.second);
    const QString common = sources.empty() ? QString() : sources[0].second;
    // The reference has no column of its own, so it is added as one more source behind the real
    // ones. This lets the searches below find it like an electrode; its index is turned into -1 on
    // return. The list is a copy, so the caller's stays as it was.
    sources.emplace_back(common, common);
    const int extra = static_cast<int>(sources.size()) - 1;
    int i = -1;
    for (int k = 0; k < static_cast<int>(sources.size()); ++k)
        if (sources[static_cast<size_t>(k)].first.compare(p, Qt::CaseInsensitive) == 0) {
            i = k;
            break;
        }
    if (i < 0) {
        qCritical().noquote() << "Module " + name + "Ictanet::getChannelIndices - positive target electrode not found in positive source electrodes: " + p;
        out = {-1, -1};
        return 1;
    }
    out.first = i == extra ? -1 : i;
    // The source is already measured against the wanted negative electrode, so its column alone is
    // the result.
    if (q.compare(sources[static_cast<size_t>(i)].second, Qt::CaseInsensitive) == 0) {
        out.second = -1;
        return 0;
    }
    int j = -1;
    for (int k = 0; k < static_cast<int>(sources.size()); ++k)
        if (sources[static_cast<size_t>(k)].first.compare(q, Qt::CaseInsensitive) == 0) {
            j = k;
            break;
        }
    if (j < 0) {
        qCritical().noquote() << "Module " + name
                + "Ictanet::calgetChannelIndicesculate - negative target electrode not equal to negative source electrode nor found in positive source electrodes: " + q;
        out = {-1, -1};
        return 1;
    }
    // The reference cancels only when both columns share it: (F7 - Ref) - (P3 - Ref) = F7 - P3.
    // With an inverted input the columns hold Ref - F7 and Ref - P3, and PairSource forms -p + n
    // to reach the same difference.
    if (sources[static_cast<size_t>(i)].second.compare(sources[static_cast<size_t>(j)].second, Qt::CaseInsensitive) != 0) {
        qCritical().noquote() << "Module " + name + "Ictanet::calgetChannelIndicesculate - input EEG must be in referential montage.";
        return -1;
    }
    out.second = j == extra ? -1 : j;
    return 0;
}

// Maps certain electrode names to the ones used for the search, such as T3 to T7, ignoring case.
// Other labels come back unchanged. getChannelIndices() applies it to the target's names, while
// source labels are compared as they come.
QString Ictanet::normalizeElectrodeLabel(const QString& label)
{
    static const char* const table[][2] = {{"T3", "T7"},
                                           {"T4", "T8"},
                                           {"T5", "P7"},
                                           {"T6", "P8"},
                                           {"KX_P", "__TesselHalden__KX_P"},
                                           {"KX_C", "__TesselHalden__KX_C"},
                                           {"KX_D", "__TesselHalden__KX_D"}};
    QString out = label;
    for (const auto& row : table)
        if (out.compare(QLatin1String(row[0]), Qt::CaseInsensitive) == 0)
            out = QLatin1String(row[1]);
    return out;
}

// --- Markers ---------------------------------------------------------------------------------

s_Cyple Ictanet::positionOf(int j) const
{
    // j counts units from the start of the Output_TS buffer, as in probabilityAt(), and the result
    // is in cycles: with 2 cycles per unit, j = 5 lies 10 cycles after the origin.
    return s_Cyple{outputOrigin.cycleNum, outputOrigin.sampleOffset + static_cast<double>(j) * cyclesPerUnit,
                   outputOrigin.samplesPerCycle};
}

float Ictanet::probabilityAt(int j) const
{
    // The first row of the unit stands for the whole unit, since calculate() writes the same value
    // to each of its cycles.
    return Output_TS.data(static_cast<size_t>(j) * static_cast<size_t>(cyclesPerUnit), 0);
}

// Moves the scan on until the probability drops from above the threshold to it or below. The last
// marker then gets state -2 and an end; if the session runs out first, it keeps state -1 and the
// search resumes in the next session. The queue must not be empty.
void Ictanet::fallSearch()
{
    while (scanPos < windowsPerSession) {
        ++scanPos;
        if (probabilityAt(scanPos - 1) > threshold && threshold >= probabilityAt(scanPos)) {
            markerQueue.back().Id = {-2.0};
            // scanPos has already been advanced, so a drop between units 4 and 5 puts End at unit
            // 6.
            markerQueue.back().End = positionOf(scanPos + 1);
            return;
        }
    }
}

// Scans the units up to windowsPerSession, which lies gapUnits before the newest value. The last
// marker's Id holds its state: -1 while the probability is above the threshold, -2 after it fell
// but while a new rise may still extend it, and a running number once it is finished. Returns -1
// if the states contradict each other.
int Ictanet::createMarkers()
{
    const QString failure = "Module " + name + ":calculate() - failure in seizure marker creation logic.";
    // A seizure still running at the end of the last session has to find its end before new rises
    // are looked for. If it does not end in this session either, scanPos reaches windowsPerSession
    // and the loop below is skipped.
    if (!markerQueue.empty() && markerQueue.back().Id == std::vector<double>{-1.0}) {
        qDebug().noquote() << "Found non-closed marker from previous segment: Id " + QString::number(markerQueue.back().Id[0]);
        fallSearch();
        if (markerQueue.back().Id == std::vector<double>{-2.0})
            qDebug().noquote() << "non-closed exists, neg dev found => ID -2";
    }
    const double minimumGap = static_cast<double>(cyclesPerUnit) * gapUnits;
    while (scanPos < windowsPerSession) {
        // Taken before scanPos is advanced, so this is the position of the unit examined in this
        // pass.
        const s_Cyple pos = positionOf(scanPos + 1);
        if (!markerQueue.empty()) {
            VigilarSeg& back = markerQueue.back();
            const double state = back.Id.empty() ? 0.0 : back.Id[0];
            // A fallen marker becomes final once the scan is the minimum gap past its end: with a
            // gap of 40 units and an end at unit 6, that happens at unit 46. The test comes before
            // the search for a rise, so a rise at unit 46 starts a new marker, while one at unit
            // 45 extends the old one.
            if (state == -2.0 && sampleDistance(pos, back.End) >= minimumGap)
                back.Id = {static_cast<double>(nextMarkerNumber++)};
            else if (state == -1.0) {
                qCritical().noquote() << failure;
                return -1;
            }
        }
        ++scanPos;
        // Equal to the threshold counts as below, here and in fallSearch(): with 0.5, the step
        // from 0.5 to 0.51 is a rise and the one from 0.51 to 0.5 is a fall.
        if (probabilityAt(scanPos - 1) <= threshold && threshold < probabilityAt(scanPos)) {
            const double state = markerQueue.empty() || markerQueue.back().Id.empty() ? 0.0 : markerQueue.back().Id[0];
            if (!markerQueue.empty() && state == -2.0) {
                // The pause was shorter than the minimum gap, so both stretches become one marker.
                // Begin stays, and End falls back to Begin until fallSearch() finds the new end.
                markerQueue.back().Id = {-1.0};
                markerQueue.back().End = markerQueue.back().Begin;
            } else if (!markerQueue.empty() && state == -1.0) {
                qCritical().noquote() << failure;
                return -1;
            } else {
                VigilarSeg marker;
                marker.Id = {-1.0};
                marker.Begin = pos;
                marker.End = pos;
                markerQueue.push_back(marker);
            }
            // Either closes the marker just opened or uses up the session. That is why the loop
            // above treats state -1 as an error.
            fallSearch();
        }
    }
    return 0;
}
