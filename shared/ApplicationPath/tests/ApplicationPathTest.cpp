#include <applicationpath/ApplicationPath.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Changes the current folder for the lifetime of the object.
class CurrentFolder
{
public:
    explicit CurrentFolder(const QString& path) : m_previous(QDir::currentPath())
    {
        EXPECT_TRUE(QDir::setCurrent(path));
    }
    ~CurrentFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

QString programFolder() { return QCoreApplication::applicationDirPath(); }

} // namespace

TEST(ApplicationPathTest, ResourcesBesideTheProgramWinWhateverTheCurrentFolder)
{
    ASSERT_TRUE(QDir(programFolder() + QStringLiteral("/Resources")).exists());
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("Resources")));
    CurrentFolder cd(tmp.path());
    EXPECT_EQ(resolveApplicationPath(QStringLiteral("/Resources/")),
              programFolder() + QStringLiteral("/Resources/"));
}

TEST(ApplicationPathTest, WorkingFolderCandidatesInOrderThenDotSlash)
{
    const QString name = QStringLiteral("/VxLookupProbe_%1/").arg(QCoreApplication::applicationPid());
    ASSERT_FALSE(QDir(programFolder() + name).exists());
    QTemporaryDir tmp;
    const QString deep = tmp.path() + QStringLiteral("/a/b");
    ASSERT_TRUE(QDir().mkpath(deep));
    CurrentFolder cd(deep);
    const QString current = QDir::currentPath();

    EXPECT_EQ(resolveApplicationPath(name), QStringLiteral("./"));

    ASSERT_TRUE(QDir().mkpath(tmp.path() + name));
    EXPECT_EQ(resolveApplicationPath(name), current + QStringLiteral("/../..") + name);

    ASSERT_TRUE(QDir().mkpath(deep + name));
    EXPECT_EQ(resolveApplicationPath(name), current + name);
}

TEST(ApplicationPathTest, ModulesAreNeverTakenFromTheWorkingFolder)
{
    QTemporaryDir tmp;
    const QString deep = tmp.path() + QStringLiteral("/a/b");
    ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/Modules")));
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/Modules")));
    ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/Modules/sub")));
    ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/modules")));
    CurrentFolder cd(deep);
    const QString result = resolveApplicationPath(QStringLiteral("/Modules/"));
    if (QDir(programFolder() + QStringLiteral("/Modules")).exists())
        EXPECT_EQ(result, programFolder() + QStringLiteral("/Modules/"));
    else
        EXPECT_EQ(result, QStringLiteral("./"));
    for (const char* folder : {"/Modules/sub/", "/modules/", "/Modules"}) {
        if (!QDir(programFolder() + QLatin1String(folder)).exists()) {
            EXPECT_EQ(resolveApplicationPath(QLatin1String(folder)), QStringLiteral("./")) << folder;
        }
    }
}
