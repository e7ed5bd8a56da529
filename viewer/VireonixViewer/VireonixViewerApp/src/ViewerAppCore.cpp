/*
 * Decides whether this viewer may start alongside another and prepares its per-user settings, all
 * without a window. The instance lock and the hand-over of arguments both work in the folder of
 * the local pipes: the lock tells whether another viewer runs, and the socket passes the joined
 * command line to a listener there. The defaults are table-driven: two tables are written around
 * the emptying of the retired groups, and a key that is already present is left alone.
 */
#include <vireonixviewerappcore/ViewerAppCore.h>

#include <dbwatcher/WatcherSupport.h>
#include <platform/LocalPipe.h>

#include <QFileInfo>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ViewerInstanceLock::ViewerInstanceLock() = default;

ViewerInstanceLock::~ViewerInstanceLock()
{
    // Closing the descriptor gives up the lock; the file itself stays on disk for the next start.
    if (fd >= 0)
        ::close(fd);
}

QString ViewerInstanceLock::lockFilePath()
{
    const QString pipe = vx::localPipePath(QString::fromLatin1(kViewerInstanceLockName));
    if (pipe.isEmpty())
        return QString();
    // Only the folder of the pipe path is used, so a pipe at /run/x/name.sock would give
    // /run/x/VireonixViewer.0.
    return QFileInfo(pipe).absolutePath() + QLatin1Char('/') + QString::fromLatin1(kViewerInstanceLockName);
}

// True means that no other viewer was found, not that the lock is held: with no lock path, or a
// file that can neither be opened nor found, fd stays -1 and isHeld() remains false.
bool ViewerInstanceLock::acquire()
{
    // A repeated call must not open the file again: flock belongs to the open file, so a second
    // descriptor would collide with this object's own lock and report another viewer.
    if (fd >= 0)
        return true;
    const QString path = lockFilePath();
    if (path.isEmpty())
        return true; // no private folder: nothing to share a lock with
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps programs started by the viewer from inheriting the descriptor, which would
    // hold the lock after the viewer itself has ended.
    const int handle = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0)
        return !QFileInfo::exists(path);
    // LOCK_NB fails at once instead of waiting for the other viewer to end. The kernel drops the
    // lock when its holder dies, so a file left by a crash does not block the next start.
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        ::close(handle);
        return false;
    }
    fd = handle;
    return true;
}

QString joinArguments(const QStringList& argumentsWithProgram)
{
    // The program name is dropped and the borders between arguments are lost: {"viewer", "a b",
    // "c"} becomes "a b c". With no arguments the text is empty.
    return argumentsWithProgram.mid(1).join(QLatin1Char(' '));
}

bool hasTestIdArgument(const QStringList& argumentsWithProgram)
{
    // The text may stand anywhere in an argument, so "x/tid:7" counts. The program name is
    // skipped, so its path can't match.
    for (const QString& argument : argumentsWithProgram.mid(1))
        if (argument.contains(QLatin1String("/TID:"), Qt::CaseInsensitive))
            return true;
    return false;
}

// Blocks the caller for up to about four seconds: one to connect, one to write, two for the
// answer. Running out of time at any stage gives false, the same as a refusal.
bool handArgumentsToRunningViewer(const QString& receiverTitle, const QString& joined)
{
    // An empty command line is never handed on: the caller shows its box.
    if (joined.isEmpty())
        return false;
    const QString path = vx::localPipePath(receiverTitle);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(joined.toUtf8());
    if (!socket.waitForBytesWritten(1000) || !socket.waitForReadyRead(2000))
        return false;
    // One byte is the whole answer; a zero byte counts as not accepted.
    const QByteArray reply = socket.read(1);
    return !reply.isEmpty() && reply.at(0) != 0;
}

