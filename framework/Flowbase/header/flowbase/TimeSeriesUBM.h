#pragma once

#include <flowbase/MatrixShift.h>
#include <flowbase/TimeSeriesBase.h>
#include <flowbase/TimeSeriesInfo.h>
#include <flowbase/WindowBuffer.h>
#include <flowbase/api.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <QDebug>

#include <cstdint>
#include <vector>

namespace ublas = boost::numeric::ublas;

// Two-dimensional time-series container: one data matrix (rows: dimension 0, columns:
// dimension 1) and, when reliabilityOn, a float reliability matrix of the same shape.
//
// A sliding window (setSlidingWindow before initialize, time dimension 0 only) keeps the same
// column-major window, columns of extent(0) samples one after the other, in a ring of at least
// its size mapped twice back to back: the cyclic shift moves where the window begins, so that
// the newest rows of each column fall on the oldest rows of the next one, and the window stays
// contiguous across the ring's end without any copy. Where the system cannot map a ring, the
// buffer is plain and twice the window's size, and the rows that survive are copied back to its
// start when its end is reached. A window that a shift empties stays where it is. The
// newest rows are zeroed when the window is next accessed, unless a write of all of them comes
// first (dataColumnsToWrite). Its owner reads and writes the window only through getDataPtr()
// and getReliabPtr(); data and reliab then stay empty. The window keeps the extents it was
// initialised with.
template <typename T, typename L>
class FLOWBASE_API TimeSeriesUBM : public TimeSeriesBase
{
public:
    TimeSeriesUBM() { infoChanged(); }
    TimeSeriesUBM(const TimeSeriesUBM&) = default;
    TimeSeriesUBM& operator=(const TimeSeriesUBM&) = default;
    virtual ~TimeSeriesUBM() = default;

    // Stores the description and validates it: 0 when valid, 1 when not (it stays stored).
    int setTSInfo(TimeSeriesInfo<2> info);
    TimeSeriesInfo<2> getTSInfo() const { return tsInfo; }

    int initialize(bool reliabilityOn) override;
    int cyclicShift() override;
    int reset() override;

    T* getDataPtr()
    {
        ++dataAccesses;
        if (!sliding)
            return data.data().begin();
        zeroNewestData();
        return slideData.data() + slideBegin;
    }
    float* getReliabPtr()
    {
        if (!reliabilityOn)
            return nullptr;
        if (!sliding)
            return reliab.data().begin();
        zeroNewestReliab();
        return slideReliab.data() + slideBegin;
    }

    const T* getDataPtr() const { return const_cast<TimeSeriesUBM*>(this)->getDataPtr(); }
    const float* getReliabPtr() const { return const_cast<TimeSeriesUBM*>(this)->getReliabPtr(); }

    // Asks for a sliding window at the next initialize (kept over reset). Only for an owner that
    // uses getDataPtr()/getReliabPtr() and never data or reliab.
    void setSlidingWindow(bool on) { slidingWanted = on; }
    bool isSlidingWindow() const { return sliding; }

    // The window as columns (rows = extent(0)) in either layout: what the connectors read and write.
    flowbase::detail::Columns<T> dataColumns();
    flowbase::detail::Columns<float> reliabColumns();
    // The same for a caller that writes rows fr..lr, columns fc..lc whole: a sliding window's
    // newest rows that the range covers are not zeroed first.
    flowbase::detail::Columns<T> dataColumnsToWrite(int fr, int lr, int fc, int lc);
    flowbase::detail::Columns<float> reliabColumnsToWrite(int fr, int lr, int fc, int lc);
    // Both of them for a sliding window whose caller writes the range of data and, when
    // withReliab, of the reliabilities: the first element of the range in each (reliab null
    // without) and the distance of its columns. False, and nothing noted, when the range is
    // empty or does not lie inside the window.
    bool rangeToWrite(int fr, int lr, int fc, int lc, bool withReliab, T*& d, float*& r, std::size_t& stride);
    // The same in two steps, for a caller that writes one range cycle after cycle: what the
    // range and the window's layout decide, found once (valid false where rangeToWrite answers
    // false), and the places of each write. The slot stays right while getLayoutVersion() stays.
    struct WriteSlot
    {
        std::size_t offset = 0; // of the range's first element in the window
        std::size_t reach = 0;  // rows from the range's first row to the window's end
        long long first = 0;    // the range's first row
        bool toEnd = false;     // whole columns down to the window's end
        bool inRows = false;    // rows inside the description's extent
        bool valid = false;
    };
    WriteSlot writeSlot(int fr, int lr, int fc, int lc, bool withReliab) const;
    Q_ALWAYS_INLINE void slotToWrite(const WriteSlot& slot, bool withReliab, T*& d, float*& r)
    {
        if (slot.toEnd && slot.reach >= dataRowsToZero)
            dataRowsToZero = 0;
        dataNewestWrites += slot.inRows && !dataNewestRead
                && slot.first >= static_cast<long long>(infoRows) - static_cast<long long>(dataShiftRows)
            ? 1
            : 0;
        ++dataAccesses;
        zeroNewestData();
        d = slideData.data() + slideBegin + slot.offset;
        r = nullptr;
        if (withReliab) {
            if (slot.toEnd && slot.reach >= reliabRowsToZero)
                reliabRowsToZero = 0;
            zeroNewestReliab();
            r = slideReliab.data() + slideBegin + slot.offset;
        }
    }
    std::size_t windowStride() const { return windowRows; }

