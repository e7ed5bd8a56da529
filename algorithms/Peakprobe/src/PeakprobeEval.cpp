/*
 * Works out where a spike lies in a channel's history, measures its shape and judges whether its
 * field and surroundings fit a genuine spike. The functions are free and work on buffers the
 * caller passes in; results go to out parameters that are reset at entry, and two small predicates
 * turn the field and artefact results into pass or fail. projectHistory extracts the negated
 * waveform and the channel projections, measureWaveform reads such a waveform, and checkField
 * compares the projections with a column of the matrix built by computeModelField. Positions in
 * locateSpike and measureWaveform count from 1, while rows and channels elsewhere count from 0.
 */
#include "PeakprobeEval.h"

#include <quilloncommon/QuillonCommon.h>
#include <vectorclones/VectorClones.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace peakprobe {

// Takes the deepest trough in the segment as the peak, then walks outwards to an onset and an end,
// which may lie outside the segment but inside the L samples of v. A failure after the trough
// search leaves peak set and begin and end at their defaults, so callers must test found before
// using the edges.
void locateSpike(const float* v, int L, int beginInWindow, int endInWindow, SpikeLocation& out)
{
    out = SpikeLocation();
    if (L < 2 || beginInWindow < 1 || endInWindow > L || beginInWindow > endInWindow)
        return;
    auto val = [&](int p) { return static_cast<double>(v[p - 1]); };
    // d(j) = v(j + 1) - v(j) for j = 1 .. L - 1; d(L) = 0, and 0 outside the window. Only the
    // differences that the search reads are formed.
    auto diff = [&](int j) { return (j >= 1 && j < L) ? val(j + 1) - val(j) : 0.0; };
    auto sign = [](double d) { return static_cast<int>(d > 0) - static_cast<int>(d < 0); };

    // The signs of d(beginInWindow - 1) .. d(endInWindow + 1) in order: where the sign rises
    // from one difference to the next, the sample between them (position beginInWindow + k) is
    // a trough.
    const int count = endInWindow - beginInWindow + 3;
    // Starting from the difference before the segment lets the first position be recognised as a
    // trough too. For values 0, -5, -2 the signs are -1 and +1, so the rise marks position 2. On a
    // flat bottom such as 0, -5, -5, -2 the sign rises twice, and the strict comparison with
    // lowest keeps the earlier position.
    int previous = sign(diff(beginInWindow - 1));
    int peak = -1;
    double lowest = 0.0;
    const int lastPosition = beginInWindow + count - 2;
    auto step = [&](int p, double d) {
        const int next = sign(d);
        if (next > previous && p <= L) {
            const double value = val(p);
            if (peak < 0 || value < lowest) {
                peak = p;
                lowest = value;
            }
        }
        previous = next;
    };
    // Inside the history every difference is formed and every position is a sample.
    int p = beginInWindow;
    // Position p needs the sample after it, so direct reads stop at L - 1. A remaining position
    // goes through diff, which gives 0 at the end of the window.
    const int inside = std::min(lastPosition, L - 1);
#if defined(__SSE2__)
    // Four positions at a time: the sign of a difference of two floats formed in double is the
    // order of the two floats (0 for equal or NaN); the troughs are taken in position order.
    for (; p + 3 <= inside; p += 4) {
        const __m128 next = _mm_loadu_ps(v + p);
        const __m128 here = _mm_loadu_ps(v + p - 1);
        // A true comparison is -1 in its lane, so subtracting the two masks yields -1 for falling,
        // +1 for rising and 0 otherwise, the same values as sign().
        const __m128i signs = _mm_sub_epi32(_mm_castps_si128(_mm_cmplt_ps(next, here)),
                                            _mm_castps_si128(_mm_cmpgt_ps(next, here)));
        // Shifting by one lane puts each position's predecessor beside it; the empty lowest lane
        // takes the last sign of the previous block, so troughs on block borders are not lost.
        const __m128i before = _mm_or_si128(_mm_slli_si128(signs, 4), _mm_cvtsi32_si128(previous));
        int troughs = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(signs, before)));
        while (troughs != 0) {
            const int at = p + __builtin_ctz(static_cast<unsigned>(troughs));
            const double value = val(at);
            if (peak < 0 || value < lowest) {
                peak = at;
                lowest = value;
            }
            // Clears the lowest set bit, so the next pass handles the next trough to the right and
            // equal depths still resolve to the first.
            troughs &= troughs - 1;
        }
        previous = _mm_cvtsi128_si32(_mm_shuffle_epi32(signs, 3));
    }
