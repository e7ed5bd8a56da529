/*
 * Keeps a window of samples as separate matrices and moves it forward each cycle, filling the
 * freed places with zeros. A description is stored first, initialize then sizes the buffers from
 * it, and cyclicShift checks that buffers and description still agree before it moves anything.
 * Dimension 0 is the row, dimension 1 the column and dimension 2 the position in the circular
 * buffer, so the time dimension decides whether elements move inside each matrix or whole matrices
 * rotate. reset drops both the description and the storage, after which a new description and
 * initialize are needed.
 */
#pragma once

#include <flowbase/MatrixShift.h>
#include <flowbase/TimeSeriesBase.h>
#include <flowbase/TimeSeriesInfo.h>
#include <flowbase/api.h>

#include <boost/circular_buffer.hpp>
#include <boost/numeric/ublas/matrix.hpp>

#include <QDebug>

namespace ublas = boost::numeric::ublas;

// Three-dimensional time-series container: a circular buffer of equally sized matrices, one per
// index of dimension 2 (oldest first), and a buffer of float reliability matrices beside it.
template <typename T, typename L>
class FLOWBASE_API TimeSeriesVUBM : public TimeSeriesBase
{
public:
    TimeSeriesVUBM() = default;
    TimeSeriesVUBM(const TimeSeriesVUBM&) = default;
    TimeSeriesVUBM& operator=(const TimeSeriesVUBM&) = default;
    virtual ~TimeSeriesVUBM() = default;

    // Stores the description and validates it: 0 when valid, 1 when not (it stays stored).
    int setTSInfo(TimeSeriesInfo<3> info);
    TimeSeriesInfo<3> getTSInfo() const { return tsInfo; }

    int initialize(bool reliabilityOn) override;
    int cyclicShift() override;
    int reset() override;

    // Points at the oldest matrix only: each matrix has its own allocation, so the pointer must
    // not be run on into the next index of dimension 2. After a shift along dimension 2, fetch it
    // again, because the old front storage may by then hold the newest matrix.
    T* getDataPtr() { return data.empty() ? nullptr : data.front().data().begin(); }
    float* getReliabPtr() { return (reliabilityOn && !reliab.empty()) ? reliab.front().data().begin() : nullptr; }

    // Public, so callers can resize the matrices; cyclicShift therefore compares the sizes with
    // tsInfo on every call.
    boost::circular_buffer<ublas::matrix<T, L>> data;
    boost::circular_buffer<ublas::matrix<float, L>> reliab;

protected:
    void resetTSI();

    TimeSeriesInfo<3> tsInfo;
    // While false, reliab is neither sized, shifted nor checked, and getReliabPtr returns null.
    // reset leaves the flag as it is.
    bool reliabilityOn = true;

private:
    int checkMatrixDimensions() const;
    // Applies f to every matrix of data and, when reliabilityOn, of reliab.
    template <typename F>
    void eachMatrix(F&& f)
    {
        for (auto& m : data)
            f(m);
        if (reliabilityOn)
            for (auto& m : reliab)
                f(m);
    }

    template <typename M>
    static void sizeBuffer(boost::circular_buffer<M>& buf, std::size_t count, std::size_t rows, std::size_t cols)
    {
        flowbase::detail::setCount(buf, count);
        for (auto& m : buf) {
            // With false the old contents are not preserved and the elements are unspecified,
            // hence the zeroing that follows.
            m.resize(rows, cols, false);
            flowbase::detail::zeroMatrix(m);
        }
    }

    // Drops the s oldest matrices and appends s zero matrices, reusing the dropped storage.
    template <typename M>
    static void rotateBuffer(boost::circular_buffer<M>& buf, std::size_t s, std::size_t rows, std::size_t cols)
    {
        for (std::size_t k = 0; k < s && !buf.empty(); ++k) {
            M m;
            // Swapping exchanges storage instead of copying elements. Popping before the push
            // keeps the count constant, so a full buffer does not overwrite its oldest entry.
            m.swap(buf.front());
            buf.pop_front();
            m.resize(rows, cols, false);
            flowbase::detail::zeroMatrix(m);
            buf.push_back(M());
            buf.back().swap(m);
        }
    }
};

