#pragma once

#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <functional>

class QWidget;

// Watches the free space of the volume that holds the running program's folder, once a
// minute, for the life of the process. At most one checker exists per process.
//
// Interactive mode (notifyBySignal false): below WarningLimitBytes a warning box is shown
// once per low-space episode; below CriticalLimitBytes a critical box is shown and the
// process ends with exit code -1 when it is closed.
// Signal mode (notifyBySignal true): nothing is shown; sig_sendFreeSpaceInfo reports every
// change of "at least WarningLimitBytes free". A change found while nobody is connected to the
// signal (the first check runs inside startChecking, before the caller can connect) is
// delivered, queued, as soon as a receiver connects.
class FreeSpaceChecker : public QTimer
{
    Q_OBJECT

public:
    static constexpr qint64 CriticalLimitBytes = 1073741824LL; // 1024 MB
    static constexpr qint64 WarningLimitBytes = 3221225472LL;  // 3072 MB
    static constexpr int CheckIntervalMs = 60000;

    // What one look at a volume found.
    struct VolumeReading
    {
        bool valid = false;
        bool ready = false;
        qint64 bytesAvailable = 0; // bytes available to the current user
    };
    using VolumeReader = std::function<VolumeReading(const QString& path)>;
    using ExitFunction = std::function<void(int exitCode)>;

    // Creates the checker on the first call (parent as QObject parent and dialog parent) and
    // starts the one-minute timer; every call sets the mode and runs one check at once.
    // Returns the checker (null only when it could not be created).
    static FreeSpaceChecker* startChecking(QWidget* parent, bool notifyBySignal);
    // Stops and deletes the checker; a later startChecking creates a new one.
    static void stopChecking();
    // The current checker, or null.
    static FreeSpaceChecker* instance();

    // Test hooks. The volume reader answers the free space of a path (default: the file
    // system's own volume information); the exit function ends the process after the
    // critical box (default: std::exit). An empty function restores the default.
    static void setVolumeReader(VolumeReader reader);
    static void setExitFunction(ExitFunction exitFunction);
    static VolumeReading readVolume(const QString& path); // the default reader

    ~FreeSpaceChecker() override;

signals:
    void sig_sendFreeSpaceInfo(bool enoughSpace);

protected:
    void timerEvent(QTimerEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;

private slots:
    void deliverPendingState();

private:
    explicit FreeSpaceChecker(QWidget* parent);
    void check();
    void report(bool enoughSpace);

    QWidget* dialogParent = nullptr;
    bool lowSpaceWarningShown = false;
    bool lastReportedState = true;
    bool lastDeliveredState = true; // the state receivers last heard (true until told otherwise)
};