#endif
    for (; p <= inside; ++p)
        step(p, static_cast<double>(v[p]) - static_cast<double>(v[p - 1]));
    for (; p <= lastPosition; ++p)
        step(p, diff(p));
    // A trough on the segment's first or last sample is not accepted as a spike. The peak then
    // falls back to the segment's begin and no edges are searched.
    if (peak < 0 || peak == beginInWindow || peak == endInWindow) {
        out.peak = beginInWindow;
        return;
    }
    out.peak = peak;

    const float vp = v[peak - 1];
    const float a = std::fabs(vp - v[beginInWindow - 1]);
    const float b = std::fabs(vp - v[endInWindow - 1]);
    // Each level lies two thirds of the way from the trough back to the segment's border value.
    // With a trough of -90 and a border of -30 the distance is 60 and the level -90 + 40 = -50.
    // Left and right have their own levels because the borders may differ.
    const double leftLevel = static_cast<double>(vp) + static_cast<double>(a) * 2.0 / 3.0;
    const double rightLevel = static_cast<double>(vp) + static_cast<double>(b) * 2.0 / 3.0;

    int q = -1;
    for (int p = peak - 1; p >= 1; --p)
        if (val(p) >= leftLevel) {
            q = p;
            break;
        }
    int r = -1;
    for (int p = peak + 1; p <= L; ++p)
        if (val(p) >= rightLevel) {
            r = p;
            break;
        }
    if (q < 0 || r < 0)
        return;

    // From the level crossing the walk goes on backwards while the signal keeps climbing, and
    // stops at the first sample whose predecessor is not higher. Position 1 has no predecessor to
    // compare with, so it is never accepted as the begin.
    int begin = -1;
    for (int p = q; p >= 2; --p)
        if (val(p - 1) <= val(p)) {
            begin = p;
            break;
        }
    if (begin < 0 || r >= L)
        return;
    // Mirror of the begin search: the first sample after r whose successor is not higher. Since
    // the difference at L counts as 0, the last sample of the window can serve as the end; r >= L
    // was turned away above because no position would be left.
    int end = -1;
    for (int p = r + 1; p <= L; ++p)
        if (diff(p) <= 0) {
            end = p;
            break;
        }
    if (end < 0)
        return;
    out.begin = begin;
    out.end = end;
    out.found = true;
}

// Tells whether repeating the last call would change nothing. Equal list sizes together with the
// state loop establish that the whole last batch was pending, and the distance loop rejects the
// shortcut as soon as a pending segment's begin or end has a negative distance to its access.
// Empty lists pass both loops and give true.
bool segmentBufferUnchanged(const QByteArray& block, const s_Cyple& accessBegin, const s_Cyple& accessEnd,
                            const std::vector<VigilarSeg>& newSegments, const std::vector<int>& segmentStates,
                            const std::vector<VigilarSeg>& readySegments,
                            const std::vector<VigilarSeg>& pendingSegments)
{
    // With all of the last call's segments pending and none decoded, a call now would decode
    // nothing and find every segment pending again.
    if (block.size() >= 5 || !newSegments.empty() || !readySegments.empty()
        || segmentStates.size() != pendingSegments.size())
        return false;
    for (int state : segmentStates)
        if (state != SegmentPending)
            return false;
    for (const VigilarSeg& seg : pendingSegments)
        if (sampleDistance(seg.Begin, accessBegin) < 0 || sampleDistance(seg.End, accessEnd) < 0)
            return false;
    return true;
}

