// CPU time of the segment buffer over an hour of worker cycles (104 samples each), beside a
// baseline that builds the same lists plainly: fresh records decoded and copied on every call.
// Usage: SegmentBufferBench [cycles] [segments waiting]
#include <quilloncommon/QuillonCommon.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr std::uint32_t kSpc = 104;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A spike segment of the size the spike chain passes on: two channels, a potential field of
// 32 electrodes, 0.5 s of raw EEG of both channels.
VigilarSeg spikeSegment(int id, std::uint32_t cycle, int cyclesLong)
{
    VigilarSeg s;
    s.Begin = {cycle, 10.0 + id % 50, kSpc};
    s.End = {cycle + static_cast<std::uint32_t>(cyclesLong), 20.0 + id % 60, kSpc};
    s.Id = {static_cast<double>(id)};
    for (auto* v : {&s.channels, &s.PrincipalComponent, &s.Amplitude, &s.Duration, &s.Frequency,
                    &s.isNegative, &s.MaxChannel, &s.OffsetBegin, &s.OffsetEnd, &s.PeaktimeOffset})
        v->assign(2, 0.5 * id);
    for (auto* v : {&s.Nwaves, &s.isSpike, &s.plusWave, &s.spikeType, &s.ClusterId})
        v->assign(1, 1.0);
    s.SpikeFeat.assign(12, 0.25);
    s.PotentialField.assign(32, 0.125 * id);
    s.SpikePotField.assign(32, -0.125 * id);
    s.AmplitudeDistribution.assign(8, 2.0);
    s.RawEEGofSpike.assign(2 * 104, static_cast<std::int16_t>(id));
    s.VaziVOZofSpike.assign(2 * 104, static_cast<std::int16_t>(-id));
    return s;
}

struct Lists
{
    std::vector<VigilarSeg> fresh, buffered, ready, pending;
    std::vector<int> states;
};

// The lists as the plain algorithm builds them.
void plainBuffer(const QByteArray& block, s_Cyple b, s_Cyple e, Lists& l)
{
    bin2segments(block, l.fresh);
    l.buffered = l.pending;
    l.buffered.insert(l.buffered.end(), l.fresh.begin(), l.fresh.end());
    l.states.assign(l.buffered.size(), SegmentDropped);
    l.ready.clear();
    l.pending.clear();
    for (size_t i = 0; i < l.buffered.size(); ++i) {
        const VigilarSeg& s = l.buffered[i];
        if (sampleDistance(s.Begin, b) < 0)
            continue;
        l.states[i] = sampleDistance(s.End, e) < 0 ? SegmentReady : SegmentPending;
        (l.states[i] == SegmentReady ? l.ready : l.pending).push_back(s);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 7170;
    const int waiting = argc > 2 ? std::atoi(argv[2]) : 20;
    // One segment per cycle on average, each waiting about `waiting` cycles for its end.
    std::vector<QByteArray> blocks(static_cast<size_t>(cycles));
    int id = 0;
    for (int c = 0; c < cycles; ++c) {
        std::vector<VigilarSeg> arriving;
        for (int k = 0; k < (c % 3 == 0 ? 0 : c % 3 == 1 ? 1 : 2); ++k) {
            ++id;
            arriving.push_back(spikeSegment(id, static_cast<std::uint32_t>(c + 99 - id % 3), waiting / 2 + id % waiting));
        }
        segments2bin(arriving, blocks[static_cast<size_t>(c)]);
    }
    // 0: plain lists, 1: segmentBuffer, 2: segmentBuffer over lists as the last call left them.
    const auto run = [&](int way, size_t& delivered) {
        Lists l;
        delivered = 0;
        const double t0 = cpuSeconds();
        for (int c = 0; c < cycles; ++c) {
            const s_Cyple b{static_cast<std::uint32_t>(c + 100 - 4 * waiting), 0, kSpc};
            const s_Cyple e{static_cast<std::uint32_t>(c + 100), 0, kSpc};
            if (way == 0)
                plainBuffer(blocks[static_cast<size_t>(c)], b, e, l);
            else
                segmentBuffer(blocks[static_cast<size_t>(c)], b, e, l.fresh, l.buffered, l.states, l.ready, l.pending,
                              way == 2 ? SegmentLists::AsLastLeft : SegmentLists::Refilled);
            delivered += l.ready.size();
        }
        return cpuSeconds() - t0;
    };
    double best = 1e9, bestLeft = 1e9, bestPlain = 1e9;
    size_t delivered = 0, deliveredLeft = 0, deliveredPlain = 0;
    for (int round = 0; round < 9; ++round) {
        best = std::min(best, run(1, delivered));
        bestLeft = std::min(bestLeft, run(2, deliveredLeft));
        bestPlain = std::min(bestPlain, run(0, deliveredPlain));
    }
    std::printf("%d cycles, %d segments, %zu delivered (lists as left: %zu, plain: %zu)\n", cycles, id, delivered,
                deliveredLeft, deliveredPlain);
    std::printf("segmentBuffer                 %8.3f ms  %6.2f us per cycle\n", 1e3 * best, 1e6 * best / cycles);
    std::printf("  lists as the last call left %8.3f ms  %6.2f us per cycle\n", 1e3 * bestLeft,
                1e6 * bestLeft / cycles);
    std::printf("baseline: plain lists         %8.3f ms  %6.2f us per cycle\n", 1e3 * bestPlain,
                1e6 * bestPlain / cycles);
    std::printf("ratio (baseline / ours)       %8.2fx   (best of 9, CPU time of this thread)\n", bestPlain / best);
    return delivered == deliveredPlain && deliveredLeft == deliveredPlain ? 0 : 1;
}
