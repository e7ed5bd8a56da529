#pragma once

#include <QString>

namespace vx {

// Name of the embedded engine's configuration file beside the programs.
constexpr const char* EmbeddedFirebirdConfigFile = "firebird.conf";

// Makes the embedded Firebird engine of this process read our firebird.conf beside the
// programs (shared server mode, so that several processes can hold one database file at once):
// sets FIREBIRD to the program folder when that file lies there. Without the file an inherited
// FIREBIRD stays as it is. Must run before the first attachment in the process (the engine reads
// its configuration once); every program reaches it through the database connector and the test
// support calls it first. Runs once per process; later calls answer the same. Returns the folder
// FIREBIRD names afterwards (empty: the engine's own default configuration, logged once).
QString useSharedEmbeddedFirebird();

} // namespace vx