namespace {

// Four doubles handled by the compiler's vector extension: comparison and ?: act lane by lane.
// Values are brought in with memcpy because p need not be aligned to 32 bytes.
typedef double Lanes __attribute__((vector_size(32)));

// *std::min_element(p, p + n), n >= 1: folded in eight lanes from p[0]. NaNs are passed over as
// the ordered fold passes over them; a zero, whose sign the order decides, is folded again in
// order. The lanes stay inside the function (a vector passed by value changes the ABI between
// CPU levels).
VX_VECTOR_CLONES double smallestOf(const double* p, std::size_t n)
{
    std::size_t i = 1;
    double r = p[0];
    // Nine values are the least that fill one block of eight after p[0]. A NaN in p[0] skips the
    // lanes, since no later value compares below it and the ordered fold would keep it as well.
    if (n >= 9 && r == r) {
        Lanes m0 = {r, r, r, r}, m1 = m0;
        for (; i + 8 <= n; i += 8) {
            Lanes v0, v1;
            std::memcpy(&v0, p + i, sizeof v0);
            std::memcpy(&v1, p + i + 4, sizeof v1);
            m0 = v0 < m0 ? v0 : m0;
            m1 = v1 < m1 ? v1 : m1;
        }
        m0 = m1 < m0 ? m1 : m0;
        for (int l = 0; l < 4; ++l)
            r = m0[l] < r ? m0[l] : r;
    }
    for (; i < n; ++i)
        r = p[i] < r ? p[i] : r;
    if (r == 0.0 && n >= 9)
        r = *std::min_element(p, p + n);
    return r;
}

} // namespace

// Measures a waveform whose spike points upwards. x is changed in place: its minimum is
// subtracted, so a caller that still needs the original values must use them first. valid is set
// only at the very end; an early return may already have filled intLength, ampl or riseTime.
void measureWaveform(std::vector<double>& x, const WaveformSettings& s, WaveformMeasures& out)
{
    out = WaveformMeasures();
    const int N = static_cast<int>(x.size());
    if (N < 3)
        return;
    const double minimum = smallestOf(x.data(), x.size());
    for (double& e : x)
        e -= minimum;
    auto at = [&](int p) { return x[static_cast<size_t>(p - 1)]; };

    const int centre = N / 2 + 1;
    // maxSearchInt is a fraction of the whole length, half of it on each side of the centre. With
    // N = 101 and 0.2 the offset is 10.1, rounded to 10, so positions 41 to 61 around centre 51
    // are searched.
    const int from = std::max(1, centre + static_cast<int>(roundHalfAway(-s.maxSearchInt * N / 2.0)));
    const int to = std::min(N, centre + static_cast<int>(roundHalfAway(s.maxSearchInt * N / 2.0)));
    if (from > to)
        return;
    // The strict comparison keeps the first of several equal maxima.
    int k = from;
    for (int p = from + 1; p <= to; ++p)
        if (at(p) > at(k))
            k = p;
    const double X = at(k);
    // Both ends must lie below the peak. This makes A1 and A2 positive, which the level arithmetic
    // and the interpolations below rely on.
    if (at(1) >= X || at(N) >= X)
        return;

    // N samples span N - 1 intervals: 101 samples at 500 Hz last 200 ms.
    out.intLength = (N - 1) / s.sampleRate * 1000.0;
    // The smaller of the two flank heights counts, so a spike with one low flank gets a low
    // amplitude.
    out.ampl = std::min(X - at(1), X - at(N));

    // Rise, on positions 1 .. k.
    const double A1 = std::fabs(X - at(1));
    // The levels are fractions of the flank height above the first sample. With X = 100, x(1) =
    // 20, riseInt = 0.1 and peakInt = 0.9, A1 is 80 and the levels are 28 and 92.
    const double riseLow = X - (1.0 - s.riseInt) * A1;
    const double riseHigh = X - (1.0 - s.peakInt) * A1;
    // The first samples above the levels: a sample above the higher level is above the lower
    // one, so the higher one is searched from where the lower one was met.
    const auto firstAbove = [&](int p, double level) {
        for (; p <= k; ++p)
            if (at(p) > level)
                return p;
        return -1;
    };
    int i = -1;
    int j = firstAbove(1, riseLow);
    if (riseHigh >= riseLow)
        i = j < 0 ? -1 : firstAbove(j, riseHigh);
    else
        i = firstAbove(1, riseHigh);
    if (i < 0)
        return;
    // Interpolates the fractional position where the level is reached between p - 1 and p. The
    // sample before p is not above the level and p is, so the divisor is positive. With values 20
    // and 60 at positions 4 and 5 and level 28 the result is 4 + 8 / 40 = 4.2. If the first sample
    // is already above, position 1 is used.
    auto crossingBefore = [&](int p, double level) {
        if (p <= 1)
            return 1.0;
        return (p - 1) + (level - at(p - 1)) / (at(p) - at(p - 1));
    };
    // j can be missing here only when the levels are in reverse order; the rise is then counted
    // from the first sample.
    const double tLow = j < 0 ? 1.0 : crossingBefore(j, riseLow);
    const double tHigh = crossingBefore(i, riseHigh);
    out.riseTime = (tHigh - tLow) / s.sampleRate * 1000.0;

    // Fall, on positions k .. N.
    const double A2 = std::fabs(X - at(N));
    const double fallHigh = X - (1.0 - s.peakInt) * A2;
    const double fallLow = X - (1.0 - s.fallInt) * A2;
    // The last samples above the levels: searched from the end, the higher level from where the
    // lower one was met.
    const auto lastAbove = [&](int p, double level) {
        for (; p >= k; --p)
            if (at(p) > level)
                return p;
        return -1;
    };
    int i2 = -1;
    int j2 = lastAbove(N, fallLow);
    if (fallHigh >= fallLow)
        i2 = j2 < 0 ? -1 : lastAbove(j2, fallHigh);
    else
        i2 = lastAbove(N, fallHigh);
    // x(N) lies below both levels, so both lie before N; the guard keeps the reads inside.
    if (i2 < 0 || j2 < 0 || i2 >= N || j2 >= N)
        return;
    // Interpolates between the last sample above the level and its successor; numerator and
    // denominator are both negative or zero above and negative below, giving a share from 0 to 1.
    // With 95 at position 10, 75 at 11 and level 92 the result is 10 + 3 / 20 = 10.15.
    const double uHigh = i2 + (fallHigh - at(i2)) / (at(i2 + 1) - at(i2));
    const double uLow = j2 + (fallLow - at(j2)) / (at(j2 + 1) - at(j2));
    out.fallTime = (uLow - uHigh) / s.sampleRate * 1000.0;
    out.peakTime = (uHigh - tHigh) / s.sampleRate * 1000.0;
    // The three times join at the upper crossings, so their sum is the span from the lower
    // crossing of the rise to the lower crossing of the fall. If it is 0, sharpness becomes -1
    // instead of a division by zero.
    out.rpfTime = out.riseTime + out.peakTime + out.fallTime;
    out.sharpness = out.rpfTime == 0.0 ? -1.0 : out.ampl / out.rpfTime;
    out.valid = true;
}

