/*
 * Appends events to a list and copies the newest into lastEvent on request, so loadLastEvent() has
 * to return true before isMoveEvent() judges a listed event.
 */
#include <spectrogramanalysis/VireonixSpectrogramEventCache.h>

void VireonixSpectrogramEventCache::addEvent(int code, boost::posix_time::ptime begin, boost::posix_time::ptime end)
{
    events.push_back(Event{code, begin, end});
}

bool VireonixSpectrogramEventCache::loadLastEvent()
{
    if (events.empty())
        return false;
    lastEvent = events.back();
    return true;
}

bool VireonixSpectrogramEventCache::isMoveEvent(bool& forward) const
{
    // Written even when the result is false; code 1 returns true with forward false.
    forward = lastEvent.code == 2;
    return lastEvent.code == 1 || lastEvent.code == 2;
}

void VireonixSpectrogramEventCache::clear()
{
    events.clear();
    montageChanged = false;
}

void VireonixSpectrogramEventCache::setMontageChanged(QString)
{
    montageChanged = true;
}
