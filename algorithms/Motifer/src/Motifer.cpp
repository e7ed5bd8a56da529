/*
 * Runs the pattern search as a processing module. The constructor registers parameters and
 * connectors from two tables, init() checks the parameter values and sizes the EEG histories, and
 * calculate() queues the received segments each cycle. Once a scan block's worth of samples has
 * gone by, it hands the segments that became ready to the builder, together with views of three
 * EEG histories, and writes the patterns found. cyclic() moves the reference positions on by one
 * cycle; the sample indices depend on those positions and the histories moving together. cleanUp()
 * empties the state that init() and the cycles filled.
 */
#include <motifer/Motifer.h>

#include <flowbase/Trace.h>

#include <quilloncommon/ModuleSetup.h>
#include <quilloncommon/QuillonCommon.h>
#include <quilloncommon/helper.h>

#include <QDebug>

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Chooses the check init() runs on a scalar: none, a lower limit of 0, or the min and max of the
// table row. The two limits are read for Bounded rows and ignored for the others.
enum RangeKind { NoRange, AtLeastZero, Bounded };

// One row describes one scalar parameter. The member pointer lets the same table drive
// registration, the copy into m_params, the range check and the reset in cleanUp(), so a new
// scalar needs one new row and its field.
struct ScalarDef
{
    const char* name;
    const char* defaultText;
    double s_MotiferParams::*field;
    RangeKind range;
    double min;
    double max;
};

// The list counterpart of the scalar rows. It has no range, because init() checks list lengths and
// list contents separately.
struct ListDef
{
    const char* name;
    const char* defaultText;
    std::vector<double> s_MotiferParams::*field;
};

using P = s_MotiferParams;

