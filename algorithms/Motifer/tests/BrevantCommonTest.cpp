#include <motifer/BrevantCommon.h>
#include <gtest/gtest.h>
TEST(BrevantCommon, Placeholder) {}