// Gives each channel's projection onto the waveform scaled to unit length. Only the channel's mean
// is removed: an offset in the waveform cancels in the sum but still enters the norm. A length
// mismatch, an empty window or an all-zero waveform leaves every projection at 0.
void projectChannels(const Eigen::Ref<const Eigen::MatrixXd>& window, const std::vector<double>& x,
                     std::vector<double>& projections)
{
    const Eigen::Index n = window.rows();
    projections.assign(static_cast<size_t>(window.cols()), 0.0);
    if (n == 0 || static_cast<Eigen::Index>(x.size()) != n)
        return;
    const Eigen::Map<const Eigen::VectorXd> wave(x.data(), n);
    const double norm = wave.norm();
    if (norm == 0.0)
        return;
    for (Eigen::Index c = 0; c < window.cols(); ++c) {
        const double mean = window.col(c).mean();
        projections[static_cast<size_t>(c)] = ((window.col(c).array() - mean) * wave.array() / norm).sum();
    }
}

// Copies N rows from row first of a column-wise history into a packed N x channels block and the
// negated column m into waveform. The caller must ensure that first + N stays within rows. window
// only grows, so its size may exceed the block and the dimensions must be passed on separately.
void fillSpikeWindow(const float* history, int rows, int first, int N, int channels, int m, std::vector<double>& window,
                     std::vector<double>& waveform)
{
    const size_t size = static_cast<size_t>(N) * static_cast<size_t>(channels);
    if (window.size() < size)
        window.resize(size);
    for (int c = 0; c < channels; ++c) {
        const float* col = history + static_cast<size_t>(c) * static_cast<size_t>(rows) + first;
        double* out = window.data() + static_cast<size_t>(c) * static_cast<size_t>(N);
        for (int i = 0; i < N; ++i)
            out[i] = static_cast<double>(col[i]);
    }
    waveform.resize(static_cast<size_t>(N));
    const double* wave = window.data() + static_cast<size_t>(m) * static_cast<size_t>(N);
    for (int i = 0; i < N; ++i)
        waveform[static_cast<size_t>(i)] = -wave[i];
}

