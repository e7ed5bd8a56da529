// Peakprobe loaded as a plug-in by the real engine: an algorithm description written here, the
// engine controller feeding generated multi-channel EEG, artefact streams and candidate
// segments, and the segments that come out.

#include <algorithm/Algorithm.h>
#include <calccommon/HeadModelGenerator.h>
#include <flowbase/ConnectorBin.h>
#include <flowbase/EngineController.h>
#include <flowbase/Velkengine.h>
#include <platform/Folders.h>
#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/VigilarSeg.h>
#include <quillontest/SegmentPluginRun.h>
#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>
#include <map>
#include <random>

namespace {

// The timing constants belong together: 265 samples at 207.03125 Hz last exactly 1.28 s. The two
// rationals hold the same values as exact fractions for the engine (128/100 s and 26500/128 Hz),
// so changing one constant means changing all four.
constexpr double kPi = 3.14159265358979323846;
constexpr int kSpc = 265;                       // samples per 1.28-s cycle
constexpr double kRate = 265.0 / 1.28;          // 207.03125 Hz
const Rational::Rational<int> kSecondsPerCycle(128, 100);
const Rational::Rational<int> kSamplesPerSecond(26500, 128);

// The order is the channel order of every stream, of the potential fields and of the parameter
// block. Tests derive channel numbers from it with indexOf(), for example C3 has index 7 and is
// expected as MaxChannel 8.
const QStringList kMontage = {QStringLiteral("Fp1"), QStringLiteral("Fp2"), QStringLiteral("F7"), QStringLiteral("F3"),
                              QStringLiteral("Fz"),  QStringLiteral("F4"),  QStringLiteral("F8"), QStringLiteral("C3"),
                              QStringLiteral("Cz"),  QStringLiteral("C4"),  QStringLiteral("P3"), QStringLiteral("Pz"),
                              QStringLiteral("P4"),  QStringLiteral("O1"),  QStringLiteral("O2")};

// The spike shape of the fixture recordings: a sharp negative peak and a slow positive wave.
double spikeShape(double d)
{
    // At d = 0 the positive wave already adds about 13, so the trough is near -107 and not -120.
    // At d = 0.09 s the first term has vanished and the value is +40.
    return -120.0 * std::exp(-d * d / (2.0 * 0.012 * 0.012))
        + 40.0 * std::exp(-(d - 0.09) * (d - 0.09) / (2.0 * 0.06 * 0.06));
}

// Background adds no signal to any stream, yet it still gets a candidate segment, so the module
// has to refuse a piece of plain rhythm and noise.
enum class Kind { Spike, EyeMovement, ElectrodePop, Background };

// One generated event and the candidate made from it. Its place in the list gives the candidate's
// Id, counted from 1.
struct Event
{
    Kind kind;
    double time; // seconds of the negative peak
    // Must be a label of the montage in the same spelling: its index from indexOf() is used as a
    // subscript without a check, and a missing label would give -1.
    QString focus;
};

// A head model written into the program's resource folder for this process.
struct HeadModelFile
{
    HeadModelData model;
    QString fileName;
    QString path;

    // Failures are reported with EXPECT because a constructor cannot use the ASSERT macros, which
    // return a value expression. The process id in the name keeps test processes that run at the
    // same time from overwriting or removing each other's model.
    HeadModelFile()
    {
        QString error;
        SyntheticHeadModelOptions options;
        EXPECT_EQ(makeSyntheticHeadModel(options, model, error), 0) << error.toStdString();
        fileName = QStringLiteral("PeakprobeTest_%1.xml").arg(QCoreApplication::applicationPid());
        path = vx::programFolder() + QStringLiteral("/Resources/") + fileName;
        EXPECT_EQ(writeHeadModelFile(model, path, error), 0) << error.toStdString();
    }
    // The file has to be there while a module initialises, so the object must outlive the start of
    // every harness that names it.
    ~HeadModelFile() { QFile::remove(path); }