// Scalars in table order (the lists MINELEMENTS and FREQBORDERS stand between MINAMP and
// SHARPTH, the CF_ lists after them).
const ScalarDef kScalars[] = {
    {"MAXGROUPLENGTH", "30", &P::MAXGROUPLENGTH, AtLeastZero, 0, 0},
    {"IDI_MAX_RA", "0.9", &P::IDI_MAX_RA, AtLeastZero, 0, 0},
    {"MINDUR", "0.04", &P::MINDUR, AtLeastZero, 0, 0},
    {"MINGROUPLENGTH", "1", &P::MINGROUPLENGTH, AtLeastZero, 0, 0},
    {"MINAMP", "0", &P::MINAMP, AtLeastZero, 0, 0},
    {"SHARPTH", "0.15", &P::SHARPTH, Bounded, 0, 1},
    {"SWCOUNT", "1", &P::SWCOUNT, AtLeastZero, 0, 0},
    {"DURGAP_MULTDUR", "0.3", &P::DURGAP_MULTDUR, AtLeastZero, 0, 0},
    {"DURGAP_ADDDUR", "0.0", &P::DURGAP_ADDDUR, NoRange, 0, 0},
    {"DURGAP_MULTAMP", "0.0067", &P::DURGAP_MULTAMP, AtLeastZero, 0, 0},
    {"DURGAP_ADDAMP", "-0.2", &P::DURGAP_ADDAMP, NoRange, 0, 0},
    {"DURGAP_MAXFACT", "2.0", &P::DURGAP_MAXFACT, AtLeastZero, 0, 0},
    {"PRESEL_DURLIMIT", "1", &P::PRESEL_DURLIMIT, AtLeastZero, 0, 0},
    {"PRESEL_AMPLIMIT", "2", &P::PRESEL_AMPLIMIT, AtLeastZero, 0, 0},
    {"FREQCLUST_MULTAMP", "0.7", &P::FREQCLUST_MULTAMP, AtLeastZero, 0, 0},
    {"FREQCLUST_ADDAMP", "10", &P::FREQCLUST_ADDAMP, NoRange, 0, 0},
    {"FREQCLUST_MULTDUR", "300", &P::FREQCLUST_MULTDUR, AtLeastZero, 0, 0},
    {"FREQCLUST_ADDDUR", "0.0", &P::FREQCLUST_ADDDUR, NoRange, 0, 0},
    {"FREQCLUST_ABSMIN", "20", &P::FREQCLUST_ABSMIN, Bounded, 0, 100},
    {"SCAN_TOLERANCE", "0.1", &P::SCAN_TOLERANCE, Bounded, 0, 1},
    {"MAXPERPERSCAN", "16", &P::MAXPERPERSCAN, AtLeastZero, 0, 0},
    {"INTERSECT_IDC", "70", &P::INTERSECT_IDC, Bounded, 0, 100},
    {"INTERSECT_IDCL", "100", &P::INTERSECT_IDCL, Bounded, 0, 100},
    {"INTERSECT_IDAL", "50", &P::INTERSECT_IDAL, Bounded, 0, 100},
    {"PERCSHARPFORPLUSS", "50", &P::PERCSHARPFORPLUSS, Bounded, 0, 100},
    {"PERCSPIKEFORPLUSS", "30", &P::PERCSPIKEFORPLUSS, Bounded, 0, 100},
    {"PERCCHANNFORDIST", "60", &P::PERCCHANNFORDIST, Bounded, 0, 100},
    {"MINOKULARAMP", "60", &P::MINOKULARAMP, AtLeastZero, 0, 0},
    {"MINOKULARDUR", "0.4", &P::MINOKULARDUR, AtLeastZero, 0, 0},
    {"SCANBLOCKTIME", "4", &P::SCANBLOCKTIME, AtLeastZero, 0, 0},
    {"MAXPHASE_NONBURST", "5", &P::MAXPHASE_NONBURST, AtLeastZero, 0, 0},
    {"PHASEDISFACTOR", "3", &P::PHASEDISFACTOR, AtLeastZero, 0, 0},
    {"IDI_MIN", "0.3", &P::IDI_MIN, AtLeastZero, 0, 0},
    {"IDI_MAX_PD", "5.0", &P::IDI_MAX_PD, AtLeastZero, 0, 0},
    {"IDI_MAX_AMP", "80", &P::IDI_MAX_AMP, AtLeastZero, 0, 0},
    {"PEAK_DOMINANCE", "40", &P::PEAK_DOMINANCE, Bounded, 0, 100},
    {"PEAK_DOMINANCE_DIS", "40", &P::PEAK_DOMINANCE_DIS, Bounded, 0, 100},
    {"MINBURSTDUR", "0.5", &P::MINBURSTDUR, AtLeastZero, 0, 0},
    {"PDTOSWFREQLIMIT", "1.25", &P::PDTOSWFREQLIMIT, AtLeastZero, 0, 0},
    {"SWCOUNTPD", "3", &P::SWCOUNTPD, AtLeastZero, 0, 0},
    {"SCANRHYTHMIC", "1", &P::SCANRHYTHMIC, Bounded, 0, 1},
    {"SCANPERIODIC", "1", &P::SCANPERIODIC, Bounded, 0, 1},
};
// Must follow the table: a scalar inserted before SHARPTH changes this count, or the registration
// order shifts.
constexpr int kScalarsBeforeLists = 5; // MAXGROUPLENGTH .. MINAMP

const ListDef kLists[] = {
    {"MINELEMENTS", "6,8,8,10,-1", &P::MINELEMENTS},
    {"FREQBORDERS", "0,2,3.5,7.8,13.5,-1", &P::FREQBORDERS},
    {"CF_Delta", "0.6,0.65,1.5,40,70,2,-0.025,2.7,0.7,0.45,0.75,-0.005,0.35,50,0.55", &P::CF_Delta},
    {"CF_DeltaToPD", "40,80,0.5,2.5", &P::CF_DeltaToPD},
    {"CF_Theta", "0.7,-0.005,0.7,-0.0032,0.90", &P::CF_Theta},
    {"CF_Alpha", "0.7,-0.005,0.7,-0.0032,0.90", &P::CF_Alpha},
    {"CF_PD", "-0.005,0.4,0.15,0.99,0.5,0.35,70,0,0.0", &P::CF_PD},
};
// Runs parallel to kLists. The two zeros belong to MINELEMENTS and FREQBORDERS, whose length is
// free above a minimum and is checked on its own in init().
constexpr std::size_t kListSizes[] = {0, 0, 15, 4, 5, 5, 9};

