#pragma once

#include <commonconfig/DBConnectionArgs.h>

namespace vx::test {

// Connection arguments naming `host` and `name`, valid when the host is not empty (as
// readDBConnectionArgs builds them).
inline DBConnectionArgs connectionArgs(const QString& host, const QString& name)
{
    DBConnectionArgs args;
    args.host = host;
    args.databaseName = name;
    args.valid = !host.isEmpty();
    return args;
}

} // namespace vx::test