template <typename T, typename L>
int TimeSeriesVUBM<T, L>::setTSInfo(TimeSeriesInfo<3> info)
{
    // The buffers are not touched here; after a change of extents, initialize must run before the
    // next cyclicShift.
    return storeTSInfo(tsInfo, std::move(info));
}

template <typename T, typename L>
int TimeSeriesVUBM<T, L>::initialize(bool reliabilityOn_)
{
    if (!validForInit(tsInfo))
        return -1;
    reliabilityOn = reliabilityOn_;
    const auto e0 = static_cast<std::size_t>(tsInfo.extent(0));
    const auto e1 = static_cast<std::size_t>(tsInfo.extent(1));
    const auto e2 = static_cast<std::size_t>(tsInfo.extent(2));
    // Extents 4, 8 and 5 give five matrices of 4 rows and 8 columns.
    sizeBuffer(data, e2, e0, e1);
    if (reliabilityOn)
        sizeBuffer(reliab, e2, e0, e1);
    initialized = true;
    return 0;
}

template <typename T, typename L>
int TimeSeriesVUBM<T, L>::checkMatrixDimensions() const
{
    // Negative extents are clamped to 0, as the conversion to size_t would turn them into huge
    // values.
    const auto e0 = static_cast<std::size_t>(std::max(0, tsInfo.extent(0)));
    const auto e1 = static_cast<std::size_t>(std::max(0, tsInfo.extent(1)));
    const auto e2 = static_cast<std::size_t>(std::max(0, tsInfo.extent(2)));
    bool ok = data.size() == e2;
    for (const auto& m : data)
        ok = ok && m.size1() == e0 && m.size2() == e1;
    if (reliabilityOn) {
        for (const auto& m : reliab)
            ok = ok && m.size1() == e0 && m.size2() == e1;
    }
    return dimensionsResult(ok);
}

template <typename T, typename L>
int TimeSeriesVUBM<T, L>::cyclicShift()
{
    if (checkMatrixDimensions() != 0) {
        qCritical() << "Invalid matrix dimensions";
        return -1;
    }
    // A negative sample count becomes 0, which shifts nothing along dimension 2.
    const std::size_t s = static_cast<std::size_t>(std::max(0, tsInfo.samplesPerCycle));
    const auto e0 = static_cast<std::size_t>(tsInfo.extent(0));
    const auto e1 = static_cast<std::size_t>(tsInfo.extent(1));
    const auto e2 = static_cast<std::size_t>(tsInfo.extent(2));
    switch (tsInfo.timeDim) {
    case -1:
        // Everything becomes zero; the reliability buffer again holds e2 matrices.
        for (auto& m : data)
            flowbase::detail::zeroMatrix(m);
        if (reliabilityOn)
            sizeBuffer(reliab, e2, e0, e1);
        break;
    case 0:
        eachMatrix([s](auto& m) { flowbase::detail::shiftRowsUp(m, s); });
        break;
    case 1:
        eachMatrix([s](auto& m) { flowbase::detail::shiftColumnsLeft(m, s); });
        break;
    case 2:
        // With e2 = 5 and s = 2, the matrices at 2, 3 and 4 move to 0, 1 and 2, and 3 and 4 become
        // zero. When s is at least e2, all are zero.
        rotateBuffer(data, s, e0, e1);
        if (reliabilityOn)
            rotateBuffer(reliab, s, e0, e1);
        break;
    default:
        break;
    }
    return 0;
}

template <typename T, typename L>
void TimeSeriesVUBM<T, L>::resetTSI()
{
    tsInfo = TimeSeriesInfo<3>();
    for (auto& m : data)
        m.resize(0, 0, false);
    for (auto& m : reliab)
        m.resize(0, 0, false);
    data.clear();
    reliab.clear();
}

template <typename T, typename L>
int TimeSeriesVUBM<T, L>::reset()
{
    resetTSI();
    initialized = false;
    return 0;
}

extern template class FLOWBASE_API TimeSeriesVUBM<float, ublas::column_major>;
extern template class FLOWBASE_API TimeSeriesVUBM<double, ublas::column_major>;