    // Compares labels without regard to case and gives -1 for an unknown one. dipoleField() uses
    // the result directly as a matrix row, so it may only be asked for labels the model contains.
    int row(const QString& label) const
    {
        for (size_t i = 0; i < model.labels.size(); ++i)
            if (model.labels[i].compare(label, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        return -1;
    }

    // Potential over the montage of a radial dipole at 60 % depth under the focus, scaled to 1
    // at the focus.
    std::vector<double> dipoleField(const QString& focus, const QStringList& montage) const
    {
        // The target point is the electrode position times 0.6, which is 60 % of the way from the
        // coordinate origin. The dipole is then put into the source voxel with the smallest
        // squared distance to that point.
        const Eigen::RowVector3d pos = model.electrodePositions.row(row(focus));
        const Eigen::RowVector3d point = pos * 0.6;
        Eigen::Index voxel = 0;
        (model.sourceSpace.rowwise() - point).rowwise().squaredNorm().minCoeff(&voxel);
        // Taken from the chosen voxel and not from the ideal point, so that the dipole points
        // exactly at the electrode although the grid has moved it a little.
        const Eigen::Vector3d direction = (pos - model.sourceSpace.row(voxel)).normalized().transpose();
        std::vector<double> field;
        // Each voxel owns three neighbouring lead-field columns, one per axis, starting at 3 *
        // voxel. Their dot product with the unit direction is the potential at that label.
        for (const QString& label : montage)
            field.push_back(model.leadField.block(row(label), 3 * voxel, 1, 3).row(0).dot(direction));
        // Read before the loop that divides, since that loop also changes the focus element, to
        // exactly 1. With the negative spike shape as factor, the focus then gets the full trough.
        const double atFocus = field[static_cast<size_t>(montage.indexOf(focus))];
        for (double& f : field)
            f /= atFocus;
        return field;
    }
};

// Generated streams: EEG = brain + standard artefacts + eye artefacts.
struct Recording
{
    int samples = 0;
    int channels = 0;
    std::vector<std::vector<float>> brain, stdArt, eyeArt; // [channel][sample]
    std::vector<VigilarSeg> segments;

    Recording(const HeadModelFile& head, const QStringList& montage, const std::vector<Event>& events, int cycles)
    {
        samples = cycles * kSpc;
        channels = montage.size();
        brain.assign(channels, std::vector<float>(samples, 0.0f));
        stdArt = brain;
        eyeArt = brain;
        // A fixed seed makes every Recording with the same arguments identical, so scenarios
        // differ only in their parameters and not in their noise.
        std::mt19937_64 random(20260314);
        std::normal_distribution<double> noise(0.0, 1.5);
        // Each channel has its own frequency and phase, from 9.6 Hz on the first to 11.0 Hz on the
        // fifteenth, so the background never has the same shape on all electrodes.
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < samples; ++k)
                brain[c][k] = static_cast<float>(8.0 * std::sin(2.0 * kPi * (9.6 + 0.1 * c) * k / kRate + c)
                                                 + noise(random));
        int id = 1;
        for (const Event& e : events) {
            const int m = montage.indexOf(e.focus);
            // Index of the sample nearest to the event time, counted from 0: 3.0 s * 207.03125 Hz
            // = 621.09 gives sample 621.
            const int peak = static_cast<int>(std::lround(e.time * kRate));
            std::vector<double> weight(channels, 0.0);
            if (e.kind == Kind::Spike) {
                weight = head.dipoleField(e.focus, montage);
            } else if (e.kind == Kind::EyeMovement) {
                // Fp1 and Fp2 must be tested before the general "f" prefix, which they match as
                // well. The result is a field that is five times stronger at the two frontal poles
                // than on the other frontal electrodes and nearly absent behind them.
                for (int c = 0; c < channels; ++c) {
                    const QString l = montage[c].toLower();
                    weight[c] = (l == "fp1" || l == "fp2") ? 2.5 : (l.startsWith('f') ? 0.5 : 0.05);
                }
            } else if (e.kind == Kind::ElectrodePop) {
                // Only the event's own electrode gets a signal, with no field on its neighbours.
                // The factor 1.5 makes the trough deeper than that of a spike, about -160.
                weight[m] = 1.5;
            }
            // The window runs from about 290 ms before the peak to 380 ms after it, where both
            // parts of the shape have died away, so cutting it there leaves no visible step. The
            // limits are clipped to the recording for events near its ends.
            for (int c = 0; c < channels; ++c)
                for (int k = std::max(0, peak - 60); k < std::min(samples, peak + 80); ++k) {
                    const auto v = static_cast<float>(weight[c] * spikeShape((k - peak) / kRate));
                    if (e.kind == Kind::Spike)
                        brain[c][k] += v;
                    else if (e.kind == Kind::EyeMovement)
                        eyeArt[c][k] += v;
                    else if (e.kind == Kind::ElectrodePop)
                        stdArt[c][k] += v;
                }
            // The candidate segment as a segmentation would propose it: 60 ms before the peak to
            // 100 ms after it; the potential field most negative on the focus.
            VigilarSeg s;
            // Turns a sample index into a cycle number and an offset. Peak 621 gives the begin
            // index 609, position 610 = 2 * 265 + 80, thus cycle 2 with offset 80. A position that
            // is a multiple of 265 gets offset 0 in the following cycle number, which run() has to
            // allow for.
            auto position = [](int sampleIndex) {
                const int p = sampleIndex + 1; // a position counts the samples up to and including it
                return s_Cyple{static_cast<std::uint32_t>(p / kSpc), static_cast<double>(p % kSpc),
                               static_cast<std::uint32_t>(kSpc)};
            };
            // The distance of 12 samples is relied on by the first test, which expects OffsetBegin
            // and PeaktimeOffset to add up to 12.
            s.Begin = position(peak - 12);
            s.End = position(peak + 21);
            s.Id = {static_cast<double>(id++)};
            s.Duration = {0.16}; // seconds, as the segment combination writes it
            // The other channels are limited to the range -45 to 0, whatever their weight, so the
            // focus with -100 is the only minimum. Without the limit of 0.9, Fp2 with its weight
            // of 2.5 would get -125 and replace Fp1 as the spike channel.
            for (int c = 0; c < channels; ++c)
                s.PotentialField.push_back(c == m ? -100.0 : -50.0 * std::max(0.0, std::min(0.9, weight[c])));
            segments.push_back(s);
        }
    }

    // Rows [cycle * kSpc, +kSpc) of a stream, all channels.
    static ublas_matrix_fc slice(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>* b,
                                 const std::vector<std::vector<float>>* c, int cycle)
    {
        // Adds up to three streams sample by sample; a null b or c counts as zero. The recording
        // must hold the whole cycle, as the index cycle * kSpc + i is not checked.
        ublas_matrix_fc m(kSpc, a.size());
        for (size_t ch = 0; ch < a.size(); ++ch)
            for (int i = 0; i < kSpc; ++i) {
                const int k = cycle * kSpc + i;
                m(i, ch) = a[ch][k] + (b ? (*b)[ch][k] : 0.0f) + (c ? (*c)[ch][k] : 0.0f);
            }
        return m;
    }
};

// The reference "A1" is the same as in paramBlockFor(), so that the description of the streams and
// the parameter block agree.
s_ElectrodeSetup setupOf(const QStringList& labels)
{
    s_ElectrodeSetup setup;
    for (const QString& l : labels) {
        s_ElectrodeChannel ch;
        ch.label = l;
        ch.reference = QStringLiteral("A1");
        setup.channels.push_back(ch);
    }
    return setup;
}

// delay and length are in seconds. The labels must be those of the EEG streams in the same order,
// otherwise the module refuses to start; the initialisation test uses differing lists for just
// that.
QByteArray paramBlockFor(const QStringList& labels, int spc, double rate, double delay, double length)
{
    s_ParamBlockType1 block;
    block.maxSegmentDelay = delay;
    block.maxSegmentLength = length;
    block.samplesPerCycle = spc;
    block.samplesPerSecond = rate;
    for (const QString& l : labels)
        block.electrodeLabels.push_back(l);
    block.referenceElectrode = QStringLiteral("A1");
    block.EEGMultiFactor = 1.0;
    QByteArray xml;
    param2xml(block, xml);
    return xml;
}

// One engine controller running a description with one Peakprobe module.
struct Harness
{
    // Declared before the controller, so it is constructed first and destroyed last and the
    // capture spans the controller's whole life.
    vx::test::LogCapture log;
    EngineController controller;
    std::vector<VigilarSeg> results;
    // Counts every block that arrives, also one without segments, which results alone could not
    // show.
    int resultBlocks = 0;
    // The parameter block last transmitted for the output. It stays empty until the controller
    // sends one, so read it only after start().
    QByteArray outputParameter;

    // Returns false when the description cannot be written or read, or when the controller does
    // not reach the configured state. Out-of-range module parameters do not show here: they make
    // start() fail. Names and values go into the XML unescaped, so they must not contain quotes,
    // "<" or "&".
    bool load(const std::map<QString, QString>& parameters,
              const Rational::Rational<int>& secondsPerCycle = kSecondsPerCycle)
    {
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Algorithm>\n"
                                     " <Module name=\"probe\" library=\"Peakprobe\">\n");
        for (const auto& [name, value] : parameters)
            xml += QStringLiteral("  <Param name=\"%1\" value=\"%2\"/>\n").arg(name, value);
        // Pairs of engine input name and module connector. The first names must be the ones
        // declared with input() below and used by start() and run().
        const char* links[][2] = {{"Segments", "Input"},
                                  {"EEG", "EEGref"},
                                  {"Std", "StdArtifacts"},
                                  {"Eye", "EyeArtifacts"},
                                  {"Clean", "EEGwithoutA"}};
        for (const auto& l : links)
            xml += QStringLiteral("  <Connect module=\"Engine\" source=\"%1\" destination=\"%2\" ReliabilityOn=\"true\"/>\n")
                       .arg(QLatin1String(l[0]), QLatin1String(l[1]));
        xml += QStringLiteral(" </Module>\n</Algorithm>\n");
        const QString path = QDir::temp().filePath(QStringLiteral("peakprobe_alg_%1.xml").arg(QCoreApplication::applicationPid()));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(xml.toUtf8());
        // Closed before the description is read back by path, since buffered text might otherwise
        // not be in the file yet.
        f.close();
        Algorithm alg;
        const int rc = alg.readFromXMLfile(path);
        QFile::remove(path);
        if (rc != 0)
            return false;
        // Declares an input of the whole algorithm. The engine name serves as source and
        // destination, and the type must suit what run() sends: binary blocks for the segments,
        // matrices for the four signal streams.
        auto input = [&](const char* name, const char* type) {
            s_connect c;
            c.module = QStringLiteral("Engine");
            c.source = QLatin1String(name);
            c.destination = QLatin1String(name);
            c.type = QLatin1String(type);
            alg.addInput(c);
        };
        input("Segments", "Bin");
        for (const char* n : {"EEG", "Std", "Eye", "Clean"})
            input(n, "TSuBM_FC");
        // Makes the connector "Output" of the module "probe" an output of the algorithm, so that
        // its blocks leave the engine and reach the signal handlers below.
        s_connect out;
        out.module = QStringLiteral("probe");
        out.source = QStringLiteral("Output");
        out.destination = QStringLiteral("Spikes");
        out.type = QStringLiteral("Bin");
        alg.addOutput(out);

