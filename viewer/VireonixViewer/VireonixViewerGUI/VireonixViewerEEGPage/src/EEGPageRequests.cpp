/*
 * Limits and merges waiting page requests, and vets the channel names of a recording. The
 * functions keep no changing state of their own: the queue belongs to the caller and is altered in
 * place without locking.
 */
#include <vireonixviewereegpage/EEGPageRequests.h>

#include <QStringList>

void enqueuePageRequest(viewerRequestQueue& queue, const s_viewerparams& request)
{
    queue.push_back(request);
    // The new request counts too: with 49 waiting, the 50th drops the oldest 48 and leaves itself
    // and the one before it.
    if (queue.size() >= 50)
        queue.erase(queue.begin(), queue.end() - 2);
}

void compressRequestQueue(viewerRequestQueue& queue)
{
    // Also keeps an empty queue away from queue.back() below.
    if (queue.size() < 2)
        return;
    viewerRequestQueue result;
    bool pushedLast = false;
    for (size_t i = 0; i + 1 < queue.size(); ++i) {
        const s_viewerparams& p = queue[i];
        const s_viewerparams& n = queue[i + 1];
        s_viewerparams m = p;
        bool changed = false;
        auto take = [&changed](QString& mine, const QString& mineOld, const QString& theirs) {
            if (mineOld != theirs) {
                mine = theirs;
                changed = true;
            }
        };
        take(m.filterSettings, p.filterSettings, n.filterSettings);
        take(m.montageName, p.montageName, n.montageName);
        take(m.downSamplingFactor, p.downSamplingFactor, n.downSamplingFactor);
        take(m.processingOptions, p.processingOptions, n.processingOptions);
        const bool sameStart = p.startTime == n.startTime;
        const bool sameCount = p.numberOfSamples == n.numberOfSamples;
        bool merge = changed;
        if (sameStart && !sameCount) {
            m.numberOfSamples = n.numberOfSamples;
            merge = true;
        } else if (!sameStart && sameCount) {
            m.startTime = n.startTime;
            merge = true;
        }
        if (merge) {
            // Carries the merged request into the next comparison. Moves to 10:00, 10:10 and 10:20
            // with equal counts and settings first give 10:10, then 10:20, and the pop below
            // removes the 10:10 entry.
            queue[i + 1] = m;
            result.push_back(m);
            if (pushedLast)
                result.pop_front();
            pushedLast = true;
        } else {
            pushedLast = false;
        }
    }
    // Reached when no pair merged, as with two identical requests.
    if (result.empty())
        result.push_back(queue.back());
    queue = std::move(result);
}

bool checkChannelLabels(const s_channelSetup& setup)
{
    if (setup.groups.empty())
        return true;
    static const QStringList known{QStringLiteral("KX_C"), QStringLiteral("KX_D"), QStringLiteral("KX_P")};
    for (const QString& name : setup.groups.front().channels) {
        // The split yields at least one part, so front() exists; an empty name gives one empty
        // part and is refused.
        const QStringList parts = name.split(QLatin1Char('-'));
        if (!known.contains(parts.front()))
            return false;
        if (parts.size() == 2 && !known.contains(parts[1]))
            return false;
    }
    return true;
}