namespace {

// One row of a defaults table. The text decides the kind of value: if it is not null it is stored
// as a string and the flag is ignored; if it is null the flag is stored as a boolean.
struct DefaultKey
{
    const char* key;
    const char* text; // null for a boolean
    bool flag;
};

// Stored as one string, not a list: QSettings quotes a string with commas in an INI file, so it
// reads back whole. The colours such as "210,0,0" rely on the same.
const char kTypeFilters[] = "External XML,Patient-reported event,User patient-reported event,"
                            "Patient-reported event (App),Seizure-rhythmic,Seizure-rhythmic +,Seizure-tonic,"
                            "Seizure-Vireonix,User,User seizure marker,Undefined";

const DefaultKey kMarkerDefaults[] = {
    {"MarkerTypes/PluginMarkerTypes/Seizure-Vireonix/Color", "210,0,0", false},
    {"MarkerTypes/PluginMarkerTypes/Seizure-Vireonix/SelectionType", "allChannels", false},
    {"MarkerTypes/PluginMarkerTypes/Pattern-Rhythmic-Delta-SW/Color", "219,81,251", false},
    {"MarkerTypes/PluginMarkerTypes/Pattern-Rhythmic-Delta-SW/SelectionType", "allChannels", false},
    {"MarkerTypes/PluginMarkerTypes/Pattern-Rhythmic-Theta/Color", "251,171,81", false},
    {"MarkerTypes/PluginMarkerTypes/Pattern-Rhythmic-Theta/SelectionType", "allChannels", false},
    {"MarkerTypes/PluginMarkerTypes/Pattern-Rhythmic-Alpha/Color", "172,212,119", false},
    {"MarkerTypes/PluginMarkerTypes/Pattern-Rhythmic-Alpha/SelectionType", "allChannels", false},
    {"MarkerTypes/PreDefinedMarker/Undefined/Color", "90,90,90", false},
    {"MarkerTypes/PreDefinedMarker/Undefined/SelectionType", "allChannels", false},
    {"MarkerTypes/PreDefinedMarker/User seizure marker/Color", "0,170,0", false},
    {"MarkerTypes/PreDefinedMarker/User seizure marker/SelectionType", "allChannels", false},
    {"MarkerTypes/PreDefinedMarker/Sleep-nocturnal/Color", "64,0,191", false},
    {"MarkerTypes/PreDefinedMarker/Sleep-nocturnal/SelectionType", "allChannels", false},
    {"MarkerTypes/PreDefinedMarker/Sleep-daytime/Color", "255,255,0", false},
    {"MarkerTypes/PreDefinedMarker/Sleep-daytime/SelectionType", "allChannels", false},
    {"MarkerTypes/PreDefinedMarker/Sleep-backup/Color", "64,0,191", false},
    {"MarkerTypes/PreDefinedMarker/Sleep-backup/SelectionType", "allChannels", false},
    {"MarkerTypes/PreDefinedMarker/User patient-reported event/Color", "242,81,158", false},
    {"MarkerTypes/PreDefinedMarker/User patient-reported event/SelectionType", "allChannels", false},
    {"MarkerTypes/UserMarkerTypes/User/Color", "150,150,150", false},
    {"MarkerTypes/UserMarkerTypes/User/SelectionType", "allChannels__;__U", false},
};

// These groups are emptied on every run, including values a user has set there. Neither defaults
// table may hold a key below them, or it would be removed or brought back each time.
const char* const kRemovedGroups[] = {"MarkerTypes/EDF/BUTTON PRESSED", "MarkerTypes/EDF/BUTTON DOUBLE PRESSED"};

// Rows with an empty text still create their key, so the key exists from the first run on.
const DefaultKey kOtherDefaults[] = {
    {"MarkerTypes/EDF/Status check/Color", "90,90,90", false},
    {"MarkerTypes/EDF/Status check/SelectionType", "allChannels__;__P", false},
    {"MarkerTypes/EDF/Patient-reported event/Color", "90,90,90", false},
    {"MarkerTypes/EDF/Patient-reported event/SelectionType", "allChannels__;__P", false},
    {"MarkerTypes/EDF/Patient-reported event (App)/Color", "90,90,90", false},
    {"MarkerTypes/EDF/Patient-reported event (App)/SelectionType", "allChannels__;__P", false},
    {"MarkerTypes/XML/External XML/Color", "90,90,90", false},
    {"MarkerTypes/XML/External XML/SelectionType", "allChannels", false},
    {"UserSettings/geometry", "", false},
    {"UserSettings/windowState", "", false},
    {"UserSettings/LastOpenPath", "", false},
    {"UserSettings/DefaultPlotSettings/DefaultColorsOn", "", false},
    {"UserSettings/DefaultPlotSettings/DefaultFilters/HighPassFilter", "None", false},
    {"UserSettings/DefaultPlotSettings/DefaultFilters/LowPassFilter", "None", false},
    {"UserSettings/DefaultPlotSettings/DefaultFilters/NotchFilter", "on", false},
    {"UserSettings/DefaultPlotSettings/DefaultMontage", "Bipolar", false},
    {"UserSettings/PageMovementSettings/globalAreaPercentMovementValue", "90", false},
    {"UserSettings/PageMovementSettings/trendingAreaPercentMovementValue", "90", false},
    {"UserSettings/PageMovementSettings/eegAreaPercentMovementValue", "90", false},
    {"UserSettings/PageMovementSettings/autoScrollSecondsValue", "1", false},
    {"UserSettings/TypeFilters", kTypeFilters, false},
    {"UserSettings/RatingFilters/Created", nullptr, true},
    {"UserSettings/RatingFilters/Approved", nullptr, true},
    {"UserSettings/RatingFilters/Rejected", nullptr, false},
    {"UserSettings/RatingFilters/Uncertain", nullptr, true},
    {"UserSettings/RatingFilters/Locked", nullptr, true},
    {"UserSettings/RatingAutoMove", nullptr, true},
    {"UserSettings/PatientColumnsHidden", "5", false},
    {"UserSettings/General/xAxisResolutionIndex", "4", false},
    {"UserSettings/General/yAxisResolutionIndex", "4", false},
    {"UserSettings/General/sessionCheckBox", "false", false},
};

void writeMissing(QSettings& settings, const DefaultKey& entry)
{
    // Presence is what counts, not content: a key the user has set to an empty value is kept.
    const QString key = QString::fromUtf8(entry.key);
    if (settings.contains(key))
        return;
    if (entry.text)
        settings.setValue(key, QString::fromUtf8(entry.text));
    else
        settings.setValue(key, entry.flag);
}

} // namespace

void writeViewerConfigDefaults(QSettings& settings)
{
    for (const DefaultKey& entry : kMarkerDefaults)
        writeMissing(settings, entry);
    for (const char* group : kRemovedGroups) {
        settings.beginGroup(QString::fromUtf8(group));
        // An empty key removes everything in the current group, so this must stay between
        // beginGroup() and endGroup(); outside a group it would clear the whole configuration.
        settings.remove(QString());
        settings.endGroup();
    }
    for (const DefaultKey& entry : kOtherDefaults)
        writeMissing(settings, entry);
    // Writes the changes out now, so that a reader opening the file afterwards finds the defaults.
    settings.sync();
}

void writeViewerConfigDefaults()
{
    QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    writeViewerConfigDefaults(settings);
}

void skipOpenGlIntegration()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}
