// main() of every test executable: a widget application on the offscreen platform, failure
// boxes switched to logging, and one temporary data folder for the whole process so that no
// test ever touches the user's real folders. Tests that need a fresh folder make their own
// TempDataFolder.
#include <platform/FailureBox.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::test::TempDataFolder processFolder;
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