// Works on a copy, so the position passed in stays where it was.
s_Cyple moved(s_Cyple c, double samples)
{
    c.sampleOffset += samples;
    return c;
}

} // namespace

Motifer::Motifer(QString moduleName, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                 std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(moduleName, std::move(dynamicInputs), std::move(dynamicOutputs)),
      m_input(QStringLiteral("Input"), true),
      m_eeg(QStringLiteral("EEG"), true, true),
      m_eegHP(QStringLiteral("EEGHP"), true, true),
      m_eegCAVG(QStringLiteral("EEGCAVG"), true, true),
      m_output(QStringLiteral("Output"), true)
{
    // The parameters are created in table order, since init() pairs m_scalars[i] with kScalars[i]
    // and m_lists[i] with kLists[i] by index. Holding them through unique_ptr keeps their
    // addresses fixed while the vectors grow, which matters because raw pointers are registered
    // below.
    for (const ScalarDef& d : kScalars)
        m_scalars.push_back(std::make_unique<Parameter<double>>(QString::fromLatin1(d.name)));
    for (const ListDef& d : kLists)
        m_lists.push_back(std::make_unique<Parameter<std::vector<double>>>(QString::fromLatin1(d.name)));

    // Registration order: scalars 1-5, MINELEMENTS, FREQBORDERS, the other scalars, the CF_ lists.
    const int scalarCount = static_cast<int>(m_scalars.size());
    for (int i = 0; i < kScalarsBeforeLists; ++i)
        registerParameter(m_scalars[static_cast<std::size_t>(i)].get(), QString::fromLatin1(kScalars[i].defaultText), parameters);
    for (int i = 0; i < 2; ++i)
        registerParameter(m_lists[static_cast<std::size_t>(i)].get(), QString::fromLatin1(kLists[i].defaultText), parameters);
    for (int i = kScalarsBeforeLists; i < scalarCount; ++i)
        registerParameter(m_scalars[static_cast<std::size_t>(i)].get(), QString::fromLatin1(kScalars[i].defaultText), parameters);
    for (std::size_t i = 2; i < m_lists.size(); ++i)
        registerParameter(m_lists[i].get(), QString::fromLatin1(kLists[i].defaultText), parameters);

    registerInput(&m_input);
    registerInput(&m_eeg);
    registerInput(&m_eegHP);
    registerInput(&m_eegCAVG);
    registerOutput(&m_output);
}

Motifer::~Motifer() = default;

// Returns 0 on success and -1 at the first failed step. The parameter checks come before any
// connector is touched, and initConnectors() relies on the values they let through.
int Motifer::init()
{
    qDebug().noquote() << prefix() + ": init() start";

    // 2. Working copies.
    for (std::size_t i = 0; i < m_scalars.size(); ++i)
        m_params.*(kScalars[i].field) = m_scalars[i]->value;
    // The later steps work on these copies, so the replacement of the last MINELEMENTS value below
    // does not alter the registered parameter.
    for (std::size_t i = 0; i < m_lists.size(); ++i)
        m_params.*(kLists[i].field) = m_lists[i]->value;

    // 3. Sizes of the coefficient lists.
    for (std::size_t i = 2; i < m_lists.size(); ++i) {
        if ((m_params.*(kLists[i].field)).size() != kListSizes[i]) {
            qCritical().noquote() << prefix() + ": Parameter \"" + kLists[i].name + "\" must contain "
                    + QString::number(kListSizes[i]) + " values!";
            return -1;
        }
    }

    // 4. Ranges, all reported before judging.
    bool rangesOk = true;
    for (const ScalarDef& d : kScalars) {
        const double v = m_params.*(d.field);
        int r = 0;
        // A row with NoRange leaves r at 0 and passes with whatever value it has, which is how the
        // additive terms such as DURGAP_ADDAMP can be negative.
        if (d.range == AtLeastZero)
            r = checkIfWithinRange(this, 0.0, v, QString::fromLatin1(d.name), false);
        else if (d.range == Bounded)
            r = checkIfWithinRange(this, d.min, d.max, v, QString::fromLatin1(d.name), false, false);
        if (r != 0)
            rangesOk = false;
    }
    if (!rangesOk)
        return -1;

    // 5. MINELEMENTS.
    std::vector<double>& minElements = m_params.MINELEMENTS;
    if (minElements.size() < 5) {
        qCritical().noquote() << prefix() + ": Parameter \"MINELEMENTS\" must contain minimum 5 values!";
        return -1;
    }
    for (std::size_t i = 0; i < minElements.size(); ++i) {
        const bool last = i + 1 == minElements.size();
        if (!last && minElements[i] < 0) {
            qCritical().noquote() << prefix() + ": Parameter \"MINELEMENTS\" must not contain negative values!";
            return -1;
        }
        if (last && minElements[i] != -1.0) {
            qCritical().noquote() << prefix() + ": Parameter \"MINELEMENTS\" must contain -1 as last value!";
            return -1;
        }
    }
    // The closing -1 becomes a member count no chain can reach. With the defaults, the fifth band
    // (above 13.5) thus asks for 2147483647 waves and yields no pattern.
    minElements.back() = 2147483647.0;

    // 6. FREQBORDERS.
    const std::vector<double>& borders = m_params.FREQBORDERS;
    // Six borders enclose five bands, matching the minimum of five MINELEMENTS. The closing -1
    // stays in this list, because frequencyBand() reads it as an open upper end.
    if (borders.size() < 6) {
        qCritical().noquote() << prefix() + "Parameter \"FREQBORDERS\" must contain minimum 6 values!";
        return -1;
    }
    for (std::size_t i = 0; i < borders.size(); ++i) {
        const bool last = i + 1 == borders.size();
        if (!last && borders[i] < 0) {
            qCritical().noquote() << prefix() + ": Parameter \"FREQBORDERS\" must not contain negative values!";
            return -1;
        }
        if (last && borders[i] != -1.0) {
            qCritical().noquote() << prefix() + ": Parameter \"FREQBORDERS\" must contain -1 as last value!";
            return -1;
        }
    }

    // 8. Input connector and parameter block.
    QString subType;
    QByteArray block;
    m_input.getSrcParameter(subType, block);
    // The order counts: the subtype is checked first, then the connector is set up, and only then
    // is the block decoded into m_paramBlock. The chain stops at the first call that fails.
    if (checkParamBlockSubType(prefix() + ": ", QStringLiteral("Input"), subType) != 0
        || setUpBinConnector(m_input, name, QStringLiteral("Input"), subType, block) != 0
        || readParamBlock(name, block, m_paramBlock) != 0)
        return -1;
    return initConnectors(m_paramBlock, subType);
}

int Motifer::initConnectors(const s_ParamBlockType1& pb, const QString& subType)
{
    // 9. Electrodes.
    m_frontalElectrodes.clear();
    m_otherElectrodes.clear();
    for (std::size_t i = 0; i < pb.electrodeLabels.size(); ++i) {
        const QString& label = pb.electrodeLabels[i];
        // The indices stored here start at 0. A label beginning with f or F, such as "Fz", goes to
        // the frontal list that eyeMovementRejects() uses; an empty label goes to the other list.
        if (!label.isEmpty() && label.at(0).toLower() == QLatin1Char('f'))
            m_frontalElectrodes.push_back(static_cast<int>(i));
        else
            m_otherElectrodes.push_back(static_cast<int>(i));
    }

    // 10. Timing.
    const int spc = pb.samplesPerCycle;
    const Rational::Rational<int>& secPerCycle = getSecondsPerCycle();
    const double seconds = static_cast<double>(secPerCycle.numerator()) / secPerCycle.denominator();
    // Written as a negation so that NaN is refused too. Both values are needed positive because
    // the sample rate is their quotient.
    if (spc <= 0 || !(seconds > 0)) {
        qCritical().noquote() << prefix() + ": invalid samples per cycle (" + QString::number(spc)
                + ") or seconds per cycle (" + QString::number(seconds) + ").";
        return -1;
    }
    // For example 100 samples per cycle of 1/2 second give 200 samples per second.
    m_sampleRate = spc / seconds;
    const double groupSamples = std::floor(m_params.MAXGROUPLENGTH * m_sampleRate);
    const double segmentSamples = std::floor(m_sampleRate * pb.maxSegmentLength);
    const double delaySamples = std::floor(m_sampleRate * pb.maxSegmentDelay);
    const double scanSamples = std::ceil(m_sampleRate * m_params.SCANBLOCKTIME);
    // The history must hold a scan step, the current cycle, the segment delay and the longest
    // group or segment. At 200 samples per second with 200 per cycle, no delay, 2-second segments
    // and the defaults, this is 800 + 200 + 0 + 6000 = 7000 samples.
    const double history = scanSamples + spc + delaySamples + std::max(groupSamples, segmentSamples);
    // Every sample count, and the history with them, must be a usable int.
    const auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e9; };
    // The parts are tested as well as the sum, since each is cast to int below and a value out of
    // range would make that cast undefined. isfinite also stops NaN and infinity.
    if (!usable(groupSamples) || !usable(segmentSamples) || !usable(delaySamples) || !usable(scanSamples)
        || !usable(history) || history < 1) {
        qCritical().noquote() << prefix() + ": invalid history length (" + QString::number(history)
                + " samples) from maxSegmentDelay " + QString::number(pb.maxSegmentDelay) + ", maxSegmentLength "
                + QString::number(pb.maxSegmentLength) + ", MAXGROUPLENGTH "
                + QString::number(m_params.MAXGROUPLENGTH) + " and SCANBLOCKTIME "
                + QString::number(m_params.SCANBLOCKTIME) + ".";
        return -1;
    }
    m_groupSamples = static_cast<int>(groupSamples);
    m_segmentSamples = static_cast<int>(segmentSamples);
    m_delaySamples = static_cast<int>(delaySamples);
    m_historyLength = static_cast<int>(history);
    const int w = m_historyLength;
    const auto uspc = static_cast<std::uint32_t>(spc);

    // 11. Positions.
    accessEnd = s_Cyple{0, -static_cast<double>(m_delaySamples), uspc};
    // The access range runs from a full history back up to the segment delay. Both ends have cycle
    // 0 here and are moved on in cyclic().
    accessBegin = s_Cyple{0, -static_cast<double>(w), uspc};

    // 12. Output block.
    s_ParamBlockType1 out = pb;
    // Everything in the history but the current cycle counts as delay: with w = 7000, 200 samples
    // per cycle and 200 per second this is 6800 / 200 = 34 seconds. The length limit becomes that
    // of a group, since the segments sent are whole patterns.
    out.maxSegmentDelay = (w - spc) / m_sampleRate;
    out.maxSegmentLength = m_params.MAXGROUPLENGTH;
    QByteArray outBlock;
    param2xml(out, outBlock);
    if (setUpBinConnector(m_output, name, QStringLiteral("Output"), subType, outBlock) != 0)
        return -1;

    // 13. EEG.
    TimeSeriesInfo<2> eegInfo = m_eeg.getSrcTSInfo();
    // The bounds set below are those of dimension 0, so time has to be that dimension; dimension 1
    // then gives the channel count.
    if (eegInfo.timeDim != 0) {
        qCritical().noquote() << prefix() + ": Invalid time dimension (=" + QString::number(eegInfo.timeDim)
                + ") for connector \"EEG\"";
        return -1;
    }
    // The bounds are inclusive: 1 - w to 0 makes w samples, the last of them the newest.
    eegInfo.lBound[0] = 1 - w;
    eegInfo.uBound[0] = 0;
    if (m_eeg.setTSInfo(eegInfo) != 0) {
        qCritical().noquote() << prefix() + ": setTSInfo() call for connector \"EEG\" returned error.";
        return -1;
    }
    // The three histories are read through getDataPtr() only.
    m_eeg.setSlidingWindow(true);
    if (m_eeg.initialize() != 0) {
        qCritical().noquote() << prefix() + ": initialize() call for connector \"EEG\" returned error.";
        return -1;
    }
    m_channelCount = eegInfo.extent(1);
    const Rational::Rational<int> delay = eegInfo.effDelay;
    const double d = static_cast<double>(delay.numerator()) / delay.denominator();

    // 14. EEGHP takes the EEG description.
    {
        const TimeSeriesInfo<2> hp = m_eegHP.getSrcTSInfo();
        if (hp.timeDim != 0) {
            qCritical().noquote() << prefix() + ": Invalid time dimension (=" + QString::number(hp.timeDim)
                    + ") for connector \"EEGHP\"";
            return -1;
        }
        // One reference position, m_accessEEG, converts wave positions into rows for all three
        // histories. With unequal delays the same index would point at different moments in them.
        // The delays are compared as rationals, so there is no rounding in the test.
        if (!(hp.effDelay == delay)) {
            qCritical().noquote() << prefix() + ": Effective delay of connectors EEG and EEGHP need to be the same: (="
                    + QString::number(d) + " to "
                    + QString::number(static_cast<double>(hp.effDelay.numerator()) / hp.effDelay.denominator())
                    + "). Use the same filter delay.";
            return -1;
        }
        if (m_eegHP.setTSInfo(eegInfo) != 0) {
            qCritical().noquote() << prefix() + ": setTSInfo() call for connector \"EEGHP\" returned error.";
            return -1;
        }
        m_eegHP.setSlidingWindow(true);
        if (m_eegHP.initialize() != 0) {
            qCritical().noquote() << prefix() + ": initialize() call for connector \"EEGHP\" returned error.";
            return -1;
        }
    }
    // 15. EEGCAVG keeps its own description.
    {
        TimeSeriesInfo<2> cavg = m_eegCAVG.getSrcTSInfo();
        if (cavg.timeDim != 0) {
            qCritical().noquote() << prefix() + ": Invalid time dimension (=" + QString::number(cavg.timeDim)
                    + ") for connector \"EEGCAVG\"";
            return -1;
        }
        if (!(cavg.effDelay == delay)) {
            qCritical().noquote() << prefix() + ": Effective delay of connectors EEG and EEGCAVG need to be the same: (="
                    + QString::number(d) + " to "
                    + QString::number(static_cast<double>(cavg.effDelay.numerator()) / cavg.effDelay.denominator())
                    + "). Use the same filter delay.";
            return -1;
        }
        // The time bounds are the same as for EEG, while the channels stay those of this
        // connector. calculate() limits the columns it shows to m_channelCount.
        cavg.lBound[0] = 1 - w;
        cavg.uBound[0] = 0;
        if (m_eegCAVG.setTSInfo(cavg) != 0) {
            qCritical().noquote() << prefix() + ": setTSInfo() call for connector \"EEGCAVG\" returned error.";
            return -1;
        }
        m_eegCAVG.setSlidingWindow(true);
        if (m_eegCAVG.initialize() != 0) {
            qCritical().noquote() << prefix() + ": initialize() call for connector \"EEGCAVG\" returned error.";
            return -1;
        }
    }

    // 16. Reference position of the histories.
    m_accessEEG = s_Cyple{0, -static_cast<double>(w) - std::ceil(d), uspc};
    // Counting from the reference position set just above makes index 1 fall on row 0 of a
    // history, which is why the builder subtracts 1 when it reads samples. The last scan is taken
    // to have ended at offset 0 of cycle 0.
    m_lastScanEnd = s_Cyple{0, 0.0, uspc};
    m_scanBlockSamples = std::floor(m_params.SCANBLOCKTIME * m_sampleRate);

    m_writer = prefix();
    // clear() has to come before configure(), as it resets the parameters and the rate that
    // configure() sets.
    m_builder.clear();
    m_builder.configure(m_params, m_sampleRate, m_channelCount, w - 1, m_frontalElectrodes, name);
    pendingSegments.clear();
    newSegments.clear();
    readySegments.clear();

    qDebug().noquote() << prefix() + "fs=" << m_sampleRate << ", SamplesPerCycle=" << spc << ", parameters:"
                       << "\n--- Param -> MINGROUPLENGTH=" << m_params.MINGROUPLENGTH
                       << "\n--- Param -> MAXGROUPLENGTH=" << m_params.MAXGROUPLENGTH
                       << "\n--- Param -> IDI_MAX_RA=" << m_params.IDI_MAX_RA
                       << "\n--- Param -> MINDUR=" << m_params.MINDUR << "\n--- Param -> MINAMP=" << m_params.MINAMP
                       << "\n--- Param -> MINELEMENTS=" << m_params.MINELEMENTS.front()
                       << "\n--- Param -> FREQBORDERS=" << m_params.FREQBORDERS.front()
                       << "\n--- Param -> SHARPTH=" << m_params.SHARPTH << "\n--- Param -> SWCOUNT=" << m_params.SWCOUNT;
    qDebug().noquote() << prefix() + ": init() end OK";
    return 0;
}