        // Both handlers are connected before slot_load(), so nothing that is emitted while loading
        // or starting is missed. qOverload picks the variant of sig_result that carries a byte
        // block. Segments are appended, so results holds those of all cycles in the order of their
        // arrival.
        QObject::connect(&controller,
                         qOverload<const QByteArray&, const QString&, const boost::posix_time::ptime&>(&EngineController::sig_result),
                         [this](QByteArray block, QString, boost::posix_time::ptime) {
                             ++resultBlocks;
                             std::vector<VigilarSeg> segs;
                             bin2segments(block, segs);
                             results.insert(results.end(), segs.begin(), segs.end());
                         });
        QObject::connect(&controller, &EngineController::sig_transmitParam,
                         [this](QString, QByteArray block, QString) { outputParameter = block; });
        controller.slot_load(alg, secondsPerCycle);
        return controller.getState() == EngineController::CONFIGURE_ALGORITHM;
    }

    // Stream descriptions, then start (which initialises the module).
    bool start(const QStringList& eegLabels, const QString& subType, const QByteArray& block,
               const Rational::Rational<int>& rate = kSamplesPerSecond)
    {
        // All five inputs are described before slot_start(), because the module checks the sub
        // type, the labels and the parameter block while it initialises. A false result therefore
        // means that the initialisation was refused, and the log tells why.
        controller.slot_setInputStream(QStringLiteral("Segments"), subType, block);
        for (const char* n : {"EEG", "Std", "Eye", "Clean"})
            controller.slot_setInputStream(QLatin1String(n), rate, Rational::Rational<int>(0, 1), setupOf(eegLabels));
        controller.slot_start();
        return controller.getState() == EngineController::RUNNING;
    }

    void run(const Recording& rec, int cycles)
    {
        const auto now = boost::posix_time::microsec_clock::local_time();
        for (int n = 0; n < cycles; ++n) {
            // A segment is sent with the cycle that contains its last sample. End position 643
            // gives ceil(643 / 265) - 1 = 2. Position 530 is the last sample of cycle 1, and
            // ceil(2.0) - 1 gives 1, where a plain division would give 2 and send it one cycle
            // late.
            std::vector<VigilarSeg> due;
            for (const VigilarSeg& s : rec.segments) {
                const double end = static_cast<double>(s.End.cycleNum) * kSpc + s.End.sampleOffset;
                if (static_cast<int>(std::ceil(end / kSpc)) - 1 == n)
                    due.push_back(s);
            }
            QByteArray block;
            segments2bin(due, block);
            // The segment block goes out in every cycle, also when no segment is due, just as the
            // four signals do; the first test counts one result block per cycle.
            controller.slot_send(QStringLiteral("Segments"), block, QList<int>{block.size()}, false, now);
            // EEG is the sum of all parts and Clean is the brain part alone. Eye carries the
            // standard artefacts as well as the eye artefacts, so a pop appears in both artefact
            // streams, while an eye movement is missing from Std.
            controller.slot_send(QStringLiteral("EEG"), Recording::slice(rec.brain, &rec.stdArt, &rec.eyeArt, n), false, now);
            controller.slot_send(QStringLiteral("Std"), Recording::slice(rec.stdArt, nullptr, nullptr, n), false, now);
            controller.slot_send(QStringLiteral("Eye"), Recording::slice(rec.stdArt, &rec.eyeArt, nullptr, n), false, now);
            controller.slot_send(QStringLiteral("Clean"), Recording::slice(rec.brain, nullptr, nullptr, n), false, now);
        }
    }

    const VigilarSeg* byId(int id) const
    {
        for (const VigilarSeg& s : results)
            if (!s.Id.empty() && s.Id[0] == id)
                return &s;
        return nullptr;
    }
};

// 16 cycles are 4240 samples or 20.48 s. The last candidate, at 15.0 s, is sent in cycle 11
// counted from 0, which leaves four cycles for the module's delay to pass and the segment to come
// out.
constexpr int kCycles = 16;

// The order fixes the Ids the tests use: 1 and 2 are the spikes, 3 the eye movement, 4 the pop and
// 5 the background. The events lie at least 2.7 s apart, so their windows of about 0.7 s never
// overlap. Append new events at the end to keep the numbers.
const std::vector<Event>& events()
{
    static const std::vector<Event> list = {
        {Kind::Spike, 3.0, QStringLiteral("C3")},         {Kind::Spike, 6.1, QStringLiteral("F4")},
        {Kind::EyeMovement, 9.2, QStringLiteral("Fp1")},  {Kind::ElectrodePop, 12.3, QStringLiteral("C3")},
        {Kind::Background, 15.0, QStringLiteral("Cz")},
    };
    return list;
}

// Copies of what a test needs from a finished run, since the harness and the head-model file are
// gone when runScenario() returns.
struct Outcome
{
    std::vector<VigilarSeg> segments;
    int blocks = 0;
    QString log;
};

// duration: the Duration of every candidate in seconds (0: as the recording made it).
Outcome runScenario(std::map<QString, QString> parameters, double duration = 0.0)
{
    // Created before the harness and therefore destroyed after it, so the model file exists for
    // the whole run.
    HeadModelFile head;
    parameters[QStringLiteral("headModelFile")] = head.fileName;
    Recording rec(head, kMontage, events(), kCycles);
    // Only the Duration field is replaced; Begin, End and the signal stay as they are. The length
    // test can so be tried without changing what the other checks see.
    if (duration > 0.0)
        for (VigilarSeg& s : rec.segments)
            s.Duration = {duration};
    Harness h;
    Outcome o;
    EXPECT_TRUE(h.load(parameters)) << h.log.joined().toStdString();
    // The sub type is written in lower case here and in mixed case in the other tests. Both have
    // to be accepted, so the comparison must not depend on case.
    EXPECT_TRUE(h.start(kMontage, QStringLiteral("vigilarparamblocktype1"),
                        paramBlockFor(kMontage, kSpc, kRate, 1.28, 0.5)))
        << h.log.joined().toStdString();
    h.run(rec, kCycles);
    o.segments = h.results;
    o.blocks = h.resultBlocks;
    o.log = h.log.joined();
    return o;
}

double flagOf(const Outcome& o, int id)
{
    // A missing candidate, or one without a flag, gives -1 and not 0, so a lost segment cannot
    // pass for a rejected one.
    for (const VigilarSeg& s : o.segments)
        if (!s.Id.empty() && s.Id[0] == id && !s.isSpike.empty())
            return s.isSpike[0];
    return -1.0;
}

// Loads the replay chain's description `xml` (from a temporary file named after `tag`), takes
// the probe's output as "Spikes" and runs `cycles` cycles, handing each cycle's segments to
// onCycle.
void runProbeChain(const QString& xml, const QString& tag, int cycles, const vx::test::LogCapture& log,
                   const std::function<void(const std::vector<VigilarSeg>&)>& onCycle)
{
    const QString algPath =
        QDir::temp().filePath(QStringLiteral("peakprobe_%1_%2.xml").arg(tag).arg(QCoreApplication::applicationPid()));
    {
        // The inner block ends the life of the QFile, which closes it, before the description is
        // read from the same path.
        QFile f(algPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml.toUtf8());
    }
    Algorithm alg;
    ASSERT_EQ(alg.readFromXMLfile(algPath), 0) << log.joined().toStdString();
    QFile::remove(algPath);
    s_connect out;
    out.module = QStringLiteral("probe");
    out.source = QStringLiteral("Output");
    out.destination = QStringLiteral("Spikes");
    out.type = QStringLiteral("Bin");
    alg.addOutput(out);

    // The engine is given only a pointer to this connector, so it is declared before the engine
    // and outlives it.
    ConnectorBin spikes(QStringLiteral("Spikes"), true);
    Velkengine engine;
    engine.setOutput(QStringLiteral("Spikes"), &spikes);
    ASSERT_EQ(engine.load(alg), 0) << log.joined().toStdString();
    // Seconds per cycle as an exact fraction: 256 samples at 207.03125 Hz last 8192 / 6625 s,
    // about 1.2365 s. It has to change with the rate or the samples per cycle of the replay chain.
    engine.setSPC(Rational::Rational<int>(8192, 6625));
    ASSERT_EQ(engine.start(), 0) << log.joined().toStdString();
    for (int n = 0; n < cycles; ++n) {
        ASSERT_EQ(engine.execute(false), 0) << "cycle " << n << "\n" << log.joined().toStdString();
        // A new list for each cycle, read right after execute(). onCycle is also called with an
        // empty list, so a caller can count cycles and see in which one the segments came.
        std::vector<VigilarSeg> got;
        ASSERT_EQ(bin2segments(spikes.dataBlock, got), 0) << "cycle " << n;
        onCycle(got);
    }
    engine.exit();
}

} // namespace

