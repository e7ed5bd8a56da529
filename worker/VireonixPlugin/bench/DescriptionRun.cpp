/*
 * Feeds a generated two-channel recording block by block through a processor handle and turns the
 * segment blocks it returns into kinds with begin and end in seconds. The handle is created,
 * configured, given its start time and initialised in that order; then each block is filled, sent
 * and followed by a read of the named output. Segment positions arrive as a cycle and a sample
 * offset and are converted with the cycle length computed at the start.
 */
#include "DescriptionRun.h"

#include <vireonixplugin/VireonixPlugin.h>

#include <fixturegen/ImplantSignal.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <quilloncommon/SegmentBlock.h>
#include <quilloncommon/VigilarSeg.h>

#include <QElapsedTimer>

#include <algorithm>

namespace vx::descriptionrun {

// Segments are appended to the caller's vector, which is not cleared here; after a failed send it
// keeps those of the earlier blocks. The plan must hold at least one file.
bool run(const vx::fixture::ImplantPlan& plan, const char* output, std::vector<Segment>& segments,
         double& sendSeconds, QString& error)
{
    const Rational::Rational<int> rate(26500, 128);
    const Rational::Rational<int> spc = VireonixPlugin::cycleLength(rate);
    const double cycleSeconds = double(spc.numerator()) / spc.denominator();
    const QByteArray setup = VireonixPlugin::processorSetupText(spc).toUtf8();
    void* p = velkCreateVelkProcessor(setup.constData(), false);
    char pos0[] = "__TesselHalden__KX_P", pos1[] = "__TesselHalden__KX_D", neg[] = "__TesselHalden__KX_C", eeg[] = "EEG";
    char* pos[] = {pos0, pos1};
    char* negs[] = {neg, neg};
    char* types[] = {eeg, eeg};
    const int sps[2] = {26500, 128};
    const QByteArray begin = plan.files.front().start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    if (!p || velkConfigureInput(p, "EEG", sps, 2, pos, negs, types, nullptr) != 0
        || velkSetStartTime(p, begin.constData()) != 0 || velkInit(p) != 0) {
        error = QStringLiteral("the processor does not start");
        if (p)
            velkDestroyVelkProcessor(p);
        return false;
    }
    QElapsedTimer timer;
    sendSeconds = 0.0;
    vx::fixture::ImplantSignal signal(plan, 0);
    const int64_t samples = plan.files.front().samples();
    // 26500/128 is 207.03125 samples a second, so 250 s come to 51757.8 samples, cut to a whole
    // number.
    const int blockSamples = 51757; // 250 s
    std::vector<int> digital(blockSamples);
    std::vector<float> values(size_t(blockSamples) * 2);
    std::vector<VigilarSeg> block;
    bool ok = true;
    for (int64_t first = 0; first < samples; first += blockSamples) {
        const int n = int(std::min<int64_t>(blockSamples, samples - first));
        for (int c = 0; c < 2; ++c) {
            // The channels lie one after the other with n values each: in a last block of 1000
            // samples the second starts at index 1000, not 51757.
            signal.fill(first, c, digital.data(), n);
            // KX_D - KX_C is KX_C - KX_D negated.
            for (int i = 0; i < n; ++i)
                values[size_t(c) * size_t(n) + size_t(i)] = float(c == 0 ? digital[size_t(i)] : -digital[size_t(i)]) * 0.1f;
        }
        timer.start();
        const int sent = velkSend(p, "EEG", n, 2, values.data(), nullptr, 0);
        sendSeconds += timer.nsecsElapsed() / 1e9;
        if (sent != 0) {
            error = QStringLiteral("send failed");
            ok = false;
            // Leaves the loop, not the function, so that the processor is still destroyed below.
            break;
        }
        int count = 0;
        const void* bytes = nullptr;
        const int* lengths = nullptr;
        if (velkGetOutputStreamBF(p, output, &count, &bytes, &lengths) != 0)
            continue;
        qint64 offset = 0;
        for (int i = 0; i < count; ++i) {
            const int length = std::max(0, lengths[i]);
            const QByteArray bytesOfBlock(static_cast<const char*>(bytes) + offset, length);
            // Moved on before the checks below, so a skipped entry does not shift the ones after
            // it.
            offset += length;
            if (length <= 4 || bin2segments(bytesOfBlock, block) != 0)
                continue;
            for (const VigilarSeg& s : block) {
                if (s.Id.empty())
                    continue;
                auto at = [cycleSeconds](const s_Cyple& c) {
                    // Cycle 3 with offset 50 of 100 samples is 3.5 cycles; the floor of 1.0 avoids
                    // a division by zero.
                    return (double(c.cycleNum) + c.sampleOffset / std::max(1.0, double(c.samplesPerCycle))) * cycleSeconds;
                };
                segments.push_back({s.ACNS_MT2, at(s.Begin), at(s.End)});
            }
        }
    }
    velkDestroyVelkProcessor(p);
    return ok;
}

} // namespace vx::descriptionrun
