#pragma once

#include <QString>

namespace vx {

// Path of the local socket that stands for a named pipe: the pipe name's last part (after the
// last "\" or "/"; characters other than letters, digits, "-", "_" and "." become "_") in the
// folder "Pipes" of the machine data folder. That folder is created when missing and kept at
// mode 0700, so only this user's processes reach the sockets. Empty when the folder cannot be
// made private or the name has no last part.
QString localPipePath(const QString& pipeName);

} // namespace vx