// Each call writes an output block, on a scan cycle or not, because patterns from earlier scans
// may still be waiting for room.
int Motifer::calculate()
{
    VX_TRACE().noquote() << prefix() + ": calculate() start (cycle=" << getCylceCounter() << ")";
    // The builder's output list keeps what did not fit into an earlier cycle's block; it goes
    // out first.
    // The block is decoded over spare records of the builder (their storage is reused); a
    // record's decoding writes every field.
    newSegments.clear();
    const QByteArray& block = m_input.dataBlock;
    if (block.size() >= 5) {
        int pos = 0;
        std::uint32_t count = 0;
        decodeUint32(block, pos, count);
        std::vector<VigilarSeg>& spare = m_builder.spareSegments;
        // The loop stops at the announced count or when the spares run out. A count above the
        // block limit takes none, so a damaged header does not empty the spare list.
        while (count <= kMaxSegmentsPerBlock && newSegments.size() < count && !spare.empty()) {
            newSegments.push_back(std::move(spare.back()));
            spare.pop_back();
        }
    }
    bin2segments(block, newSegments, true);
    pendingSegments.insert(pendingSegments.end(), std::make_move_iterator(newSegments.begin()),
                           std::make_move_iterator(newSegments.end()));
    newSegments.clear();

    m_nextScanEnd = moved(m_lastScanEnd, m_scanBlockSamples);
    // Until accessEnd has moved a whole scan block past the last scan, segments are only queued.
    // With 800 samples per block, 200 per cycle and a delay of 100, accessEnd is 200 * c - 100, so
    // the first scan comes at c = 5, where it is 900.
    if (sampleDistance(accessEnd, m_nextScanEnd) < 0) {
        writeSegmentBlock(m_builder.outputSegments, m_output.dataBlock, m_writer);
        return 0;
    }
    // Has to be read before m_lastScanEnd is overwritten. It can exceed the scan block, as
    // accessEnd moves in whole cycles: 900 samples in the example above, not 800.
    const double scanned = sampleDistance(accessEnd, m_lastScanEnd); // samples since the last scan
    m_lastScanEnd = accessEnd;
    // The received segments are in pendingSegments already; no buffered copy is read.
    segmentBuffer(QByteArray(), accessBegin, accessEnd, newSegments, bufferedSegments, segmentStates,
                  readySegments, pendingSegments, SegmentLists::Unbuffered);
    sortSegments(readySegments, m_segmentPositions, true, m_accessEEG);

    auto view = [this](ConnectorTSuBMfc& c) {
        s_EegView v;
        const auto window = c.dataColumns();
        v.rows = static_cast<int>(window.rows);
        // A history with more columns than the EEG is cut to the EEG's channel count; one with
        // fewer keeps its own, and the builder reads the absent columns as 0.
        v.cols = std::min(static_cast<int>(window.cols), m_channelCount);
        v.data = v.rows > 0 && v.cols > 0 ? window.p : nullptr;
        return v;
    };
    m_builder.eeg = view(m_eeg);
    m_builder.eegHP = view(m_eegHP);
    m_builder.eegCAVG = view(m_eegCAVG);
    // Needs the eegCAVG view set above, and runs before the scan so that the newest block is
    // already part of the background the patterns are compared with. The limit of 1e9 keeps the
    // cast within int.
    if (scanned > 0.0)
        m_builder.noteBackground(static_cast<int>(std::min(scanned, 1e9)), scanned / m_sampleRate);

    // The ready segments are not read again: those that become waves are moved into the list.
    const int firstNew = m_builder.updateWaves(std::move(readySegments), m_accessEEG);
    // After the move the elements are in an unspecified state, so the list is emptied before its
    // next use.
    readySegments.clear();
    // Chains end at a new wave, so without one there is nothing to search.
    if (static_cast<int>(m_builder.waves.size()) > firstNew)
        m_builder.scanForPatterns(firstNew);

    writeSegmentBlock(m_builder.outputSegments, m_output.dataBlock, m_writer);
    return 0;
}

