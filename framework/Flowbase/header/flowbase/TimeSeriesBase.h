#pragma once

#include <flowbase/TimeSeriesInfo.h>
#include <flowbase/api.h>

#include <QDebug>

// Abstract base of the time-series containers. The module base shifts, resets and checks the
// containers it has registered through this interface.
class FLOWBASE_API TimeSeriesBase
{
public:
    virtual int cyclicShift() = 0;
    virtual int initialize(bool reliabilityOn) = 0;
    virtual int reset() = 0;
    virtual bool isInitialized() const { return initialized; }

protected:
    TimeSeriesBase() = default;
    TimeSeriesBase(const TimeSeriesBase&) = default;
    TimeSeriesBase& operator=(const TimeSeriesBase&) = default;
    ~TimeSeriesBase() = default; // the containers declare their own virtual destructor

    // Steps that both containers take. setTSInfo: stores the description and validates it;
    // 0 when valid, else 1 after a debug line (the invalid description stays stored).
    template <int N>
    static int storeTSInfo(TimeSeriesInfo<N>& own, TimeSeriesInfo<N> info)
    {
        own = std::move(info);
        if (own.checkTSInfo() != 0) {
            qDebug() << "Invalid time series info.";
            return 1;
        }
        return 0;
    }
    // First step of initialize: false (critical line) when the description is invalid.
    template <int N>
    static bool validForInit(const TimeSeriesInfo<N>& info)
    {
        if (info.checkTSInfo() != 0) {
            qCritical() << "Initialization of time series failed.";
            return false;
        }
        return true;
    }
    // Result of checkMatrixDimensions: -1 (critical line) when the shapes do not match. The
    // line is written out of the way, so that the check of every cycle stays small.
    static int dimensionsResult(bool match) { return match ? 0 : dimensionsMismatch(); }
    Q_DECL_COLD_FUNCTION Q_NEVER_INLINE static int dimensionsMismatch()
    {
        qCritical() << "invalid matrix dimensions of data or reliab.";
        return -1;
    }
    // The critical line of a cyclic shift that found the shapes wrong; -1.
    Q_DECL_COLD_FUNCTION Q_NEVER_INLINE static int shiftRefused()
    {
        qCritical() << "Invalid matrix dimensions";
        return -1;
    }

    bool initialized = false;
};
