// Throughput of the spike and pattern chain through the processor interface on a generated
// implant recording (default 24 hours, two channels at 207.03125 Hz): recorded hours per
// wall-clock second of the processor calls, and the peak resident memory of the process.
//
//   SpikeChainBench [hours] [--no-share] [--cycle <samples>]
//
// --cycle sets the samples per processor cycle (default 265, 1.28 s); the seizure worker's
// description runs cycles of 104 samples (about half a second), so "--cycle 104" shows the chain
// at the worker's cycle length: every per-cycle cost, and every history shift, comes 2.5 times
// as often per recorded hour.
// Then (unless --no-share) the same run again in a child process with the engine's profiler
// on, which times every module's calculate() and cyclic(): the framework's share is what the
// processor calls of the first run took beyond the modules' own steps. Of that share, the line
// "history shifts" names the cyclic shifts of the modules' input histories (profiled run): the
// modules index those matrices with the oldest sample in row 0, so each cycle moves them.
//
// The recording is generated cycle by cycle while the chain runs (the fixture tool's implant
// signal, in chunks of 2800 records so that each chunk only looks at its own events); the
// candidate waves stand in for the segmentation and reach the chain on the byte-block input,
// the artefact streams of a clean recording (zeros) on two time-series inputs.
#include "ChainRig.h"
#include <fixturegen/ImplantSignal.h>

#include <flowrunner/VelkProcessorInterface.h>
#include <platform/Folders.h>
#include <quillontest/ProcessorRig.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLoggingCategory>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <map>

using namespace spikechain;

// The summed durations (seconds) of the profile report's tasks named `task`.
double reportSeconds(const QString& report, const QString& task)
{
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1.0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    double total = 0.0;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].trimmed() != QStringLiteral("Task ") + task)
            continue;
        const QString& next = lines[i + 1];
        const int open = next.indexOf(QLatin1String("( ")), close = next.indexOf(QLatin1String(" )"));
        if (open < 0 || close < open)
            continue;
        const QStringList hms = next.mid(open + 2, close - open - 2).split(QLatin1Char(':'));
        if (hms.size() == 3)
            total += hms[0].toDouble() * 3600 + hms[1].toDouble() * 60 + hms[2].toDouble();
    }
    return total;
}