    ublas::matrix<T, L> data;
    ublas::matrix<float, L> reliab;

protected:
    void resetTSI();
    // Takes up a changed tsInfo: every change of it, here or in a derived class, calls this.
    void infoChanged()
    {
        infoRows = tsInfo.extent(0);
        infoCols = tsInfo.extent(1);
        const int spc = tsInfo.samplesPerCycle;
        shiftEmpties = tsInfo.timeDim == -1 || (tsInfo.timeDim == 0 && spc >= std::max(0, infoRows))
            || (tsInfo.timeDim == 1 && spc >= std::max(0, infoCols));
        ++infoVersion;
    }
    // A shift that empties matrices of the description's shape: zeroes them; false, and nothing
    // done, for any other shift (a sliding window's, one that keeps rows, a wrong shape).
    Q_ALWAYS_INLINE bool emptyingShift()
    {
        if (!shiftEmpties || sliding)
            return false;
        const auto e0 = static_cast<std::size_t>(std::max(0, infoRows));
        const auto e1 = static_cast<std::size_t>(std::max(0, infoCols));
        if (data.size1() != e0 || data.size2() != e1
            || (reliabilityOn && (reliab.size1() != e0 || reliab.size2() != e1)))
            return false;
        flowbase::detail::zeroMatrix(data);
        if (reliabilityOn)
            flowbase::detail::zeroMatrix(reliab);
        return true;
    }
    // Counts the changes of tsInfo, for what a derived class keeps of it.
    std::uint64_t getInfoVersion() const { return infoVersion; }
    // Counts the changes of tsInfo and the initialisations (the window's layout).
    std::uint64_t getLayoutVersion() const { return infoVersion + initCount; }

    bool reliabilityOn = false;

private:
    int checkMatrixDimensions() const;
    void slideRows(std::size_t s);
    template <typename E>
    void prefetchNewest(const flowbase::detail::WindowBuffer<E>& buffer, std::size_t s) const;
    // Copies rows s.. of each column of the window to the window that begins at s.
    template <typename E>
    void keepSurvivors(flowbase::detail::WindowBuffer<E>& buffer, std::size_t s) const;
    // Gives the window buffers room for e0 x e1: a ring when both can have one.
    void assignWindow(std::size_t e0, std::size_t e1);
    // Zeroes the newest rows of each column left by the last shift, once.
    void zeroNewestData()
    {
        if (dataRowsToZero != 0)
            zeroNewest(slideData, dataRowsToZero);
    }
    void zeroNewestReliab()
    {
        if (reliabRowsToZero != 0)
            zeroNewest(slideReliab, reliabRowsToZero);
    }
    template <typename E>
    void zeroNewest(flowbase::detail::WindowBuffer<E>& buffer, std::size_t& rowsToZero);
    // True when rows fr..lr, columns fc..lc cover the newest `rowsToZero` rows of every column.
    bool coversNewest(int fr, int lr, int fc, int lc, std::size_t rowsToZero) const;