#if defined(__SSE2__)
namespace {

// A sum as Eigen's vectorised reduction takes it with two-double packets: from `start` (the
// first element on a 16-byte boundary, 0 for an expression of several operands) two alternating
// packet sums, these added, the packet left over, the two halves, then the terms before `start`
// and after the last packet one by one; fewer than two terms after `start`: all one by one.
template <typename Packet, typename Term>
double packetSum(int n, int start, Packet packet, Term term)
{
    start = std::min(start, n);
    const int end = start + (n - start) / 2 * 2;
    const int end2 = start + (n - start) / 4 * 4;
    if (end == start) {
        double res = term(0);
        for (int i = 1; i < n; ++i)
            res += term(i);
        return res;
    }
    __m128d r0 = packet(start);
    if (end - start > 2) {
        __m128d r1 = packet(start + 2);
        for (int i = start + 4; i < end2; i += 4) {
            r0 = _mm_add_pd(r0, packet(i));
            r1 = _mm_add_pd(r1, packet(i + 2));
        }
        r0 = _mm_add_pd(r0, r1);
        if (end > end2)
            r0 = _mm_add_pd(r0, packet(end2));
    }
    double res = _mm_cvtsd_f64(_mm_add_sd(r0, _mm_unpackhi_pd(r0, r0)));
    for (int i = 0; i < start; ++i)
        res += term(i);
    for (int i = end; i < n; ++i)
        res += term(i);
    return res;
}

} // namespace
#endif

// Produces the same waveform and projections as fillSpikeWindow followed by projectChannels, but
// with SSE2 reads the history directly instead of building the double window. Because the waveform
// is negated, channel m itself projects to zero or below; checkField turns the sign back.
void projectHistory(const float* history, int rows, int first, int N, int channels, int m,
                    std::vector<double>& waveform, std::vector<double>& projections)
{
    waveform.resize(static_cast<size_t>(N));
    const float* own = history + static_cast<size_t>(m) * static_cast<size_t>(rows) + first;
    for (int i = 0; i < N; ++i)
        waveform[static_cast<size_t>(i)] = -static_cast<double>(own[i]);
#if defined(__SSE2__)
    projections.assign(static_cast<size_t>(channels), 0.0);
    if (N == 0)
        return;
    const double norm = Eigen::Map<const Eigen::VectorXd>(waveform.data(), N).norm();
    if (norm == 0.0)
        return;
    const double* w = waveform.data();
    const __m128d vn = _mm_set1_pd(norm);
    for (int c = 0; c < channels; ++c) {
        const float* col = history + static_cast<size_t>(c) * static_cast<size_t>(rows) + first;
        const auto value = [col](int i) { return static_cast<double>(col[i]); };
        // Loads eight bytes, exactly two floats, and widens them to doubles, so no float beyond
        // the pair is read.
        const auto pair = [col](int i) {
            return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(col + i))));
        };
        // Column c of an N x channels window from the allocator (16-byte aligned) begins at
        // element c * N: on a boundary when that is even.
        const double mean = packetSum(N, (c * N) & 1, pair, value) / N;
        const __m128d vm = _mm_set1_pd(mean);
        projections[static_cast<size_t>(c)] = packetSum(
                N, 0,
                [&](int i) { return _mm_div_pd(_mm_mul_pd(_mm_sub_pd(pair(i), vm), _mm_loadu_pd(w + i)), vn); },
                [&](int i) { return (value(i) - mean) * w[i] / norm; });
    }