int Motifer::cyclic()
{
    VX_TRACE().noquote() << prefix() + ": cyclic() begins. (cycle=" << getCylceCounter() << ")";
    // These three positions must advance together: accessBegin and accessEnd select the segments,
    // and m_accessEEG turns their positions into rows. m_lastScanEnd stays behind on purpose, and
    // its growing distance to accessEnd triggers the next scan.
    accessBegin.cycleNum += 1;
    accessEnd.cycleNum += 1;
    m_accessEEG.cycleNum += 1;
    VX_TRACE().noquote() << prefix() + ": cyclic() ends.";
    return 0;
}

int Motifer::cleanUp()
{
    qDebug().noquote() << prefix() + ": cleanUp() start";
    // Patterns that did not fit into a block are dropped by m_builder.clear() below, so their
    // number has to be reported before that.
    if (!m_builder.outputSegments.empty())
        qWarning().noquote() << prefix() + QStringLiteral(": cleanUp(): ") + QString::number(m_builder.outputSegments.size())
                + QStringLiteral(" segments were still waiting for a block and are not sent.");
    // The tables reset the same fields that init() filled, so a parameter added to a table is
    // covered here too.
    for (const ScalarDef& d : kScalars)
        m_params.*(d.field) = 0.0;
    for (const ListDef& d : kLists)
        (m_params.*(d.field)).clear();
    m_sampleRate = 0;
    m_channelCount = 0;
    m_frontalElectrodes.clear();
    m_otherElectrodes.clear();
    newSegments.clear();
    bufferedSegments.clear();
    segmentStates.clear();
    readySegments.clear();
    pendingSegments.clear();
    m_segmentPositions.resize(0, 0);
    m_builder.clear();
    qDebug().noquote() << prefix() + ": cleanUp() end OK";
    return 0;
}