    // The extents of tsInfo, and its changes.
    int infoRows = 0;
    int infoCols = 0;
    std::uint64_t infoVersion = 0;
    std::uint64_t initCount = 0;
    bool slidingWanted = false;
    bool sliding = false;
    bool shiftEmpties = false; // every shift empties the matrices whole
    std::size_t slideBegin = 0;
    std::size_t windowRows = 0;
    std::size_t windowCols = 0;
    std::size_t dataRowsToZero = 0;
    std::size_t reliabRowsToZero = 0;
    flowbase::detail::WindowBuffer<T> slideData;
    flowbase::detail::WindowBuffer<float> slideReliab;
    // Applies f to data and, when reliabilityOn, to reliab.
    template <typename F>
    void eachMatrix(F&& f)
    {
        f(data);
        if (reliabilityOn)
            f(reliab);
    }

public:
    // For the one reader that follows a sliding window cycle by cycle, reading it through
    // dataToRead() and keeping what it made of it: the window is the one it read last moved on
    // by shiftRows rows, all but those newest rows unchanged, when `shifts` went up by exactly
    // one and `olderWrites` stayed. Counted as writes that may reach older rows: every mutable
    // getDataPtr() and dataColumns() (their owner may write anywhere), initialize, and a
    // dataColumnsToWrite() reaching beyond the newest rows of the last shift or coming after
    // the reader read them.
    struct DataHistory
    {
        std::uint64_t shifts = 0;
        std::uint64_t olderWrites = 0;
        std::size_t shiftRows = 0; // rows the last shift made new
    };
    DataHistory dataHistory() const { return {dataShifts, dataAccesses - dataNewestWrites, dataShiftRows}; }
    // The window, as getDataPtr(), for reading only: not counted as a write; its newest rows
    // count as read.
    const T* dataToRead()
    {
        if (!sliding)
            return getDataPtr();
        zeroNewestData();
        dataNewestRead = true;
        return slideData.data() + slideBegin;
    }

private:
    void noteShift(std::size_t s)
    {
        ++dataShifts;
        dataShiftRows = s;
        dataNewestRead = false;
    }
    void restartHistory()
    {
        ++dataAccesses;
        dataShiftRows = 0;
        dataNewestRead = false;
    }
    bool writesNewestOnly(int fr, int lr) const
    {
        const auto rows = static_cast<long long>(infoRows);
        return sliding && !dataNewestRead && fr <= lr && fr >= rows - static_cast<long long>(dataShiftRows) && lr < rows;
    }
    std::uint64_t dataShifts = 0;
    std::uint64_t dataAccesses = 0;     // all accesses that may write, newest-only writes included
    std::uint64_t dataNewestWrites = 0; // of those, writes of newest rows before they were read
    std::size_t dataShiftRows = 0;
    bool dataNewestRead = false;

protected:
    // Behind the members that every cycle reads: a cycle reads only its first two fields, and
    // so touches fewer of the object's cache lines.
    TimeSeriesInfo<2> tsInfo;
};

template <typename T, typename L>
int TimeSeriesUBM<T, L>::setTSInfo(TimeSeriesInfo<2> info)
{
    const int rc = storeTSInfo(tsInfo, std::move(info));
    infoChanged();
    return rc;
}

template <typename T, typename L>
int TimeSeriesUBM<T, L>::initialize(bool reliabilityOn_)
{
    if (!validForInit(tsInfo))
        return -1;
    reliabilityOn = reliabilityOn_;
    ++initCount;
    const auto e0 = static_cast<std::size_t>(tsInfo.extent(0));
    const auto e1 = static_cast<std::size_t>(tsInfo.extent(1));
    sliding = slidingWanted && tsInfo.timeDim == 0 && e0 > 0 && e1 > 0;
    restartHistory();
    slideBegin = 0;
    windowRows = sliding ? e0 : 0;
    windowCols = sliding ? e1 : 0;
    dataRowsToZero = reliabRowsToZero = 0;
    slideData.clear();
    slideReliab.clear();
    if (sliding) {
        data.resize(0, 0, false);
        reliab.resize(0, 0, false);
        assignWindow(e0, e1);
        initialized = true;
        return 0;
    }
    data.resize(e0, e1, false);
    flowbase::detail::zeroMatrix(data);
    if (reliabilityOn) {
        reliab.resize(e0, e1, false);
        flowbase::detail::zeroMatrix(reliab);
    }
    initialized = true;
    return 0;
}

template <typename T, typename L>
inline flowbase::detail::Columns<T> TimeSeriesUBM<T, L>::dataColumns()
{
    ++dataAccesses;
    if (!sliding)
        return flowbase::detail::columnsOf(data);
    zeroNewestData();
    return {slideData.data() + slideBegin, windowRows, windowCols};
}

template <typename T, typename L>
inline flowbase::detail::Columns<float> TimeSeriesUBM<T, L>::reliabColumns()
{
    if (!sliding)
        return flowbase::detail::columnsOf(reliab);
    if (!reliabilityOn)
        return {};
    zeroNewestReliab();
    return {slideReliab.data() + slideBegin, windowRows, windowCols};
}

