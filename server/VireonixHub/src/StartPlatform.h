#pragma once

#include <QStringList>

// How the program starts: which of its modes the command line selects, and the Qt platform
// each needs. A server program runs headless: only the interactive creation mode shows
// dialogs, and the distributor's tray icon uses a display when one is there.
namespace vx::hub {

enum class StartKind {
    Distributor,         // fewer than two arguments
    SilentCreation,      // "createsilent" (any case)
    InteractiveCreation, // a first argument containing "create" (any case)
    NoCreation           // two or more arguments, the first without "create": nothing to do
};

// `arguments` without the program name.
StartKind startKind(const QStringList& arguments);

// Chooses the platform before the application object exists. An explicit QT_QPA_PLATFORM is
// kept. Modes without dialogs run offscreen; the distributor and the interactive creation use
// the display when it can be reached and fall back to offscreen otherwise, so that no start
// aborts for want of a display.
void chooseStartPlatform(StartKind kind);

// After the application object exists: true when windows can be shown on a screen.
bool displayAvailable();

} // namespace vx::hub
