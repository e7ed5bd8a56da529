#pragma once

#include <viewerrecords/ViewerParams.h>

// Group by group (the caller has checked that both have as many groups): the same channel
// texts in the same order, electrode types equal ignoring case, colours equal in red, green
// and blue.
bool isSameChannelSetup(const s_channelSetup& received, const s_channelSetup& current);
