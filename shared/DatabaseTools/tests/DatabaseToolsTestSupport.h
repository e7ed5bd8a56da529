#pragma once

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

inline QStringList recordedLines(const QString& path, const QString& prefix)
{
    QStringList out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : all)
        if (line.startsWith(prefix))
            out << line.mid(prefix.size());
    return out;
}

} // namespace vx::test