// Runs all five events with default parameters. The flags are looked up by Id, but the detailed
// checks index the result list, so they also rely on the segments coming out in the order they
// went in.
TEST(PeakprobeEngine, FlagsGeneratedSpikesAndRejectsArtefacts)
{
    const Outcome o = runScenario({});
    // Fatal on purpose, because the checks below access elements up to index 3 directly.
    ASSERT_EQ(o.segments.size(), events().size()) << o.log.toStdString();
    EXPECT_EQ(o.blocks, kCycles); // one block per cycle, empty ones included
    EXPECT_FALSE(o.log.contains(QStringLiteral("outside the"))) << o.log.toStdString();
    EXPECT_EQ(flagOf(o, 1), 1.0) << o.log.toStdString();
    EXPECT_EQ(flagOf(o, 2), 1.0);
    EXPECT_EQ(flagOf(o, 3), 0.0); // eye movement on Fp1/Fp2
    EXPECT_EQ(flagOf(o, 4), 0.0); // electrode pop, only in the standard-artefact stream
    EXPECT_EQ(flagOf(o, 5), 0.0); // background

    for (const VigilarSeg& s : o.segments) {
        ASSERT_EQ(s.SpikeFeat.size(), 9u);
        ASSERT_EQ(s.SpikePotField.size(), static_cast<size_t>(kMontage.size()));
        // Two pairs of output fields must agree: spikeType repeats isSpike, and isNegative repeats
        // element 7 of the feature list.
        EXPECT_EQ(s.spikeType, s.isSpike);
        EXPECT_EQ(s.plusWave, std::vector<double>{0.0});
        ASSERT_EQ(s.isNegative.size(), 1u);
        EXPECT_EQ(s.isNegative[0], s.SpikeFeat[7]);
    }
    // The spike channel is the minimum of the potential field; the peak lies inside the
    // found spike window, and the found window has a spike's duration.
    for (int id : {1, 2}) {
        const VigilarSeg& s = o.segments[static_cast<size_t>(id - 1)];
        const QString focus = events()[static_cast<size_t>(id - 1)].focus;
        // MaxChannel counts from 1: focus C3 has index 7 and must give 8, F4 has index 5 and must
        // give 6.
        EXPECT_EQ(s.MaxChannel, std::vector<double>{static_cast<double>(kMontage.indexOf(focus) + 1)});
        ASSERT_EQ(s.PeaktimeOffset.size(), 1u);
        // The segment begins 12 samples before the peak.
        EXPECT_EQ(s.PeaktimeOffset[0] + s.OffsetBegin[0], 12.0);
        EXPECT_GE(s.SpikeFeat[0], 30.0);
        EXPECT_LE(s.SpikeFeat[0], 180.0);
        // 120 is the depth of the sharp part of the shape and 8 the amplitude of the background
        // wave. The accepted range of 83 to 173 leaves room for the phase of that wave, the noise
        // and the overlapping positive wave.
        EXPECT_NEAR(s.SpikeFeat[1], 120.0 + 8.0, 45.0);
    }
    // The pop has a spike's waveform: it is the artefact check that rejects it.
    const VigilarSeg& pop = o.segments[3];
    EXPECT_GE(pop.SpikeFeat[1], 30.0);
    EXPECT_GE(pop.SpikeFeat[0], 30.0);
    EXPECT_LE(pop.SpikeFeat[0], 180.0);
}

// With two electrodes the positive share is 0.5 for every field, which the default limits do not
// accept. The module has to warn once but still start. Limits lowered to 0.4, or a third
// electrode, must leave the log without the warning.
TEST(PeakprobeEngine, PolarityLimitsThatTheElectrodesCannotMeetAreReportedOnceAtInit)
{
    struct Case
    {
        QStringList labels;
        std::map<QString, QString> parameters;
        int warnings;
    };
    HeadModelFile head;
    const Case cases[] = {
        {{QStringLiteral("C3"), QStringLiteral("C4")}, {}, 1},
        {{QStringLiteral("C3"), QStringLiteral("C4")},
         {{QStringLiteral("d_PolVsNegArea"), QStringLiteral("0.4")}, {QStringLiteral("MinPolarity"), QStringLiteral("0.4")}},
         0},
        {{QStringLiteral("C3"), QStringLiteral("C4"), QStringLiteral("Cz")}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.join(QLatin1Char(',')).toStdString() + (c.parameters.empty() ? " defaults" : " lowered"));
        std::map<QString, QString> parameters = c.parameters;
        parameters[QStringLiteral("headModelFile")] = head.fileName;
        // A new harness for each case also means a new log, so the count below covers one
        // initialisation only.
        Harness h;
        ASSERT_TRUE(h.load(parameters)) << h.log.joined().toStdString();
        ASSERT_TRUE(h.start(c.labels, QStringLiteral("VigilarParamBlockType1"),
                            paramBlockFor(c.labels, kSpc, kRate, 1.28, 0.5)))
            << h.log.joined().toStdString();
        EXPECT_EQ(h.log.count(QStringLiteral("the polarity limits")), c.warnings) << h.log.joined().toStdString();
        if (c.warnings > 0) {
            EXPECT_TRUE(h.log.contains(QStringLiteral("Module probe: init(): with 2 electrode(s) the positive share of "
                                                      "every field is 0.5"),
                                       QtWarningMsg))
                << h.log.joined().toStdString();
        }
    }
}