int main(int argc, char** argv)
{
    bool profiled = false;
    bool share = true;
    double hours = 24.0;
    int spc = kSpc;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profiled") == 0)
            profiled = true;
        else if (std::strcmp(argv[i], "--no-share") == 0)
            share = false;
        else if (std::strcmp(argv[i], "--cycle") == 0 && i + 1 < argc)
            spc = std::atoi(argv[++i]);
        else
            hours = std::atof(argv[i]);
    }
    const QString report = QDir::temp().filePath(QStringLiteral("SpikeChainBench-%1.profile").arg(QCoreApplication::applicationPid()));
    QByteArray profilerWord("profiler"), reportPath = QFile::encodeName(report);
    if (profiled) {
        args.push_back(profilerWord.data());
        args.push_back(reportPath.data());
    }
    int appArgc = static_cast<int>(args.size());
    args.push_back(nullptr);
    QCoreApplication app(appArgc, args.data());
    struct RemoveReport { QString path; ~RemoveReport() { QFile::remove(path); } } removeReport{report};
    if (!(hours > 0.0) || spc < 1) {
        std::fprintf(stderr, "usage: SpikeChainBench [hours] [--no-share] [--cycle <samples>]\n");
        return 2;
    }
    // The programs' default logging (their application logger's rule): debug lines off.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    quillontest::installQuietMessageHandler();

    QString error;
    const QString headModel = writeHeadModel(error);
    if (headModel.isEmpty()) {
        std::fprintf(stderr, "head model: %s\n", qPrintable(error));
        return 1;
    }
    struct Remove { QString path; ~Remove() { QFile::remove(path); } } removeHeadModel{
        vx::programFolder() + QStringLiteral("/Resources/") + headModel};

    SetupOptions options;
    options.pluginFolder = vx::programFolder();
    options.headModelFile = headModel;
    options.artefactInputs = true; // zeros sent here: no generator inside the timed calls
    // A polarity limit that two electrodes can meet, so that the artefact and field checks
    // run for the spike-shaped candidates as they would on a larger montage.
    options.probeParameters = {{QStringLiteral("d_PolVsNegArea"), QStringLiteral("0.4")},
                               {QStringLiteral("MinPolarity"), QStringLiteral("0.4")}};
    options.samplesPerCycle = spc;
    const QByteArray setup = setupDocument(options);
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    if (!p) {
        std::fprintf(stderr, "velkCreateVelkProcessor failed\n");
        return 1;
    }
    QByteArray l0 = kLabels[0].toUtf8(), l1 = kLabels[1].toUtf8(), ref = kReference.toUtf8(), type("EEG");
    char* labels[] = {l0.data(), l1.data()};
    char* refs[] = {ref.data(), ref.data()};
    char* types[] = {type.data(), type.data()};
    const QByteArray block = candidateParamBlock(spc);
    if (velkConfigureInput(p, "EEG", kRateRational, 2, labels, refs, types, nullptr) != 0
        || velkConfigureInput(p, "StdArtefacts", kRateRational, 2, labels, refs, types, nullptr) != 0
        || velkConfigureInput(p, "EyeArtefacts", kRateRational, 2, labels, refs, types, nullptr) != 0
        || velkConfigureInputBF(p, "Segments", "VigilarParamBlockType1", block.size(), block.constData()) != 0
        || velkSetStartTime(p, "2026-03-14T20:00:00") != 0 || velkInit(p) != 0) {
        std::fprintf(stderr, "processor set-up failed\n");
        velkDestroyVelkProcessor(p);
        return 1;
    }

    // The long recording of the fixture tool, cut into chunks of whole cycles.
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(hours, 20260314);
    const int64_t totalRecords = plan.files.front().records;
    constexpr int64_t kChunkRecords = 2800;
    plan.files.clear();
    for (int64_t r = 0; r < totalRecords; r += kChunkRecords) {
        vx::fixture::ImplantFile f;
        f.offset = static_cast<double>(r) * 1.28;
        f.records = std::min(kChunkRecords, totalRecords - r);
        plan.files.push_back(f);
    }

    WaveFinder finder(60.0, spc);
    std::vector<int> digital(kSpc);
    // Generated samples not yet sent, per channel; the chain gets them in cycles of spc.
    std::vector<float> queued[2];
    std::vector<float> ch[2] = {std::vector<float>(static_cast<size_t>(spc)), std::vector<float>(static_cast<size_t>(spc))};
    std::vector<float> data(2 * static_cast<size_t>(spc)), reliab(2 * static_cast<size_t>(spc), 1.0f);
    const std::vector<float> zeros(2 * static_cast<size_t>(spc), 0.0f);
    std::map<QString, int> markerCount;
    long long flaggedSpikes = 0;
    long long candidates = 0;
    long long cycles = 0;
    double processorSeconds = 0.0;
    const auto wallStart = std::chrono::steady_clock::now();
    for (size_t fi = 0; fi < plan.files.size(); ++fi) {
        vx::fixture::ImplantSignal signal(plan, fi);
        for (int64_t rec = 0; rec < plan.files[fi].records; ++rec) {
            for (int c = 0; c < 2; ++c) {
                signal.fill(rec * kSpc, c, digital.data(), kSpc);
                for (int i = 0; i < kSpc; ++i)
                    queued[c].push_back(0.1f * static_cast<float>(digital[static_cast<size_t>(i)]));
            }
            while (queued[0].size() >= static_cast<size_t>(spc)) {
                ++cycles;
                for (int c = 0; c < 2; ++c) {
                    for (int i = 0; i < spc; ++i) {
                        ch[c][static_cast<size_t>(i)] = queued[c][static_cast<size_t>(i)];
                        data[static_cast<size_t>(c * spc + i)] = ch[c][static_cast<size_t>(i)];
                    }
                    queued[c].erase(queued[c].begin(), queued[c].begin() + spc);
                }
                const std::vector<VigilarSeg> segs = finder.feed(ch[0], ch[1]);
                candidates += static_cast<long long>(segs.size());
                QByteArray segBlock;
                if (!segs.empty())
                    segments2bin(segs, segBlock);
                const int length = segBlock.size();
                const auto t0 = std::chrono::steady_clock::now();
                const int rc = velkSendBF(p, "Segments", 1, &length, segBlock.constData(), 0) == 0
                        && velkSend(p, "StdArtefacts", spc, 2, zeros.data(), reliab.data(), 0) == 0
                        && velkSend(p, "EyeArtefacts", spc, 2, zeros.data(), reliab.data(), 0) == 0
                        && velkSend(p, "EEG", spc, 2, data.data(), reliab.data(), 0) == 0
                    ? 0
                    : -1;
                int blockCount = 0, spikeBlockCount = 0;
                const void* bytes = nullptr;
                const void* spikeBytes = nullptr;
                const int* lengths = nullptr;
                const int* spikeLengths = nullptr;
                const int got = rc == 0 && velkGetOutputStreamBF(p, "Episodes", &blockCount, &bytes, &lengths) == 0
                        && velkGetOutputStreamBF(p, "Spikes", &spikeBlockCount, &spikeBytes, &spikeLengths) == 0
                    ? 0
                    : -1;
                processorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (rc != 0 || got != 0) {
                    std::fprintf(stderr, "processor failed in cycle %lld\n", cycles);
                    velkDestroyVelkProcessor(p);
                    return 1;
                }
                const char* spikeAt = static_cast<const char*>(spikeBytes);
                for (int b = 0; b < spikeBlockCount; ++b) {
                    std::vector<VigilarSeg> evaluated;
                    bin2segments(QByteArray::fromRawData(spikeAt, spikeLengths[b]), evaluated);
                    for (const VigilarSeg& e : evaluated)
                        flaggedSpikes += !e.isSpike.empty() && e.isSpike[0] == 1.0;
                    spikeAt += spikeLengths[b];
                }
                const char* at = static_cast<const char*>(bytes);
                for (int b = 0; b < blockCount; ++b) {
                    std::vector<VigilarSeg> episodes;
                    bin2segments(QByteArray::fromRawData(at, lengths[b]), episodes);
                    for (const VigilarSeg& e : episodes)
                        if (!e.Id.empty())
                            ++markerCount[e.ACNS_MT2];
                    at += lengths[b];
                }
            }
        }
    }
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    velkDestroyVelkProcessor(p);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double recordedHours = static_cast<double>(cycles) * spc / kRate / 3600.0;
    std::printf("recorded hours:               %.3f (%lld cycles of %d samples, 2 channels)\n", recordedHours, cycles, spc);
    std::printf("candidate waves:              %lld (%lld flagged as spikes)\n", candidates, flaggedSpikes);
    std::printf("processor time:               %.2f s\n", processorSeconds);
    std::printf("wall time incl. generation:   %.2f s\n", wallSeconds);
    std::printf("recorded hours per second:    %.1f (processor calls), %.1f (overall)\n",
                recordedHours / processorSeconds, recordedHours / wallSeconds);
    if (profiled) {
        const double modules = reportSeconds(report, QStringLiteral("calculate()")) + reportSeconds(report, QStringLiteral("cyclic()"));
        std::printf("modules' own steps: %.6f\n", modules);
        const double shifts = reportSeconds(report, QStringLiteral("Inputs - cyclicOperation()"))
            + reportSeconds(report, QStringLiteral("TimeSeries - cyclicOperation()"));
        std::printf("history shifts: %.6f\n", shifts);
        return 0;
    }
    if (share) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::number(hours, 'g', 17), QStringLiteral("--profiled"),
                                                              QStringLiteral("--cycle"), QString::number(spc)});
        double modules = -1.0, shifts = -1.0;
        if (child.waitForFinished(-1) && child.exitCode() == 0)
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                if (line.startsWith("modules' own steps: "))
                    modules = line.mid(20).toDouble();
                else if (line.startsWith("history shifts: "))
                    shifts = line.mid(16).toDouble();
            }
        std::printf("modules' own steps:           %.2f s (calculate() and cyclic(), a profiled run of the same)\n", modules);
        std::printf("framework share:              %.1f %% of the processor time (the rest of it)\n",
                    modules >= 0 ? 100.0 * (processorSeconds - modules) / processorSeconds : -1.0);
        // The inputs' histories are matrices that the modules index with the oldest sample in
        // row 0: each cycle moves them by one cycle.
        std::printf("history shifts:               %.2f s (%.1f %% of the processor time; the inputs' cyclic shifts in the profiled run)\n",
                    shifts, shifts >= 0 ? 100.0 * shifts / processorSeconds : -1.0);
    }
    std::printf("peak resident memory:         %.1f MB (ru_maxrss)\n", usage.ru_maxrss / 1024.0);
    std::printf("episodes by main term:");
    for (const auto& [term, count] : markerCount)
        std::printf(" %s=%d", qPrintable(term), count);
    std::printf("\nwarnings or errors logged:    %d\n", quillontest::loggedWarnings());
    // Spanjoin's small least-squares fits and decompositions go through the system LAPACK; a
    // multi-threaded BLAS spends more on its threads than on them.
    const QByteArray blasThreads = qgetenv("OPENBLAS_NUM_THREADS");
    std::printf("OPENBLAS_NUM_THREADS:         %s\n", blasThreads.isEmpty() ? "(not set)" : blasThreads.constData());
    // The modules compose their per-cycle debug lines unless the debug category is off.
    const QByteArray rules = qgetenv("QT_LOGGING_RULES");
    std::printf("QT_LOGGING_RULES:             %s\n", rules.isEmpty() ? "(not set)" : rules.constData());
    return 0;
}
