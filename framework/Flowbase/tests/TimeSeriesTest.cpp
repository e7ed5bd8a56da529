#include <flowbase/TimeSeriesUBM.h>
#include <gtest/gtest.h>
TEST(TimeSeries, Dummy) { TimeSeriesUBM<float, ublas::column_major> t; EXPECT_FALSE(t.isInitialized()); }
