/*
 * Decides whether two channel setups match, stopping at the first difference.
 */
#include <vireonixviewereegpage/ChannelSetupCompare.h>

bool isSameChannelSetup(const s_channelSetup& received, const s_channelSetup& current)
{
    // Keeps the loop from indexing past the end of current.groups; two setups without groups count
    // as the same.
    if (received.groups.size() != current.groups.size())
        return false;
    for (size_t g = 0; g < received.groups.size(); ++g) {
        const s_channelGroup& a = received.groups[g];
        const s_channelGroup& b = current.groups[g];
        if (a.channels != b.channels)
            return false;
        if (a.electrodeType.compare(b.electrodeType, Qt::CaseInsensitive) != 0)
            return false;
        // Alpha is left out, so a difference in transparency alone is ignored.
        if (a.color.red() != b.color.red() || a.color.green() != b.color.green() || a.color.blue() != b.color.blue())
            return false;
    }
    return true;
}
