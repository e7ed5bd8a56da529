/*
 * Compares the free space of the program folder's volume with two limits, at once on startChecking
 * and again on each timer tick. Timer ticks and startChecking both end in check(), which either
 * opens a box or, in signal mode, passes a yes/no state to report(). The checker pointer, the mode
 * and the two replaceable functions are process-wide, while the episode and delivery flags belong
 * to the checker and start afresh with a new one.
 */
#include <freespacechecker/FreeSpaceChecker.h>

#include <platform/FailureBox.h>
#include <platform/Folders.h>

#include <QCoreApplication>
#include <QDebug>
#include <QMetaMethod>
#include <QPointer>
#include <QStorageInfo>
#include <QTimerEvent>
#include <QWidget>

#include <cstdlib>
#include <new>

namespace {

// Process-wide state: the one checker and its mode.
QPointer<FreeSpaceChecker> g_checker;
bool g_notifyBySignal = false;
FreeSpaceChecker::VolumeReader g_volumeReader;
FreeSpaceChecker::ExitFunction g_exitFunction;

QString displayName()
{
    // Read as a property, so a plain QCoreApplication without a display name just yields an empty
    // string.
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property("applicationDisplayName").toString() : QString();
}

} // namespace

FreeSpaceChecker::FreeSpaceChecker(QWidget* parent)
    : QTimer(parent)
    , dialogParent(parent)
{
}

FreeSpaceChecker::~FreeSpaceChecker() = default;

FreeSpaceChecker* FreeSpaceChecker::startChecking(QWidget* parent, bool notifyBySignal)
{
    // The QPointer is also null after a parent deleted the checker, so the next call creates a new
    // one. While a checker exists, parent is ignored.
    if (!g_checker) {
        FreeSpaceChecker* checker = new (std::nothrow) FreeSpaceChecker(parent);
        if (!checker) {
            qCritical() << "FreeSpaceChecker::startChecking - memory allocation error.";
            return nullptr;
        }
        g_checker = checker;
        checker->setInterval(CheckIntervalMs);
        checker->start();
    }
    // Must precede check(), which reads the mode.
    g_notifyBySignal = notifyBySignal;
    FreeSpaceChecker* checker = g_checker.data();
    checker->check();
    return g_checker.data();
}

void FreeSpaceChecker::stopChecking()
{
    if (!g_checker)
        return;
    FreeSpaceChecker* checker = g_checker.data();
    // Cleared first, so instance() already answers null while the checker is being destroyed.
    // Mode, volume reader and exit function survive.
    g_checker.clear();
    checker->stop();
    delete checker;
}

FreeSpaceChecker* FreeSpaceChecker::instance() { return g_checker.data(); }

void FreeSpaceChecker::setVolumeReader(VolumeReader reader) { g_volumeReader = std::move(reader); }

void FreeSpaceChecker::setExitFunction(ExitFunction exitFunction) { g_exitFunction = std::move(exitFunction); }

FreeSpaceChecker::VolumeReading FreeSpaceChecker::readVolume(const QString& path)
{
    const QStorageInfo storage(path);
    VolumeReading reading;
    reading.valid = storage.isValid();
    reading.ready = storage.isReady();
    // The 0 for an unusable volume is no measurement: look at valid and ready first, or it would
    // count as critically low.
    reading.bytesAvailable = reading.valid && reading.ready ? storage.bytesAvailable() : 0;
    return reading;
}

// The checker's own ticks go straight to check(), so they do not emit timeout().
void FreeSpaceChecker::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timerId())
        check();
    else
        QTimer::timerEvent(event);
}

void FreeSpaceChecker::connectNotify(const QMetaMethod& signal)
{
    // May run in another thread: only post the delivery; the checker's thread decides.
    if (signal == QMetaMethod::fromSignal(&FreeSpaceChecker::sig_sendFreeSpaceInfo))
        QMetaObject::invokeMethod(this, "deliverPendingState", Qt::QueuedConnection);
}

void FreeSpaceChecker::deliverPendingState()
{
    // Several queued deliveries may arrive; the first one that emits makes both states equal and
    // the rest return here.
    if (lastDeliveredState == lastReportedState
        || !isSignalConnected(QMetaMethod::fromSignal(&FreeSpaceChecker::sig_sendFreeSpaceInfo)))
        return;
    lastDeliveredState = lastReportedState;
    emit sig_sendFreeSpaceInfo(lastReportedState);
}

// Only a change gets through. Low and then enough again without a receiver leaves both states
// true, so nothing is pending.
void FreeSpaceChecker::report(bool enoughSpace)
{
    if (enoughSpace == lastReportedState)
        return;
    lastReportedState = enoughSpace;
    // Without a receiver the change waits for the first connection (deliverPendingState).
    if (isSignalConnected(QMetaMethod::fromSignal(&FreeSpaceChecker::sig_sendFreeSpaceInfo))) {
        lastDeliveredState = enoughSpace;
        emit sig_sendFreeSpaceInfo(enoughSpace);
    }
}

void FreeSpaceChecker::check()
{
    const QString path = vx::programFolder();
    const VolumeReading reading = g_volumeReader ? g_volumeReader(path) : readVolume(path);
    // Leaves all flags as they were, so an unreadable volume neither ends a low-space episode nor
    // counts as a change.
    if (!reading.valid || !reading.ready) {
        qCritical().noquote() << "FreeSpaceChecker: Error by receiving disk information about root path: " + path;
        return;
    }
    const qint64 free = reading.bytesAvailable;
    const bool signalMode = g_notifyBySignal;

    // Exactly 1073741824 bytes is not critical yet; one byte less is. The shift by 20 in the text
    // turns this into 1024 MB.
    if (free < CriticalLimitBytes) {
        if (signalMode) {
            report(false);
            return;
        }
        const QString name = displayName();
        // No further checks while the box is open: the process ends when it is closed.
        stop();
        vx::showFailureBox(vx::FailureLevel::Critical, name,
                           QStringLiteral("Free space on drive where the application is located ('") + path
                               + QStringLiteral("') is below ") + QString::number(CriticalLimitBytes >> 20)
                               + QStringLiteral(" MB. Please free some space! ") + name
                               + QStringLiteral(" will finish now."),
                           dialogParent);
        if (g_exitFunction) {
            g_exitFunction(-1);
            start(); // only a test's exit function comes back
            return;
        }
        std::exit(-1);
    }

    if (free >= WarningLimitBytes) {
        // Ends the episode in either mode, so the next drop warns again.
        lowSpaceWarningShown = false;
        if (signalMode)
            report(true);
        return;
    }

    // Leaves lowSpaceWarningShown alone, so a later switch to interactive mode still warns.
    if (signalMode) {
        report(false);
        return;
    }
    if (!lowSpaceWarningShown) {
        // Set before the box opens: checks keep running while it is shown.
        lowSpaceWarningShown = true;
        const QString name = displayName();
        vx::showFailureBox(vx::FailureLevel::Warning, name,
                           QStringLiteral("Free space on drive where the application is located ('") + path
                               + QStringLiteral("') is below ") + QString::number(WarningLimitBytes >> 20)
                               + QStringLiteral(" MB. Please free some space!"),
                           dialogParent);
    }
}
