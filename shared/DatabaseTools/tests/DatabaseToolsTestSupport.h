#pragma once

#include "../../CommonConfig/tests/ConnectionArgsFixture.h"
#include "../../DatabaseConnector/tests/ConnectorTestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vx::test {

// Sets the on-disk-structure major version in a Firebird file's header page.
inline bool setOdsMajorVersion(const QString& path, int major)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(18))
        return false;
    const char bytes[2] = {static_cast<char>(major & 0xff), static_cast<char>(0x80)};
    return file.write(bytes, 2) == 2;
}

} // namespace vx::test
