#include <vireonixviewermainuicore/ViewerStateCache.h>

ViewerStateCache::ViewerStateCache() : QObject(nullptr)
{
}

void ViewerStateCache::loadFromSettings()
{
}

void ViewerStateCache::storeSessionState(int patientID, int markerID, boost::posix_time::ptime eegTime)
{
    SessionState& state = sessionStates[patientID];
    state.markerId = markerID;
    state.eegTime = eegTime;
    restoreDone = false;
}

bool ViewerStateCache::isSessionRestoreEnabled() const
{
    return false;
}

bool ViewerStateCache::restoreAlreadyDone()
{
    if (restoreDone)
        return true;
    restoreDone = true;
    return false;
}

int ViewerStateCache::storedMarkerId(int patientID) const
{
    const auto it = sessionStates.find(patientID);
    return it == sessionStates.end() ? -1 : it->second.markerId;
}

boost::posix_time::ptime ViewerStateCache::storedEegTime(int patientID) const
{
    const auto it = sessionStates.find(patientID);
    return it == sessionStates.end() ? boost::posix_time::ptime(boost::posix_time::not_a_date_time) : it->second.eegTime;
}
