// A window started without a host service starts the calculation manager of the program
// folder, which outlives the test. The window tests get the pipe stand-in in its place (it
// greets and ends within 20 s); the tests of the calculation manager's start name their own.
#include <vireonixviewermainui/VireonixWindow.h>

#include <platform/Folders.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CalculationManagerStandIn : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QString source = vx::programFilePath(QStringLiteral("VireonixPipeStandIn"));
        const QString target = folder.filePath(QStringLiteral("Taskwarden"));
        ASSERT_TRUE(folder.isValid() && QFile::copy(source, target)) << source.toStdString();
        QFile::setPermissions(target, QFile::permissions(source));
        VireonixWindow::setTaskwardenProgram(target);
    }
    void TearDown() override { VireonixWindow::setTaskwardenProgram(QString()); }

private:
    QTemporaryDir folder;
};

const ::testing::Environment* const standIn = ::testing::AddGlobalTestEnvironment(new CalculationManagerStandIn);

} // namespace
