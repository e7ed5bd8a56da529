#pragma once

#include <flowbase/MatrixShift.h>
#include <flowbase/TimeSeriesBase.h>
#include <flowbase/TimeSeriesInfo.h>
#include <flowbase/api.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <QDebug>

namespace ublas = boost::numeric::ublas;

// Two-dimensional time-series container: one data matrix (rows: dimension 0, columns:
// dimension 1) and, when reliabilityOn, a float reliability matrix of the same shape.
template <typename T, typename L>
class FLOWBASE_API TimeSeriesUBM : public TimeSeriesBase
{
public:
    TimeSeriesUBM() = default;
    TimeSeriesUBM(const TimeSeriesUBM&) = default;
    TimeSeriesUBM& operator=(const TimeSeriesUBM&) = default;
    virtual ~TimeSeriesUBM() = default;

    // Stores the description and validates it: 0 when valid, 1 when not (it stays stored).
    int setTSInfo(TimeSeriesInfo<2> info);
    TimeSeriesInfo<2> getTSInfo() const { return tsInfo; }

    int initialize(bool reliabilityOn) override;
    int cyclicShift() override;
    int reset() override;

    T* getDataPtr() { return data.data().begin(); }
    float* getReliabPtr() { return reliabilityOn ? reliab.data().begin() : nullptr; }

    ublas::matrix<T, L> data;
    ublas::matrix<float, L> reliab;

protected:
    void resetTSI();

    TimeSeriesInfo<2> tsInfo;
    bool reliabilityOn = false;

private:
    int checkMatrixDimensions() const;
    // Applies f to data and, when reliabilityOn, to reliab.
    template <typename F>
    void eachMatrix(F&& f)
    {
        f(data);
        if (reliabilityOn)
            f(reliab);
    }
};

template <typename T, typename L>
int TimeSeriesUBM<T, L>::setTSInfo(TimeSeriesInfo<2> info)
{
    return storeTSInfo(tsInfo, std::move(info));
}

template <typename T, typename L>
int TimeSeriesUBM<T, L>::initialize(bool reliabilityOn_)
{
    if (!validForInit(tsInfo))
        return -1;
    reliabilityOn = reliabilityOn_;
    const auto e0 = static_cast<std::size_t>(tsInfo.extent(0));
    const auto e1 = static_cast<std::size_t>(tsInfo.extent(1));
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
int TimeSeriesUBM<T, L>::checkMatrixDimensions() const
{
    const auto e0 = static_cast<std::size_t>(std::max(0, tsInfo.extent(0)));
    const auto e1 = static_cast<std::size_t>(std::max(0, tsInfo.extent(1)));
    bool ok = data.size1() == e0 && data.size2() == e1;
    if (ok && reliabilityOn)
        ok = reliab.size1() == e0 && reliab.size2() == e1;
    return dimensionsResult(ok);
}

template <typename T, typename L>
int TimeSeriesUBM<T, L>::cyclicShift()
{
    if (checkMatrixDimensions() != 0) {
        qCritical() << "Invalid matrix dimensions";
        return -1;
    }
    const std::size_t s = static_cast<std::size_t>(std::max(0, tsInfo.samplesPerCycle));
    switch (tsInfo.timeDim) {
    case -1:
        eachMatrix([](auto& m) { flowbase::detail::zeroMatrix(m); });
        break;
    case 0:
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
    data.resize(0, 0, false);
    if (reliabilityOn)
        reliab.resize(0, 0, false);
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