#else
    // The buffer is kept per thread, so repeated calls reuse its storage without sharing it
    // between threads.
    thread_local std::vector<double> window;
    fillSpikeWindow(history, rows, first, N, channels, m, window, waveform);
    projectChannels(Eigen::Map<const Eigen::MatrixXd>(window.data(), N, channels), waveform, projections);
#endif
}

namespace {

double rms(const float* column, int first, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double v = column[first + i];
        sum += v * v;
    }
    return std::sqrt(sum / count);
}

} // namespace

// Fills one flag per neighbour in three lists that run parallel to neighbours, then looks for an
// eye artefact at the frontal electrodes. inside turns false when the data cannot be judged, and
// artefactCheckPasses then ignores the flags.
void checkArtefacts(const ArtefactStreams& st, int centre, int m, const Eigen::MatrixXd& distances,
                    const FrontalElectrodes& fe, const ArtefactSettings& s, ArtefactResult& out)
{
    // Reset in place: the lists keep their storage between segments.
    out.neighbours.clear();
    out.snrFlags.clear();
    out.artefactAmpFlags.clear();
    out.cleanAmpFlags.clear();
    out.selfPosition = -1;
    out.noEyeArtefact = true;
    out.inside = true;
    const int n = static_cast<int>(distances.rows());
    for (int c = 0; c < n && c < st.channels; ++c) {
        if (distances(c, m) <= s.maxDist4Artifacts) {
            if (c == m)
                out.selfPosition = static_cast<int>(out.neighbours.size());
            out.neighbours.push_back(c);
        }
    }
    // The windows are symmetric with the centre sample included: 50 samples on each side give 101.
    // Both must fit into the history, even when the eye check is off, or nothing is evaluated.
    const int W = 2 * s.surSamplesStd + 1;
    const int firstStd = centre - s.surSamplesStd;
    const int We = 2 * s.surSamplesEye + 1;
    const int firstEye = centre - s.surSamplesEye;
    if (firstStd < 0 || firstStd + W > st.rows || firstEye < 0 || firstEye + We > st.rows || out.selfPosition < 0) {
        out.inside = false;
        return;
    }
    auto column = [&](const float* base, int c) { return base + static_cast<size_t>(c) * st.rows; };

    for (int c : out.neighbours) {
        const float* sCol = column(st.stdArtifacts, c);
        const float* eCol = column(st.eyeArtifacts, c);
        const float* wCol = column(st.withoutArtifacts, c);
        double sumS = 0.0;
        double sumT = 0.0;
        for (int i = firstStd; i < firstStd + W; ++i) {
            const double sv = sCol[i];
            // The signal set against the standard artefact is put together from all three streams,
            // sample by sample, before squaring; combining separate RMS values would not give the
            // same result.
            const double tv = static_cast<double>(eCol[i]) - sv + static_cast<double>(wCol[i]);
            sumS += sv * sv;
            sumT += tv * tv;
        }
        const double rmsS = std::sqrt(sumS / W);
        const double rmsT = std::sqrt(sumT / W);
        // The ratio is a plain log10 of amplitudes, so a tenfold signal gives 1, not 20. The small
        // constant keeps the division finite when the artefact column is all zero; a zero signal
        // gives minus infinity and thus flag 0.
        out.snrFlags.push_back(std::log10(rmsT / (rmsS + 1e-10)) >= s.minSNR4StdArtifacts ? 1.0 : 0.0);
        out.artefactAmpFlags.push_back(rmsS <= s.maxStdArtifactAmp ? 1.0 : 0.0);
        out.cleanAmpFlags.push_back(rmsT <= s.maxClarivoAmp ? 1.0 : 0.0);
    }

    // Without both fp1 and fp2 the eye check cannot run, and noEyeArtefact keeps its initial true.
    // The other frontal electrodes may be negative, meaning absent, and are left out of the lists
    // below.
    if (fe.fp1 < 0 || fe.fp2 < 0)
        return;
    const int frontal[] = {fe.fp1, fe.fp2, fe.f3, fe.f7, fe.f4, fe.f8, fe.fz};
    for (int f : frontal)
        if (f >= st.channels) {
            out.inside = false;
            return;
        }
    auto R = [&](int f) {
        const float* eCol = column(st.eyeArtifacts, f);
        const float* sCol = column(st.stdArtifacts, f);
        double sum = 0.0;
        for (int i = firstEye; i < firstEye + We; ++i) {
            const double u = static_cast<double>(eCol[i]) - static_cast<double>(sCol[i]);
            sum += u * u;
        }
        return std::sqrt(sum / We);
    };
    auto Q = [&](int f, double r) { return std::log10(rms(column(st.withoutArtifacts, f), firstEye, We) / (r + 1e-10)); };

    const double r1 = R(fe.fp1);
    const double r2 = R(fe.fp2);
    const double ratio = r1 / r2;
    // An eye artefact must reach both sides with similar strength. With maxFpxRatio = 2 only
    // ratios strictly between 0.5 and 2 go on; others keep noEyeArtefact true.
    if (ratio >= s.maxFpxRatio || ratio <= 1.0 / s.maxFpxRatio || !s.eyeCheckOn)
        return;

    using Pair = std::pair<int, double>;
    std::vector<Pair> left{{fe.fp1, r1}};
    std::vector<Pair> right{{fe.fp2, r2}};
    for (int f : {fe.f3, fe.f7, fe.fz})
        if (f >= 0)
            left.emplace_back(f, R(f));
    for (int f : {fe.f4, fe.f8, fe.fz})
        if (f >= 0)
            right.emplace_back(f, R(f));
    // Largest amplitude first; equal amplitudes are ordered by the higher channel index, so the
    // outcome does not depend on the sort.
    auto order = [](const Pair& a, const Pair& b) { return a.second != b.second ? a.second > b.second : a.first > b.first; };
    std::sort(left.begin(), left.end(), order);
    std::sort(right.begin(), right.end(), order);

    // The field must fall off behind the front: fp1 and fp2 have to lead their lists and exceed
    // the runner-up by more than minEyeFieldRatio. For example 120 against 60 gives 2 and passes a
    // limit of 1.5. If neither side has a further electrode, the falloff is taken for granted; if
    // only one side has, eyeLike stays false.
    bool eyeLike = false;
    if (left.size() == 1 && right.size() == 1)
        eyeLike = true;
    else if (left.size() >= 2 && right.size() >= 2 && left[0].first == fe.fp1 && right[0].first == fe.fp2)
        eyeLike = left[0].second / left[1].second > s.minEyeFieldRatio
            && right[0].second / right[1].second > s.minEyeFieldRatio;
    // Both sides must show a large eye part and little remaining signal relative to it; one side
    // failing either test is enough to rule the artefact out.
    if (eyeLike && Q(fe.fp1, r1) < s.minSNR4EyeArtifacts && r1 > s.maxEyeArtifactAmp
        && Q(fe.fp2, r2) < s.minSNR4EyeArtifacts && r2 > s.maxEyeArtifactAmp)
        out.noEyeArtefact = false;
}

