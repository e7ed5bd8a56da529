/*
 * Checks where the data folder and the program files are looked for, with a temporary folder
 * standing in for the machine's own.
 */
#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

TEST(FoldersTest, DataFolderFollowsEnvironmentWithoutTrailingSlash)
{
    vx::test::TempDataFolder tmp;
    EXPECT_EQ(vx::machineDataFolder(), QDir::cleanPath(tmp.dataFolder()));
    // The same folder with a slash added, which must not come through.
    qputenv("VIREONIX_DATA_DIR", QFile::encodeName(tmp.dataFolder() + QStringLiteral("/")));
    EXPECT_FALSE(vx::machineDataFolder().endsWith(QLatin1Char('/')));
}

TEST(FoldersTest, DataFolderFallsBackToGenericDataLocation)
{
    vx::test::TempDataFolder tmp;
    // Without the variable, the generic data location inside the temporary root must be used.
    qunsetenv("VIREONIX_DATA_DIR");
    EXPECT_EQ(vx::machineDataFolder(), QDir::cleanPath(tmp.root() + QStringLiteral("/xdgdata")));
}

TEST(FoldersTest, ProgramFilesLieBesideTheProgram)
{
    EXPECT_EQ(vx::programFolder(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(vx::programFilePath(QStringLiteral("VireonixHub")),
              QCoreApplication::applicationDirPath() + QStringLiteral("/VireonixHub"));
}
