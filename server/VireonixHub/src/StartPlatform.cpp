/*
 * Derives the start mode from the arguments and from it the value of QT_QPA_PLATFORM, which Qt
 * reads when the application object is created. So startKind and chooseStartPlatform come before
 * that object and displayAvailable after it.
 */
#include "StartPlatform.h"

#include <QGuiApplication>

namespace vx::hub {

StartKind startKind(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return StartKind::Distributor;
    const QString& mode = arguments.first();
    // Tested first because "createsilent" also contains "create" and would otherwise count as
    // interactive.
    if (mode.compare(QLatin1String("createsilent"), Qt::CaseInsensitive) == 0)
        return StartKind::SilentCreation;
    if (mode.contains(QLatin1String("create"), Qt::CaseInsensitive))
        return StartKind::InteractiveCreation;
    return StartKind::NoCreation;
}

void chooseStartPlatform(StartKind kind)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool wantsScreen = kind == StartKind::Distributor || kind == StartKind::InteractiveCreation;
    if (!wantsScreen || (!x11 && !wayland)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    // Qt tries the platforms in turn; a display that cannot be reached ends in offscreen.
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb;offscreen" : "wayland;xcb;offscreen");
}

bool displayAvailable()
{
    // Asks for the platform Qt really loaded, since a list such as "xcb;offscreen" leaves the
    // outcome open until then.
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace vx::hub