template <typename T, typename L>
inline bool TimeSeriesUBM<T, L>::coversNewest(int fr, int lr, int fc, int lc, std::size_t rowsToZero) const
{
    return fr >= 0 && fc == 0 && static_cast<std::size_t>(lr) + 1 == windowRows && lr >= fr
        && static_cast<std::size_t>(lc) + 1 == windowCols && windowRows - static_cast<std::size_t>(fr) >= rowsToZero;
}

template <typename T, typename L>
inline flowbase::detail::Columns<T> TimeSeriesUBM<T, L>::dataColumnsToWrite(int fr, int lr, int fc, int lc)
{
    if (sliding && coversNewest(fr, lr, fc, lc, dataRowsToZero))
        dataRowsToZero = 0;
    dataNewestWrites += writesNewestOnly(fr, lr) ? 1 : 0;
    return dataColumns();
}

template <typename T, typename L>
inline flowbase::detail::Columns<float> TimeSeriesUBM<T, L>::reliabColumnsToWrite(int fr, int lr, int fc, int lc)
{
    if (sliding && coversNewest(fr, lr, fc, lc, reliabRowsToZero))
        reliabRowsToZero = 0;
    return reliabColumns();
}

template <typename T, typename L>
inline bool TimeSeriesUBM<T, L>::rangeToWrite(int fr, int lr, int fc, int lc, bool withReliab, T*& d, float*& r,
                                              std::size_t& stride)
{
    const WriteSlot slot = writeSlot(fr, lr, fc, lc, withReliab);
    if (!slot.valid)
        return false;
    slotToWrite(slot, withReliab, d, r);
    stride = windowRows;
    return true;
}

template <typename T, typename L>
typename TimeSeriesUBM<T, L>::WriteSlot TimeSeriesUBM<T, L>::writeSlot(int fr, int lr, int fc, int lc, bool withReliab) const
{
    WriteSlot slot;
    if (!sliding || fr < 0 || fc < 0 || lr < fr || lc < fc || static_cast<std::size_t>(lr) >= windowRows
        || static_cast<std::size_t>(lc) >= windowCols || (withReliab && !reliabilityOn))
        return slot;
    slot.toEnd = fc == 0 && static_cast<std::size_t>(lr) + 1 == windowRows && static_cast<std::size_t>(lc) + 1 == windowCols;
    slot.reach = windowRows - static_cast<std::size_t>(fr);
    slot.offset = static_cast<std::size_t>(fc) * windowRows + static_cast<std::size_t>(fr);
    slot.first = fr;
    slot.inRows = lr < infoRows;
    slot.valid = true;
    return slot;
}

template <typename T, typename L>
void TimeSeriesUBM<T, L>::assignWindow(std::size_t e0, std::size_t e1)
{
    const std::size_t n = e0 * e1;
    // A window that every shift empties never moves: it needs no ring.
    const std::size_t spc = static_cast<std::size_t>(std::max(0, tsInfo.samplesPerCycle));
    const std::size_t page = spc < e0 ? flowbase::detail::mirrorPage() : 0;
    const std::size_t unit = page / std::min(sizeof(T), sizeof(float));
    if (unit != 0 && page % sizeof(T) == 0 && page % sizeof(float) == 0) {
        const std::size_t ring = (n + unit - 1) / unit * unit;
        if (slideData.assignRing(ring) && (!reliabilityOn || slideReliab.assignRing(ring)))
            return;
    }
    slideData.assignPlain(2 * n);
    if (reliabilityOn)
        slideReliab.assignPlain(2 * n);
    else
        slideReliab.clear();
}

template <typename T, typename L>
template <typename E>
void TimeSeriesUBM<T, L>::zeroNewest(flowbase::detail::WindowBuffer<E>& buffer, std::size_t& rowsToZero)
{
    if (rowsToZero == 0)
        return;
    const std::size_t rows = windowRows;
    E* window = buffer.data() + slideBegin;
    for (std::size_t c = 0; c < windowCols; ++c) {
        E* tail = window + c * rows + rows - rowsToZero;
        std::fill(tail, tail + rowsToZero, E(0));
    }
    rowsToZero = 0;
}

template <typename T, typename L>
template <typename E>
void TimeSeriesUBM<T, L>::keepSurvivors(flowbase::detail::WindowBuffer<E>& buffer, std::size_t s) const
{
    const std::size_t rows = windowRows;
    const E* from = buffer.data() + slideBegin + s;
    E* to = buffer.data() + s;
    for (std::size_t c = 0; c < windowCols; ++c)
        std::copy(from + c * rows, from + c * rows + (rows - s), to + c * rows);
}