// A segment that could not be judged passes. Otherwise the spike channel's own SNR flag must be
// set, and each list's mean must reach minNbClearElecs. As the flags are 0 or 1, that limit acts
// as a share, not a count: four clear neighbours of five give 0.8.
bool artefactCheckPasses(const ArtefactResult& r, double minNbClearElecs)
{
    if (!r.inside)
        return true;
    auto mean = [](const std::vector<double>& v) {
        double sum = 0.0;
        for (double e : v)
            sum += e;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    const size_t self = static_cast<size_t>(r.selfPosition);
    return std::fabs(r.snrFlags[self] - 1.0) < 0.0001 && mean(r.artefactAmpFlags) >= minNbClearElecs
        && mean(r.cleanAmpFlags) >= minNbClearElecs && mean(r.snrFlags) >= minNbClearElecs && r.noEyeArtefact;
}

// Correlates the measured field around channel m with two candidates: the model dipole's field and
// a field present at m alone. The second guards against a single noisy electrode that happens to
// resemble the dipole.
void checkField(const std::vector<double>& projections, int m, const Eigen::MatrixXd& distances,
                const Eigen::MatrixXd& modelField, double maxDist, FieldResult& out)
{
    out = FieldResult();
    std::vector<int> near;
    const int n = static_cast<int>(std::min<Eigen::Index>(distances.rows(), static_cast<Eigen::Index>(projections.size())));
    for (int c = 0; c < n; ++c)
        if (distances(c, m) <= maxDist && c < modelField.rows() && m < modelField.cols())
            near.push_back(c);
    // Two points always correlate perfectly or not at all meaningfully, so at least three channels
    // are required; with fewer, applicable is not set and fieldCheckPasses lets the segment
    // through.
    if (near.size() < 3)
        return;
    const auto k = static_cast<Eigen::Index>(near.size());
    Eigen::MatrixXd data(k, 2);
    Eigen::MatrixXd single(k, 2);
    for (Eigen::Index i = 0; i < k; ++i) {
        const int c = near[static_cast<size_t>(i)];
        data(i, 0) = -projections[static_cast<size_t>(c)];
        data(i, 1) = modelField(c, m);
        single(i, 0) = -projections[static_cast<size_t>(c)];
        single(i, 1) = c == m ? 1.0 : 0.0;
    }
    Eigen::MatrixXd corr;
    correlationMatrix(data, corr);
    out.modelCorrelation = corr(0, 1);
    correlationMatrix(single, corr);
    out.oneElectrodeCorrelation = corr(0, 1);
    out.applicable = true;
}

bool fieldCheckPasses(const FieldResult& r, double minFieldCorr, double minFieldDiff)
{
    if (!r.applicable)
        return true;
    return r.modelCorrelation - r.oneElectrodeCorrelation >= minFieldDiff && r.modelCorrelation >= minFieldCorr;
}

// Builds one column per channel: the potentials of a dipole placed beneath that electrode and
// pointing at it. leadField holds three columns per source position, one for each direction
// component, and its rows must match the columns of rereference. An unusable source space or lead
// field yields a field of zeros.
void computeModelField(const Eigen::MatrixXd& centre, const Eigen::MatrixXd& positions,
                       const Eigen::MatrixXd& sourceSpace, const Eigen::MatrixXd& leadField,
                       const Eigen::MatrixXd& rereference, double dipolDepth, Eigen::MatrixXd& modelField)
{
    const Eigen::Index channels = positions.rows();
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(leadField.rows(), channels);
    if (sourceSpace.rows() == 0 || sourceSpace.cols() < 3 || leadField.cols() < 3 * sourceSpace.rows()) {
        modelField = rereference * G;
        return;
    }
    const Eigen::RowVector3d c = centre.row(0).head<3>();
    for (Eigen::Index i = 0; i < channels; ++i) {
        const Eigen::RowVector3d pos = positions.row(i).head<3>();
        // dipolDepth is the percentage of the way from the centre to the electrode: at 70, an
        // electrode 10 units out has its target point 7 units out. The nearest source position
        // replaces that point, the first one winning a tie.
        const Eigen::RowVector3d point = c + (pos - c) * dipolDepth / 100.0;
        Eigen::Index voxel = 0;
        double best = std::numeric_limits<double>::infinity();
        for (Eigen::Index v = 0; v < sourceSpace.rows(); ++v) {
            const double d = (sourceSpace.row(v).head<3>() - point).squaredNorm();
            if (d < best) {
                best = d;
                voxel = v;
            }
        }
        // The direction starts at the chosen source position, not at the target point. If that
        // position coincides with the electrode the vector stays zero, the column becomes zero and
        // the warning below is issued.
        Eigen::Vector3d direction = (pos - sourceSpace.row(voxel).head<3>()).transpose();
        const double length = direction.norm();
        if (length > 0.0)
            direction /= length;
        G.col(i) = leadField.middleCols(3 * voxel, 3) * direction;
    }
    // Scales each column to 1 at its own channel, which also flips it when that potential is
    // negative. This takes row i of leadField as channel i. It happens before rereferencing, so
    // the final value at the channel may differ from 1.
    for (Eigen::Index i = 0; i < channels && i < G.rows(); ++i) {
        const double diagonal = G(i, i);
        if (diagonal != 0.0)
            G.col(i) /= diagonal;
        else
            qWarning().noquote() << QStringLiteral("Peakprobe: the model dipole under channel %1 gives no potential at "
                                                   "that channel; its model field stays unscaled.")
                                        .arg(i + 1);
    }
    modelField = rereference * G;
}

} // namespace peakprobe
