/*
 * Points the process's data, configuration and home folders into a temporary directory for the
 * lifetime of a TempDataFolder, and offers small file helpers for tests. The constructor saves the
 * variables before it overwrites them and the destructor puts them back. The environment is shared
 * by the whole process, so nested objects must be destroyed in reverse order.
 */
#include <testsupport/TempDataFolder.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vx::test {

namespace {
const char* const kVariables[] = {"VIREONIX_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};
}

TempDataFolder::TempDataFolder()
{
    // The flag is kept beside the value because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing; the destructor has to tell them apart.
    for (const char* name : kVariables)
        m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    const QString base = m_dir.path();
    QDir().mkpath(base + QStringLiteral("/data"));
    QDir().mkpath(base + QStringLiteral("/config"));
    QDir().mkpath(base + QStringLiteral("/xdgdata"));
    QDir().mkpath(base + QStringLiteral("/home"));
    qputenv("VIREONIX_DATA_DIR", QFile::encodeName(base + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/xdgdata")));
    qputenv("HOME", QFile::encodeName(base + QStringLiteral("/home")));
}

TempDataFolder::~TempDataFolder()
{
    for (const auto& [name, value] : m_saved) {
        if (value.first)
            qputenv(name.constData(), value.second);
        else
            qunsetenv(name.constData());
    }
}

QString TempDataFolder::dataFolder() const { return m_dir.path() + QStringLiteral("/data"); }

QString TempDataFolder::filePath(const QString& relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

QString picturePath(const QString& name)
{
    // Being static, the folder outlives the test that asked for a path and is shared by later
    // callers; equal names therefore give the same file.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vx-pictures-XXXXXX"));
    static const bool logged = [] {
        qInfo().noquote() << "Pictures of this test program:" << folder.path();
        return true;
    }();
    (void)logged;
    return folder.filePath(name);
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty file give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString readJoinedFiles(const QString& folder, const QString& pattern, QStringList* names)
{
    QString all;
    const QDir dir(folder);
    // Sorting by name makes the joined text independent of directory order. Names are appended to
    // the caller's list, which is not cleared first.
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
        if (names)
            *names << name;
        all += QString::fromUtf8(readFile(dir.filePath(name)));
    }
    return all;
}

} // namespace vx::test
