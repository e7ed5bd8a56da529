#pragma once

// The viewer's start-up rules that need no window: the one-instance lock, the joined command
// line a second start hands on, and the defaults of the per-user viewer configuration.

#include <QSettings>
#include <QString>
#include <QStringList>

// The name of the viewer's instance lock.
inline constexpr const char kViewerInstanceLockName[] = "VireonixViewer.0";

// Holds the machine's viewer lock (a non-blocking exclusive flock on a file named after the
// lock in the folder of the local pipes) for the life of the object.
class ViewerInstanceLock
{
public:
    ViewerInstanceLock();
    ~ViewerInstanceLock();
    ViewerInstanceLock(const ViewerInstanceLock&) = delete;
    ViewerInstanceLock& operator=(const ViewerInstanceLock&) = delete;

    // True when this process holds the lock; false when another viewer holds it (or the lock
    // file cannot be made, which counts as another viewer only when the file exists).
    bool acquire();
    bool isHeld() const { return fd >= 0; }
    static QString lockFilePath();

private:
    int fd = -1;
};

// The arguments after the program name, joined with one blank.
QString joinArguments(const QStringList& argumentsWithProgram);
// True when one argument contains "/TID:" in any letter case.
bool hasTestIdArgument(const QStringList& argumentsWithProgram);
// Hands the joined arguments to a listener named after `receiverTitle` (a local socket in the
// pipes folder); true when it answered with a non-zero byte. An empty text is never handed on.
bool handArgumentsToRunningViewer(const QString& receiverTitle, const QString& joined);
inline constexpr const char kViewerReceiverTitle[] =
    "Vireonix Viewer-3F2504E0-4D89-11D3-9A0C-0305E82C3301::EventReceiver";

// Writes every missing key of the viewer configuration with its default and empties the two
// retired button groups of the EDF source; existing values stay. Syncs.
void writeViewerConfigDefaults(QSettings& settings);
// The same on the per-user viewer configuration file.
void writeViewerConfigDefaults();

// The viewer draws nothing with OpenGL: unless the user chose one (QT_XCB_GL_INTEGRATION set,
// even empty), Qt's X11 platform is told to load no OpenGL integration, whose software renderer
// would map some 50 MB into the process. Call before the application object exists.
void skipOpenGlIntegration();
