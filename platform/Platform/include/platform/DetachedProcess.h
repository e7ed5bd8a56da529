#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace vx {

// Starts `program` (absolute path) detached in its own session, in `workingFolder` (empty: the
// caller's): no descriptor of the caller beyond standard input, output and error, which lead to
// /dev/null. False when it could not be started; otherwise `pid` (when given) names the new
// process.
bool startDetachedClean(const QString& program, const QStringList& arguments, const QString& workingFolder,
                        pid_t* pid = nullptr);

} // namespace vx
