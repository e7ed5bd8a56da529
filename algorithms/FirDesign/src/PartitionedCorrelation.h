#pragma once

#include <flowbase/FirKernel.h>

#include <memory>
#include <vector>

// The n outputs of each cycle of y[j] = sum over m < L of g[m] * w[j + m], from a window w of
// the n + L - 1 newest samples that moves on by n samples a cycle, by uniformly partitioned
// overlap-save: the taps in P partitions of S samples (S a multiple of n, the first partition
// padded with zeros in front), the spectrum of each made once; each cycle one real transform
// of length N of the newest S + n - 1 samples, its spectrum and those of earlier cycles (S / n
// cycles apart) each multiplied with one partition's and summed, one transform back. A real
// transform of length N runs as a complex one of N / 2 (radix 2, split real and imaginary
// parts, in vectors of eight).
//
// Filters fed from one stream (the band filters of a description) transform the same segments:
// the segments' spectra are held by the thread that computes them, found by their samples'
// bits and shared by every filter whose windows hold those segments, so each segment is
// transformed once and its spectrum is read from one place.
//
// The spectra of earlier cycles serve only while each window is the one before moved on by n
// samples (as the caller knows, or compared bit by bit); otherwise they are made anew from the
// window.
// A window holding a value that is not finite, or a run of 16 or more zeros (a flat stretch,
// where the direct sums give exactly 0), is left to the caller (run returns false).
// An output's rounding error is some log2(N) single-precision roundings of the sum of the taps'
// magnitudes times the largest magnitude among the samples its partitions' segments hold (not
// of its own products alone, as with the direct sums).
class PartitionedCorrelation
{
public:
    // Whether this form is estimated to take less time than the direct sums for L taps and n
    // outputs a cycle.
    static bool pays(int L, int n);

    // Prepares for `channels` windows of their own; false for taps, outputs or channels out of
    // range (at most 2^24 taps and 2^19 outputs).
    bool prepare(const float* g, int L, int n, int channels);

    // The n outputs of one channel's window (n + L - 1 values) into y; false, with y
    // untouched, when the window holds a value that is not finite or a long run of zeros.
    // movedOnKnown: the caller knows w to be the channel's window of the last run moved on by n,
    // all but its newest n samples unchanged (otherwise that is found by comparing).
    bool run(int channel, const float* w, float* y, bool movedOnKnown = false);

    // run for channels 0 and 1 in one call, their products formed together (the same outputs);
    // bit c of the result is set where y_c was written (prepared for one channel: channel 0
    // alone, for none: nothing).
    int runPair(const float* w0, const float* w1, float* y0, float* y1, bool movedOnKnown = false);

    // What the samples seen so far end with: runs of zeros and values that are not finite.
    struct Flats
    {
        int zeros = 0;              // zeros in a row at the end
        int sinceLongRun = 1 << 30; // samples since the end of the last run of 16 zeros or more (at least 2^30: none)
        int sinceNonFinite = 1 << 30; // samples since the last value that is not finite (at least 2^30: none)
        void follow(const float* p, int count); // the next count samples
        void ordinary(int count); // the next count samples, each finite and not zero
        bool operator==(const Flats& o) const
        {
            return zeros == o.zeros && sinceLongRun == o.sinceLongRun && sinceNonFinite == o.sinceNonFinite;
        }
    };

    // Whether the transforms and the spectra's products run in vectors of sixteen (the default
    // where the processor has them; the same bits as in vectors of eight); kept by prepare, which
    // makes the taps' spectra so. Returns whether they now do.
    bool useWideVectors(bool on);

    int partitions() const { return m_partitions; }
    int transformLength() const { return 2 * m_half; }

private:
    struct Segment; // one segment's samples and spectrum, shared

    struct Channel
    {
        int index = 0;                    // of its slots in m_slotSegments and m_slotSpectra
        int newest = 0;                   // slot of the newest segment
        unsigned long long newestId = 0;  // its number in the store
        bool valid = false;               // the slots hold the spectra of this channel's segments
        Flats flats;                      // of the samples up to the window's end
    };

    struct Work
    {
        float *z, *a, *b, *sum, *sum2;
    };
    struct Thread; // what the thread's filters share
    static Thread& thread();
    Work work(Thread& thread) const;
    std::shared_ptr<const Segment> transform(Thread& thread, const float* w, int begin, unsigned long long after = 0);
    void forward(const Work& work, float* spectrum);
    void rebuild(Thread& thread, Channel& ch, const float* w);
    const float* const* select(Thread& thread, int channel, const float* w, bool movedOnKnown, const float** segments);
    bool pairedProducts() const;
    void products(const float* const* segments, float* sum) const;
    int productBins() const { return (m_half + 1 + 7) / 8 * 8; } // M + 1, in vectors of eight
    void finish(const Work& work, const float* sum, float* y) const;
    bool movedOn(const Channel& ch, const float* w) const;
    struct Twiddles; // of one transform length, shared by the filters of that length
    static std::shared_ptr<const Twiddles> twiddlesFor(int half);
    void hold(Channel& ch, int slot, std::shared_ptr<const Segment> segment);
    std::shared_ptr<const Segment>* segmentsOf(const Channel& ch)
    {
        return m_slotSegments.data() + static_cast<size_t>(ch.index) * static_cast<size_t>(m_slots);
    }
    const std::shared_ptr<const Segment>* segmentsOf(const Channel& ch) const
    {
        return m_slotSegments.data() + static_cast<size_t>(ch.index) * static_cast<size_t>(m_slots);
    }
    const float** spectraOf(const Channel& ch)
    {
        return m_slotSpectra.data() + 2 * static_cast<size_t>(ch.index) * static_cast<size_t>(m_slots);
    }

    int m_taps = 0;
    int m_n = 0;
    int m_span = 0;       // S
    int m_partitions = 0; // P
    int m_front = 0;      // zero taps in front of the first partition: P * S - L
    int m_slots = 0;      // R = (P - 1) S / n + 1 cycles' spectra kept
    int m_half = 0;       // M = N / 2
    int m_stride = 0;     // floats of one split spectrum's half (M + 1, padded)
    bool m_wantWide = true; // vectors of sixteen where the processor has them
    bool m_wide = false;    // transforms and products in vectors of sixteen
    flowbase::AlignedFloats m_tapSpectra; // P partitions' spectra, split, conjugated and scaled
    flowbase::AlignedFloats m_tapBlocks;  // the same in blocks of 16 bins, for the two channels' kernel
    std::shared_ptr<const Twiddles> m_twiddles;
    flowbase::AlignedFloats m_line;    // the segment, then zeros (N values)
    std::vector<const float*> m_segments; // each partition's segment spectrum of this cycle, of two channels
    std::vector<Channel> m_channels;
    // Each channel's slots, one run of R a channel: the newest segments of the last R cycles, and
    // their spectra twice over (slot j also at R + j), in one place for all channels.
    std::vector<std::shared_ptr<const Segment>> m_slotSegments;
    std::vector<const float*> m_slotSpectra;
};