// Changes one condition at a time and compares only the candidates listed for a case. The cases
// come in pairs or groups in which a single parameter or duration turns the flag, which ties the
// result to that one check.
TEST(PeakprobeEngine, LengthEyeAndFieldChecksDecideTheFlags)
{
    struct Case
    {
        const char* what;
        std::map<QString, QString> parameters;
        double duration; // of every candidate in seconds; 0: as the recording made it
        std::vector<std::pair<int, double>> flags; // candidate id, expected isSpike
    };
    // The eye movement would fail on two grounds, so the amplitude limit is raised in both eye
    // cases; switching the eye check off then decides alone.
    const QString lift = QStringLiteral("maxClarivoAmp");
    const Case cases[] = {
        // The length test compares the duration in seconds with the limit in milliseconds
        // (MaxSpikeLength 500 ms).
        {"combined segments of 0.3 s pass", {}, 0.3, {{1, 1.0}, {2, 1.0}}},
        {"combined segments of 0.6 s are refused", {}, 0.6, {{1, 0.0}, {2, 0.0}}},
        {"0.6 s passes a raised limit", {{QStringLiteral("MaxSpikeLength"), QStringLiteral("700")}}, 0.6, {{1, 1.0}}},
        // The eye artefact's own amplitude also fails the clean-amplitude test; lifting that
        // limit leaves the eye check as the only one that rejects it.
        {"eye movement rejected by the eye check", {{lift, QStringLiteral("1000")}}, 0.0, {{3, 0.0}, {1, 1.0}}},
        {"eye movement passes without the eye check",
         {{lift, QStringLiteral("1000")}, {QStringLiteral("ClarivoCheck"), QStringLiteral("Off")}}, 0.0,
         {{3, 1.0}, {1, 1.0}}},
        // A perfect model correlation required rejects the spikes; with the check switched off
        // ("OFF" is not "on") they pass again.
        {"field unlike the model rejected", {{QStringLiteral("minFieldCorr"), QStringLiteral("1")}}, 0.0, {{1, 0.0}}},
        {"field check off",
         {{QStringLiteral("minFieldCorr"), QStringLiteral("1")}, {QStringLiteral("doFieldCheck"), QStringLiteral("OFF")}},
         0.0, {{1, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case builds its own recording and harness. The fixed noise seed makes the signals
        // equal, so a changed flag comes from the parameters or the duration.
        const Outcome o = runScenario(c.parameters, c.duration);
        for (const auto& [id, flag] : c.flags)
            EXPECT_EQ(flagOf(o, id), flag) << "candidate " << id << "\n" << o.log.toStdString();
    }
}

TEST(PeakprobeEngine, OutputBlockStatesDelayAndSearchMargin)
{
    // 250 samples per second, one-second cycles, block delay 1 s and length 0.5 s: lag 250,
    // Nlen 125, so the output block states a delay of 1.5 s.
    HeadModelFile head;
    Harness h;
    ASSERT_TRUE(h.load({{QStringLiteral("headModelFile"), head.fileName}}, Rational::Rational<int>(1, 1)));
    const QStringList labels = {QStringLiteral("C3"), QStringLiteral("C4"), QStringLiteral("Cz")};
    ASSERT_TRUE(h.start(labels, QStringLiteral("VigilarParamBlockType1"), paramBlockFor(labels, 250, 250.0, 1.0, 0.5),
                        Rational::Rational<int>(250, 1)))
        << h.log.joined().toStdString();
    // The block was caught by the handler while the module started; no cycle has to run for this
    // test.
    s_ParamBlockType1 out;
    ASSERT_EQ(xml2param(QString::fromUtf8(h.outputParameter), out), 0);
    // The 1.0 s delay of the input plus 125 samples / 250 Hz = 0.5 s for the window.
    EXPECT_NEAR(out.maxSegmentDelay, 1.5, 1e-9);
    // paramBlockFor() does not set this field. The fixture test expects the same 0.1 at 200 Hz, so
    // the margin must not depend on the sampling rate.
    EXPECT_NEAR(out.MaxOffsetBeginEnd, 0.1, 1e-9);
    EXPECT_EQ(out.samplesPerCycle, 250);
    ASSERT_EQ(out.electrodeLabels.size(), 3u);
}

TEST(PeakprobeEngine, SharedParameterBlockFixtureGoesThroughWithThisModulesTiming)
{
    // The parameter-block fixture of the shared plug-in code: channels sp1 and Fz, 256 samples
    // per cycle. With 1.28-s cycles: lag = 500 (2.5 s delay), Nlen = 24 (0.12346 s), 200 Hz.
    QFile f(QStringLiteral(QUILLON_FIXTURE_DIR "/paramblock_full.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray fixture = f.readAll();
    HeadModelFile head;
    Harness h;
    ASSERT_TRUE(h.load({{QStringLiteral("headModelFile"), head.fileName}}));
    // The labels are spelled "SP1" and "fz" here against sp1 and Fz in the block, so the label
    // comparison must ignore case. The rate fits the default cycle: 256 samples / 1.28 s = 200 Hz.
    ASSERT_TRUE(h.start({QStringLiteral("SP1"), QStringLiteral("fz")}, QStringLiteral("VigilarParamBlockType1"), fixture,
                        Rational::Rational<int>(200, 1)))
        << h.log.joined().toStdString();
    s_ParamBlockType1 in;
    s_ParamBlockType1 out;
    ASSERT_EQ(xml2param(QString::fromUtf8(fixture), in), 0);
    ASSERT_EQ(xml2param(QString::fromUtf8(h.outputParameter), out), 0);
    // The lengths become whole samples first: 0.12346 s * 200 Hz = 24.69 is cut to 24, not rounded
    // to 25. The delay is then (500 + 24) / 200 = 2.62 s.
    EXPECT_NEAR(out.maxSegmentDelay, 524.0 / 200.0, 1e-5);
    EXPECT_NEAR(out.MaxOffsetBeginEnd, 0.1, 1e-9);
    // Everything else passes unchanged.
    EXPECT_EQ(out.electrodeLabels, in.electrodeLabels);
    EXPECT_EQ(out.samplesPerCycle, in.samplesPerCycle);
    EXPECT_EQ(out.referenceElectrode, in.referenceElectrode);
    ASSERT_EQ(out.channelPairs.size(), in.channelPairs.size());
    EXPECT_EQ(out.channelPairs[1].Neg, in.channelPairs[1].Neg);
    EXPECT_EQ(out.electrodes4Clusters, in.electrodes4Clusters);
}

// Each case must load and then fail in start(), with every listed message logged as critical. A
// case that fails for another reason is caught by the message check.
TEST(PeakprobeEngine, InitialisationFailures)
{
    struct Case
    {
        const char* what;
        std::map<QString, QString> parameters;
        QStringList eeg;
        QStringList block;
        QString subType;
        // All of these must appear. The range case lists three, so initialisation has to go on
        // after the first bad value and report the rest.
        QStringList messages;
    };
    const QStringList three = {QStringLiteral("C3"), QStringLiteral("C4"), QStringLiteral("Cz")};
    // Used for the streams only, while the block keeps the order of `three`. The names are the
    // same, so only a comparison by position can notice the difference.
    const QStringList swapped = {QStringLiteral("C4"), QStringLiteral("C3"), QStringLiteral("Cz")};
    // Used for both the streams and the block, so the two agree and the failure comes from the
    // head model, which has no x9.
    const QStringList unknown = {QStringLiteral("C3"), QStringLiteral("x9"), QStringLiteral("Cz")};
    const Case cases[] = {
        {"channel unknown to the head model", {}, unknown, unknown, QStringLiteral("VigilarParamBlockType1"),
         {QStringLiteral("Module probe: Function hm_helper.fillPositionMatrix() returned with error."),
          QStringLiteral("Label=x9")}},
        {"channels in another order", {}, swapped, three, QStringLiteral("VigilarParamBlockType1"),
         {QStringLiteral("Module probe: The electrode labels of the potential field do not fit to the labels of "
                         "connector EEGref.")}},
        {"wrong sub type", {}, three, three, QStringLiteral("OtherBlock"),
         {QStringLiteral("Module probe: Invalid SubType of connector 'Input':OtherBlock, expected: "
                         "VigilarParamBlockType1")}},
        {"every range failure reported",
         {{QStringLiteral("MaxSearchInt"), QStringLiteral("2")}, {QStringLiteral("dipolDepth"), QStringLiteral("150")},
          {QStringLiteral("th_Ampl"), QStringLiteral("-1, 450")}},
         three, three, QStringLiteral("VigilarParamBlockType1"),
         {QStringLiteral("Module parameter \"MaxSearchInt\" out of range."),
          QStringLiteral("Module parameter \"dipolDepth\" out of range."),
          QStringLiteral("Module parameter \"Th_Ampl\" out of range.")}},
        {"a limit list of one number", {{QStringLiteral("th_RiseTime"), QStringLiteral("8")}}, three, three,
         QStringLiteral("VigilarParamBlockType1"), {QStringLiteral("\"th_RiseTime\" must hold two numbers")}},
        {"head-model file outside the resources", {{QStringLiteral("headModelFile"), QStringLiteral("../x.xml")}}, three,
         three, QStringLiteral("VigilarParamBlockType1"), {QStringLiteral("\"headModelFile\" must name a file")}},
        {"missing head-model file", {{QStringLiteral("headModelFile"), QStringLiteral("NoSuchModel.xml")}}, three, three,
         QStringLiteral("VigilarParamBlockType1"), {QStringLiteral("Module probe: init(): error reading head-model-xml.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadModelFile head;
        Harness h;
        std::map<QString, QString> parameters = c.parameters;
        // emplace() leaves an existing entry alone, so the two cases that name their own
        // head-model file keep it and the others get the generated one.
        parameters.emplace(QStringLiteral("headModelFile"), head.fileName);
        ASSERT_TRUE(h.load(parameters)) << h.log.joined().toStdString();
        EXPECT_FALSE(h.start(c.eeg, c.subType, paramBlockFor(c.block, kSpc, kRate, 1.28, 0.5)));
        for (const QString& m : c.messages)
            EXPECT_TRUE(h.log.contains(m, QtCriticalMsg)) << m.toStdString() << "\n" << h.log.joined().toStdString();
    }
}

TEST(PeakprobeEngine, SegmentArrivingTooLateFailsTheCycle)
{
    // A segment that begins before the access window when it arrives cannot be evaluated any
    // more: the cycle fails and the controller ends.
    HeadModelFile head;
    // No events are needed: the signals are background only, and the one segment is made by hand
    // below.
    Recording rec(head, kMontage, {}, 6);
    Harness h;
    ASSERT_TRUE(h.load({{QStringLiteral("headModelFile"), head.fileName}}));
    ASSERT_TRUE(h.start(kMontage, QStringLiteral("VigilarParamBlockType1"), paramBlockFor(kMontage, kSpc, kRate, 1.28, 0.5)));
    VigilarSeg old;
    // Positions 10 and 40 of the recording. When the segment is sent, with the fifth cycle, 5 *
    // 265 = 1325 samples have arrived and its begin lies 1315 samples back, far more than the
    // announced delay of 1.28 s or 265 samples.
    old.Begin = s_Cyple{0, 10.0, static_cast<std::uint32_t>(kSpc)};
    old.End = s_Cyple{0, 40.0, static_cast<std::uint32_t>(kSpc)};
    old.Id = {1.0};
    old.Duration = {100.0};
    old.PotentialField.assign(static_cast<size_t>(kMontage.size()), -1.0);
    const auto now = boost::posix_time::microsec_clock::local_time();
    // Also ends as soon as the controller leaves the running state, so nothing more is sent after
    // a failure.
    for (int n = 0; n < 5 && h.controller.getState() == EngineController::RUNNING; ++n) {
        // Left empty in the first four cycles, which the module has to take as "no segment".
        QByteArray block;
        if (n == 4)
            segments2bin({old}, block);
        h.controller.slot_send(QStringLiteral("Segments"), block, QList<int>{block.size()}, false, now);
        h.controller.slot_send(QStringLiteral("EEG"), Recording::slice(rec.brain, nullptr, nullptr, n), false, now);
        h.controller.slot_send(QStringLiteral("Std"), Recording::slice(rec.stdArt, nullptr, nullptr, n), false, now);
        h.controller.slot_send(QStringLiteral("Eye"), Recording::slice(rec.eyeArt, nullptr, nullptr, n), false, now);
        h.controller.slot_send(QStringLiteral("Clean"), Recording::slice(rec.brain, nullptr, nullptr, n), false, now);
        // Shows that the four cycles without a segment run normally, so that the end of the
        // controller can be put down to the late one.
        if (n < 4) {
            EXPECT_EQ(h.controller.getState(), EngineController::RUNNING) << h.log.joined().toStdString();
        }
    }
    EXPECT_EQ(h.controller.getState(), EngineController::EXIT);
    EXPECT_TRUE(h.log.contains(QStringLiteral("Module probe: VaduvOvevuRuze::calculate(): error calling segmentBuffer()"),
                               QtCriticalMsg))
        << h.log.joined().toStdString();
    EXPECT_TRUE(h.log.contains(QStringLiteral("Input segment too old and out of range"), QtCriticalMsg));
}

TEST(PeakprobeEngine, InvalidParameterBlockFailsInitialisation)
{
    HeadModelFile head;
    Harness h;
    ASSERT_TRUE(h.load({{QStringLiteral("headModelFile"), head.fileName}}));
    // XML that breaks off in the middle of a tag. The description itself is valid, so load()
    // succeeds and the error appears only when the module reads the block at the start.
    EXPECT_FALSE(h.start(kMontage, QStringLiteral("VigilarParamBlockType1"), QByteArray("<ParameterBlock><x")));
    EXPECT_TRUE(h.log.contains(QStringLiteral("the parameter block of connector \"Input\" cannot be read"), QtCriticalMsg));
}

TEST(PeakprobeEngine, PluginExportsOnlyItsEntryPoints)
{
    QStringList names;
    QString error;
    ASSERT_EQ(quillontest::exportedNames(vx::programFolder() + QStringLiteral("/libPeakprobe.so"), names, error), 0)
        << error.toStdString();
    // An exact comparison: a further exported symbol fails the test just as a missing one does.
    EXPECT_EQ(names, (QStringList{QStringLiteral("create"), QStringLiteral("destroy")}));
}

namespace {

// The generator of the EEGReplay test plug-in (sample n of channel c), for the expected peaks.
float replaySample(double rate, double amp, int seedValue, qint64 n, int c)
{
    // The value depends on nothing but the arguments, so single samples can be computed in any
    // order. It must stay the same formula as in the replay plug-in, or the expected peaks move.
    const double t = static_cast<double>(n) / rate;
    // The products are formed before the exclusive-ors and wrap around in 64 bits, which is well
    // defined for unsigned numbers. Adding 1 to the channel keeps the channel term of channel 0
    // from being zero.
    uint64_t h = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(c) + 1) * 0xC2B2AE3D27D4EB4Full
        ^ static_cast<uint64_t>(seedValue) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    // The remainder lies between 0 and 20000, which gives noise from -1 to 1 in steps of 0.0001.
    const double noise = static_cast<double>(h % 20001) / 10000.0 - 1.0;
    // The weights 0.6, 0.3 and 0.1 add up to 1, so no sample exceeds amp. The channel shifts the
    // phase of the 10 Hz part only; the 6 Hz part is common to all channels.
    const double v = 0.6 * std::sin(2.0 * M_PI * 10.0 * t + c) + 0.3 * std::sin(2.0 * M_PI * 6.0 * t) + 0.1 * noise;
    return static_cast<float>(amp * v);
}

// A synthetic head model whose channels are the replay's "EEG1" and "EEG2" (the implant's
// contacts renamed), written into the resources under a name of this process; removed with
// the object.
struct ReplayHeadModel
{
    explicit ReplayHeadModel(const QString& stem)
        : fileName(QStringLiteral("%1_%2.xml").arg(stem).arg(QCoreApplication::applicationPid()))
        , path(vx::programFolder() + QStringLiteral("/Resources/") + fileName)
    {
        SyntheticHeadModelOptions options;
        options.labels = QStringList{QStringLiteral("sp1"), QStringLiteral("sp2")};
        HeadModelData model;
        if (makeSyntheticHeadModel(options, model, error) != 0)
            return;
        // Only the names change; positions and lead field stay those of sp1 and sp2. The renaming
        // must come before the file is written.
        model.labels = {QStringLiteral("EEG1"), QStringLiteral("EEG2")};
        written = writeHeadModelFile(model, path, error) == 0;
    }
    ~ReplayHeadModel() { QFile::remove(path); }

    // fileName has to stay declared before path: members are initialised in the order of their
    // declaration, and path is built from fileName.
    QString fileName;
    QString path;
    QString error;
    // Stays false when the model cannot be made or written, with the reason in error. The tests
    // assert it before they use the file.
    bool written = false;
};

// The replay chain: SegmentReplay -> Input; EEGReplay -> EEGref and EEGwithoutA,
// PassThrough(Gain 0) -> both artefact streams; with `verdict`, AcnsVerdict reads the output.
// `blocks` is SegmentReplay's "Blocks" value (hex blocks, one a cycle, separated by ";").
QString replayChainXml(const QString& blocks, const QString& headModelFile, bool verdict)
{
    const QByteArray parameterBlock =
        paramBlockFor({QStringLiteral("EEG1"), QStringLiteral("EEG2")}, 256, 207.03125, 1.25, 0.5);
    // Without the verdict this is an empty string, and the %4 in the description disappears.
    const QString verdictModule = verdict ? QStringLiteral(" <Module name=\"verdict\" library=\"AcnsVerdict\">\n"
                                                           "  <Connect module=\"probe\" source=\"Output\" destination=\"Input\"/>\n"
                                                           " </Module>\n")
                                          : QString();
    // The parameter block is XML itself and sits in an attribute, so its quotes and angle brackets
    // must be escaped. All four values are put in by one arg() call, so a percent sign inside one
    // of them is not taken for a placeholder.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Algorithm>\n"
                          " <Module name=\"segs\" library=\"SegmentReplay\">\n"
                          "  <Param name=\"SubType\" value=\"VigilarParamBlockType1\"/>\n"
                          "  <Param name=\"ParameterBlock\" value=\"%1\"/>\n"
                          "  <Param name=\"Blocks\" value=\"%2\"/>\n"
                          "  <Param name=\"Hex\" value=\"1\"/>\n"
                          " </Module>\n"
                          " <Module name=\"eeg\" library=\"EEGReplay\"/>\n"
                          " <Module name=\"zero\" library=\"PassThrough\">\n"
                          "  <Param name=\"Gain\" value=\"0\"/>\n"
                          "  <Connect module=\"eeg\" source=\"Out\" destination=\"In\"/>\n"
                          " </Module>\n"
                          " <Module name=\"probe\" library=\"Peakprobe\">\n"
                          "  <Param name=\"headModelFile\" value=\"%3\"/>\n"
                          "  <Connect module=\"segs\" source=\"Out\" destination=\"Input\"/>\n"
                          "  <Connect module=\"eeg\" source=\"Out\" destination=\"EEGref\"/>\n"
                          "  <Connect module=\"zero\" source=\"Out\" destination=\"StdArtifacts\"/>\n"
                          "  <Connect module=\"zero\" source=\"Out\" destination=\"EyeArtifacts\"/>\n"
                          "  <Connect module=\"eeg\" source=\"Out\" destination=\"EEGwithoutA\"/>\n"
                          " </Module>\n%4</Algorithm>\n")
        .arg(QString::fromUtf8(parameterBlock).toHtmlEscaped(), blocks, headModelFile, verdictModule);
}

} // namespace

TEST(PeakprobeEngine, ReplayChainLocatesTheDeepestTroughOfEachSegment)
{
    // 256 samples per cycle at 207.03125 Hz; the replay's channels are "EEG1" and "EEG2".
    const ReplayHeadModel head(QStringLiteral("PeakprobeReplay"));
    ASSERT_TRUE(head.written) << head.error.toStdString();

    // One candidate with what the test needs to know to predict its result.
    struct Segment
    {
        int begin, end; // positions (sample index + 1)
        int focus;      // channel with the most negative potential
        bool tie;       // both channels equally negative: the first is the spike channel
    };
    // All positions lie between 513 and 768, the range of the third cycle. The last one is equally
    // negative on both channels and must be given to the first.
    const Segment candidates[] = {{560, 590, 0, false}, {700, 730, 1, false}, {600, 625, 1, false}, {640, 672, 0, true}};
    std::vector<VigilarSeg> segs;
    for (const Segment& c : candidates) {
        VigilarSeg s;
        s.Begin = s_Cyple{static_cast<std::uint32_t>(c.begin / 256), static_cast<double>(c.begin % 256), 256};
        s.End = s_Cyple{static_cast<std::uint32_t>(c.end / 256), static_cast<double>(c.end % 256), 256};
        // The Id is the index in `candidates` plus 1. It survives the way through the module and
        // leads each result back to its candidate.
        s.Id = {static_cast<double>(segs.size() + 1)};
        s.Duration = {0.1};
        s.PotentialField = {c.focus == 0 || c.tie ? -2.0 : -1.0, c.focus == 1 || c.tie ? -2.0 : -1.0};
        segs.push_back(s);
    }
    QByteArray block;
    segments2bin(segs, block);
    // The two leading separators stand for two empty blocks, so the candidates arrive with the
    // third cycle, the one that holds their samples. The remaining three of the six cycles give
    // the module time to put them out.
    const QString xml = replayChainXml(QStringLiteral(";;") + QString::fromLatin1(block.toHex()), head.fileName, false);
    vx::test::LogCapture log;
    std::vector<VigilarSeg> results;
    // The chain runner uses fatal assertions, which end only the runner itself; this wrapper makes
    // the test stop as well.
    ASSERT_NO_FATAL_FAILURE(runProbeChain(xml, QStringLiteral("chain"), 6, log, [&](const std::vector<VigilarSeg>& got) {
        results.insert(results.end(), got.begin(), got.end());
    }));

    ASSERT_EQ(results.size(), std::size(candidates)) << log.joined().toStdString();
    for (const VigilarSeg& r : results) {
        const Segment& c = candidates[static_cast<size_t>(r.Id[0]) - 1];
        SCOPED_TRACE(c.begin);
        EXPECT_EQ(r.MaxChannel, std::vector<double>{c.focus + 1.0});
        // The candidate troughs lie on the samples of the segment and the one after it.
        int deepest = -1;
        for (int k = c.begin - 1; k <= c.end; ++k) {
            // The description gives the replay module no parameters, so the rate, the amplitude 50
            // and the seed 1 have to be the ones it uses by default.
            const float v = replaySample(207.03125, 50.0, 1, k, c.focus);
            if (v < replaySample(207.03125, 50.0, 1, k - 1, c.focus) && v < replaySample(207.03125, 50.0, 1, k + 1, c.focus)
                && (deepest < 0 || v < replaySample(207.03125, 50.0, 1, deepest, c.focus)))
                deepest = k;
        }
        // Also fails when no trough was found, as deepest is then -1. A trough on the first or
        // last sample is refused too, so the expectation does not hang on how the edges are
        // treated.
        ASSERT_GT(deepest, c.begin - 1);
        ASSERT_LT(deepest, c.end - 1);
        // begin - 1 is the index of the segment's first sample, for example 559 for position 560.
        // Adding both offsets must lead to the index of the deepest trough.
        EXPECT_EQ(c.begin - 1 + r.OffsetBegin[0] + r.PeaktimeOffset[0], deepest);
        // Two electrodes: the field check cannot be made and the polarity of a two-electrode
        // field is 0.5, below the default limit, so no candidate is a spike.
        EXPECT_EQ(r.isSpike, std::vector<double>{0.0});
    }
}

TEST(PeakprobeEngine, ACycleOfMoreSegmentsThanABlockHoldsReachesAcnsVerdictWhole)
{
    // 1,200 candidates, sent as two blocks of 600 in consecutive cycles, all become ready in the
    // same cycle of Peakprobe. Its output goes to AcnsVerdict, whose reader accepts at most
    // 1,000 segments a block.
    const ReplayHeadModel head(QStringLiteral("PeakprobeMany"));
    ASSERT_TRUE(head.written) << head.error.toStdString();

    constexpr int kCount = 1200;
    // Two empty entries delay the data: joined with ";" they make the blocks of 600 arrive in the
    // third and fourth cycles.
    QStringList blocks{QString(), QString()};
    for (int half = 0; half < 2; ++half) {
        std::vector<VigilarSeg> segs;
        // The first half takes i from 0 to 599, the second from 600 to 1199, so the Ids run on
        // from 1 to 1200 across both blocks.
        for (int i = half * kCount / 2; i < (half + 1) * kCount / 2; ++i) {
            // Begins repeat every 140 segments, from 560 to 699, and the ends reach 724 at most.
            // All samples are thus in the third cycle, and the second block, one cycle later, must
            // still be in time.
            const int begin = 560 + i % 140; // positions in the third cycle (samples 512 to 767)
            VigilarSeg s;
            s.Begin = s_Cyple{static_cast<std::uint32_t>(begin / 256), static_cast<double>(begin % 256), 256};
            s.End = s_Cyple{static_cast<std::uint32_t>((begin + 25) / 256), static_cast<double>((begin + 25) % 256), 256};
            s.Id = {static_cast<double>(i + 1)};
            s.Duration = {0.12};
            s.PotentialField = {-2.0, -1.0};
            segs.push_back(s);
        }
        QByteArray block;
        segments2bin(segs, block);
        blocks << QString::fromLatin1(block.toHex());
    }
    const QString xml = replayChainXml(blocks.join(QLatin1Char(';')), head.fileName, true);
    vx::test::LogCapture log;
    std::vector<int> perCycle;
    std::vector<int> ids;
    ASSERT_NO_FATAL_FAILURE(runProbeChain(xml, QStringLiteral("many"), 8, log, [&](const std::vector<VigilarSeg>& got) {
        perCycle.push_back(static_cast<int>(got.size()));
        for (const VigilarSeg& s : got)
            ids.push_back(static_cast<int>(s.Id[0]));
    }));
    const QString text = log.joined();
    // This would be the complaint of the verdict module about a block that is too large. The text
    // is compared letter by letter, so it must be kept as the reader logs it.
    EXPECT_FALSE(text.contains(QStringLiteral("invalid segmant count"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("too old"))) << text.toStdString();
    // 1200 - 1000 = 200 have to wait, and only once: the next block takes them all, so a second
    // message would mean that the rest was not drained.
    EXPECT_EQ(log.count(QStringLiteral("1200 segments are due, a block holds at most 1000; 200 wait for the next "
                                       "cycle's block.")),
              1)
        << text.toStdString();
    // Every block within what a reader accepts; every segment once, in order.
    for (int n : perCycle)
        EXPECT_LE(n, 1000);
    // Fatal, because the loop below reads kCount elements.
    ASSERT_EQ(ids.size(), static_cast<size_t>(kCount)) << text.toStdString();
    // The order asked for is that of arrival, not of position: candidate 141 begins at 560 again,
    // before candidate 140 at 699, yet must come after it.
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(ids[static_cast<size_t>(i)], i + 1);
    // One block of 1000 and one of 200 already make up the 1200 segments, so together with the
    // total above every other cycle must have been empty.
    EXPECT_EQ(std::count(perCycle.begin(), perCycle.end(), 1000), 1);
    EXPECT_EQ(std::count(perCycle.begin(), perCycle.end(), 200), 1);
}
