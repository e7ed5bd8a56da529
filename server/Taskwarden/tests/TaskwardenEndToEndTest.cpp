// A recording through the whole road: the calculation manager finds the cached recordings,
// starts the real distributor, which starts the real seizure worker; the worker calculates and
// stores its markers; the deep-sleep stand-in is run for the patient.
#include "TaskwardenTestSupport.h"

#include <SeizureWorker.h>

#include <taskwarden/ProcessControl.h>
#include <vireonixservercommon/PipeReader.h>

#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QHostInfo>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>

namespace {

TEST(TaskwardenEndToEnd, RealWorkerCalculatesTheImplantRecording)
{
    // Declared first and so destroyed last: the manager, the database and the program folder are
    // gone before the folder that holds the configuration and the logs.
    vx::test::TempDataFolder data;
    tw::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(folder.installRealWorker());
    vxseiz::ImplantDatabase db;
    QString error;
    ASSERT_TRUE(db.prepare(&error)) << error.toStdString();
    for (const auto& file : db.plan().files) {
        // The distance from the first element's address gives the index, so each planned file
        // meets its own path. The loop variable has to stay a reference; a copy would have an
        // unrelated address.
        const QString path = db.files().at(int(&file - &db.plan().files.front()));
        ASSERT_TRUE(db.exec("INSERT INTO vireonix_fileassociations (patientID, filepath, modality, cacheState, "
                            "calculationState, calculationStateSleep, startTime, samplingRate, numberOfSamples, "
                            "channelLabels, channelTypes, referenceLabels, importHostName) VALUES (12, ?, 'EEG', 2, 0, "
                            "0, ?, '26500/128', ?, 'KX_P,KX_D', 'EEG,EEG', 'KX_C,KX_C', ?)",
                            {path, file.start.toString("yyyy-MM-dd HH:mm:ss"), qlonglong(file.samples()), QHostInfo::localHostName()}));
    }
    tw::writeCommonConfig(data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini", db.args(), true,
                          QString::number(folder.distributorPort()));
    tw::ViewerStartedRun run(folder.filePath("Taskwarden"));
    ASSERT_TRUE(run.start());

    auto logs = [&] { return tw::logsOf(data.dataFolder(), "Taskwarden"); };
    auto calculated = [&] {
        const QList<QVariantList> rows = db.rows("SELECT calculationState FROM vireonix_fileassociations");
        for (const QVariantList& r : rows)
            if (r.value(0).toInt() != 2)
                return false;
        // An empty result skips the loop and would otherwise count as calculated.
        return !rows.isEmpty();
    };
    // Both the states in the database and the log entry have to appear within ten minutes; the log
    // entry alone would not show that every file is done.
    const bool done = tw::waitFor([&] { return calculated() && logs().contains("Calculation is finished."); }, 600000);
    EXPECT_TRUE(done) << logs().right(6000).toStdString() << "\n--- worker:\n"
                      << tw::logsOf(data.dataFolder(), "VireonixPlugin").right(4000).toStdString();
    EXPECT_GT(db.scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);
    ASSERT_TRUE(tw::waitFor([&] { return !folder.somnographCalls().isEmpty(); }));
    EXPECT_EQ(folder.somnographCalls().first(), "-patient|12");
    const QString text = logs();
    EXPECT_FALSE(text.contains("Retry")) << text.toStdString();
    EXPECT_FALSE(text.contains("DatabasePassword"));
    EXPECT_FALSE(text.contains("Evaluate main calculation sequence result failed.")) << text.toStdString();
    EXPECT_TRUE(text.contains("VelkInterface Manager Thread: Starting plugin with the parameters: "));

    EXPECT_EQ(run.stop(), 0);
    folder.endDistributors();
}

} // namespace
