#pragma once

// The EEG page's request bookkeeping: the queue of page requests made while one is in flight,
// its coalescing, and the check of the channel labels of a recording.

#include <viewerrecords/ViewerParams.h>

#include <deque>

typedef std::deque<s_viewerparams> viewerRequestQueue;

// Appends a request made while one is in flight; at 50 or more waiting only the newest two stay.
void enqueuePageRequest(viewerRequestQueue& queue, const s_viewerparams& request);

// Collapses neighbouring requests: a run of page moves becomes one request for the newest
// position, a filter or montage change merges with a move before it.
void compressRequestQueue(viewerRequestQueue& queue);

// The implant's electrodes "KX_C", "KX_D" and "KX_P": every channel of the first group must be
// one of them, or two of them joined by "-". A setup without groups passes.
bool checkChannelLabels(const s_channelSetup& setup);
