#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>

namespace vx::test {

// A fresh machine-wide data folder and configuration home for the lifetime of the object:
// sets VIREONIX_DATA_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME and HOME to folders inside one
// temporary folder and restores the previous values on destruction.
class TempDataFolder
{
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString dataFolder() const;                   // $VIREONIX_DATA_DIR
    QString filePath(const QString& relative) const; // root() + "/" + relative

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::pair<bool, QByteArray>> m_saved;
};

// Where a test saves a picture for a person to look at: a file of that name in the test
// program's own temporary folder, which lasts until the program ends (its path is logged once).
QString picturePath(const QString& name);

// Writes a file (creating its folders); returns false on failure.
bool writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
// The texts (UTF-8) of the files in `folder` whose names match `pattern`, in name order, joined;
// their names appended to `names` when given.
QString readJoinedFiles(const QString& folder, const QString& pattern, QStringList* names = nullptr);

} // namespace vx::test
