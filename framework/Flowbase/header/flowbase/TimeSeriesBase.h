#pragma once

#include <flowbase/api.h>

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

    bool initialized = false;
};
