// The seizure worker program over real pipes (ids 5 and 7), with the real result store on an
// embedded Firebird database and the shipped algorithm description.
#include "SeizureWorker.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vxseiz;

namespace {

std::string str(const QByteArray& b)
{
    return b.toStdString();
}
std::string str(const QString& s)
{
    return s.toStdString();
}

class WorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(db.prepare(&error)) << str(error);
        config.database = db.args();
        config.begin = db.firstStart();
    }

    // Starts the worker and sends the initial configuration; waits for its acknowledgement.
    void configure(SeizureWorker& worker)
    {
        ASSERT_TRUE(worker.start());
        worker.write(config.message());
        ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage"), 60000)) << str(worker.output()) << str(worker.log());
    }

    ImplantDatabase db;
    InitialConfig config;
};

} // namespace

TEST_F(WorkerTest, FreshRunOverTheImplantRecordingEndsWithExitRequest)
{
    ASSERT_TRUE(db.registerFiles(db.files()));
    SeizureWorker worker;
    configure(worker);
    worker.write(beginTimeConfig(config.begin.toUtf8()));
    ASSERT_TRUE(worker.waitForOutput("RequestExit;-;", 300000)) << str(worker.output().right(3000)) << str(worker.log().right(6000));
    worker.write(command("exitPlugin"));
    int code = -1;
    ASSERT_TRUE(worker.waitForExit(30000, &code));
    EXPECT_EQ(code, 0);
    std::cout << str(worker.output().left(3000)) << "\n";
    std::cout << str(worker.log().right(4000)) << "\n";
}