template <typename T, typename L>
Q_ALWAYS_INLINE void TimeSeriesUBM<T, L>::slideRows(std::size_t s)
{
    const std::size_t rows = windowRows;
    const std::size_t n = rows * windowCols;
    s = std::min(s, rows);
    if (s == rows) { // nothing survives: the whole window is newest, where it lies
        dataRowsToZero = rows;
        reliabRowsToZero = reliabilityOn ? rows : 0;
        noteShift(s);
        return;
    }
    zeroNewestData();
    if (reliabilityOn)
        zeroNewestReliab();
    if (const std::size_t ring = slideData.ring(); ring != 0) {
        // The newest rows take the places of the oldest ones in the ring.
        slideBegin += s;
        if (slideBegin >= ring)
            slideBegin -= ring;
    } else {
        if (slideBegin + s + n > slideData.size()) {
            // The newest rows of each column after the shift are zeroed or written, so only the
            // rows that survive are copied.
            keepSurvivors(slideData, s);
            if (reliabilityOn)
                keepSurvivors(slideReliab, s);
            slideBegin = 0;
        }
        slideBegin += s;
    }
    dataRowsToZero = s;
    reliabRowsToZero = reliabilityOn ? s : 0;
    // The newest rows are written in the coming cycle, a window's length after they were last
    // touched: asked for now, they are in the cache by then.
    prefetchNewest(slideData, s);
    if (reliabilityOn)
        prefetchNewest(slideReliab, s);
    noteShift(s);
}

template <typename T, typename L>
template <typename E>
Q_ALWAYS_INLINE void TimeSeriesUBM<T, L>::prefetchNewest(const flowbase::detail::WindowBuffer<E>& buffer, std::size_t s) const
{
    constexpr std::size_t line = 64 / sizeof(E);
    const std::size_t rows = windowRows;
    const E* window = buffer.data() + slideBegin;
    for (std::size_t c = 0; c < windowCols; ++c) {
        const E* tail = window + c * rows + rows - s;
        for (std::size_t i = 0; i < s; i += line)
            __builtin_prefetch(tail + i, 1, 3);
        __builtin_prefetch(tail + s - 1, 1, 3);
    }
}

template <typename T, typename L>
inline int TimeSeriesUBM<T, L>::checkMatrixDimensions() const
{
    const auto e0 = static_cast<std::size_t>(std::max(0, infoRows));
    const auto e1 = static_cast<std::size_t>(std::max(0, infoCols));
    if (sliding)
        return dimensionsResult(windowRows == e0 && windowCols == e1 && slideData.data()
                                && (!reliabilityOn || slideReliab.data()));
    bool ok = data.size1() == e0 && data.size2() == e1;
    if (ok && reliabilityOn)
        ok = reliab.size1() == e0 && reliab.size2() == e1;
    return dimensionsResult(ok);
}

template <typename T, typename L>
int TimeSeriesUBM<T, L>::cyclicShift()
{
    if (emptyingShift())
        return 0;
    if (checkMatrixDimensions() != 0)
        return shiftRefused();
    const std::size_t s = static_cast<std::size_t>(std::max(0, tsInfo.samplesPerCycle));
    switch (tsInfo.timeDim) {
    case -1:
        eachMatrix([](auto& m) { flowbase::detail::zeroMatrix(m); });
        break;
    case 0:
        if (sliding)
            slideRows(s);
        else
            eachMatrix([s](auto& m) { flowbase::detail::shiftRowsUp(m, s); });
        break;
    case 1:
        eachMatrix([s](auto& m) { flowbase::detail::shiftColumnsLeft(m, s); });
        break;
    default:
        break;
    }
    return 0;
}

template <typename T, typename L>
void TimeSeriesUBM<T, L>::resetTSI()
{
    tsInfo = TimeSeriesInfo<2>();
    infoChanged();
    data.resize(0, 0, false);
    if (reliabilityOn)
        reliab.resize(0, 0, false);
    sliding = false;
    slideBegin = 0;
    windowRows = windowCols = 0;
    dataRowsToZero = reliabRowsToZero = 0;
    slideData.clear();
    slideReliab.clear();
}

template <typename T, typename L>
int TimeSeriesUBM<T, L>::reset()
{
    resetTSI();
    initialized = false;
    return 0;
}

extern template class FLOWBASE_API TimeSeriesUBM<float, ublas::column_major>;
extern template class FLOWBASE_API TimeSeriesUBM<double, ublas::column_major>;
