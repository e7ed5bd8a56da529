/*
 * Remembers, per patient ID, the last marker and EEG time in a map and mirrors them to an INI file
 * whose values are stored encrypted. loadFromSettings fills the map from the file,
 * storeSessionState changes one entry and writes it out at once, and the stored getters look at
 * the map alone, so loading has to come first if values of an earlier run are wanted. A one-shot
 * flag records that a restore was handed out, and each write clears it again.
 */
#include <vireonixviewermainuicore/ViewerStateCache.h>

#include <commonconfig/StoredPassword.h>
#include <dbwatcher/WatcherSupport.h>

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace pt = boost::posix_time;

namespace {

const QString SessionsGroup = QStringLiteral("UserPatientSessions");

// Text that is not a number gives 0, which loadFromSettings takes as "no patient" and skips.
int decryptedNumber(const QSettings& settings, const QString& key)
{
    return decryptStoredPassword(settings.value(key).toString()).trimmed().toInt();
}

} // namespace

ViewerStateCache::ViewerStateCache() : QObject(nullptr)
{
}

QString ViewerStateCache::settingsFilePath()
{
    return userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2"));
}

QString ViewerStateCache::timeText(const pt::ptime& time)
{
    // Infinities count as special too, so they are written with the same text, which parseTimeText
    // rejects and reads back as not_a_date_time.
    if (time.is_special())
        return QStringLiteral("not-a-date-time");
    return QString::fromStdString(pt::to_iso_string(time));
}

pt::ptime ViewerStateCache::parseTimeText(const QString& text)
{
    // Matches what to_iso_string writes, for example 20240131T235959 or 20240131T235959.250000.
    static const QRegularExpression basic(QStringLiteral("^\\d{8}T\\d{6}(\\.\\d{1,6})?$"));
    if (!basic.match(text).hasMatch())
        return pt::ptime(pt::not_a_date_time);
    try {
        return pt::from_iso_string(text.toStdString());
    } catch (const std::exception&) {
        // Reached by text with the right shape but an impossible date, such as month 13.
        return pt::ptime(pt::not_a_date_time);
    }
}

void ViewerStateCache::loadFromSettings()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(SessionsGroup);
    const QStringList groups = settings.childGroups();
    for (const QString& g : groups) {
        const int patientID = decryptedNumber(settings, g + QStringLiteral("/patientId"));
        if (patientID <= 0)
            continue;
        // If two groups hold the same patient, the later one in the list overwrites the earlier.
        SessionState& state = sessionStates[patientID];
        state.markerId = decryptedNumber(settings, g + QStringLiteral("/markerId"));
        state.eegTime =
            parseTimeText(decryptStoredPassword(settings.value(g + QStringLiteral("/eegTime")).toString()).trimmed());
    }
    settings.endGroup();
}

void ViewerStateCache::storeSessionState(int patientID, int markerID, pt::ptime eegTime)
{
    SessionState& state = sessionStates[patientID];
    state.markerId = markerID;
    state.eegTime = eegTime;
    writeSessionToSettings(patientID);
}

void ViewerStateCache::writeSessionToSettings(int patientID)
{
    const SessionState state = sessionStates.count(patientID) ? sessionStates.at(patientID) : SessionState();
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(SessionsGroup);
    const QStringList groups = settings.childGroups();
    QString group;
    // The loop runs on after a match, so of duplicate groups the last is updated, the one
    // loadFromSettings lets win. The number flag keeps unreadable text, which converts to 0, from
    // matching patient 0.
    for (const QString& g : groups) {
        const QString stored = decryptStoredPassword(settings.value(g + QStringLiteral("/patientId")).toString());
        bool number = false;
        if (stored.trimmed().toInt(&number) == patientID && number)
            group = g;
    }
    if (group.isEmpty()) {
        // The count of groups plus one, or the next free number above it.
        for (int n = groups.size() + 1;; ++n) {
            // With groups 1 and 3 the search starts at 3, finds it taken and gives 4.
            if (!groups.contains(QString::number(n))) {
                group = QString::number(n);
                break;
            }
        }
    }
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("patientId"), encryptStoredPassword(QString::number(patientID)));
    settings.setValue(QStringLiteral("markerId"), encryptStoredPassword(QString::number(state.markerId)));
    settings.setValue(QStringLiteral("eegTime"), encryptStoredPassword(timeText(state.eegTime)));
    settings.endGroup();
    settings.endGroup();
    // The next call of restoreAlreadyDone answers false once more.
    restoreDone = false;
}

bool ViewerStateCache::isSessionRestoreEnabled() const
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("UserSettings/General/sessionCheckBox"), false).toBool();
}

// Tests and sets in one step: the first call gives false and later ones true, until a write resets
// the flag.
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

pt::ptime ViewerStateCache::storedEegTime(int patientID) const
{
    const auto it = sessionStates.find(patientID);
    return it == sessionStates.end() ? pt::ptime(pt::not_a_date_time) : it->second.eegTime;
}
