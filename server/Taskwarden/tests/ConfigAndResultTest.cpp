#include <taskwarden/PluginConfigBuilder.h>
#include <taskwarden/Taskwarden.h>
#include <taskwarden/VelkInterfaceResultHandler.h>

#include <vireonixservercommon/ConfigReader.h>

#include "TaskwardenTestSupport.h"

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(PluginConfigBuilder, InitialConfigurationByteForByte)
{
    vx::test::TempDataFolder data;
    DBConnectionArgs args;
    args.host = "/db/folder/";
    args.databaseName = "vireonix.FDB";
    args.user = "SYS&DBA";
    args.password = "p<a>ss\"";
    ConfigReader config(tw::writeCommonConfig(data.dataFolder() + "/c.ini", args, true, "5001"));
    PluginConfigBuilder builder(&config);
    CalculationPatientInfo patient("5", "207.03125", "KX_P,,KX_C", "EEG,EEG,EEG", "KX_D,KX_D,KX_D");
    patient.addFile({3, "2026-01-01 10:00:00.000", "0"});
    const QByteArray expected =
        "<?xml version=\"1.0\"?>\n"
        "<PluginSpecificMessage messageType=\"VireonixInitialConfig\">\n"
        "    <SessionInformation>\n"
        "        <PatientID>5</PatientID>\n"
        "        <ResultStorageLocation>/db/folder/</ResultStorageLocation>\n"
        "        <DatabaseName>vireonix.FDB</DatabaseName>\n"
        "        <DatabasePort></DatabasePort>\n"
        "        <DatabaseUserName>SYS&amp;DBA</DatabaseUserName>\n"
        "        <DatabasePassword>p&lt;a&gt;ss&quot;</DatabasePassword>\n"
        "        <TrustServerCertificate>false</TrustServerCertificate>\n"
        "    </SessionInformation>\n"
        "    <PluginControl>\n"
        "        <EEGDataTransferFromOutside>off</EEGDataTransferFromOutside>\n"
        "    </PluginControl>\n"
        "    <PatientSourceDataInformation>\n"
        "        <SamplesPerSecond>207.03125</SamplesPerSecond>\n"
        "        <BeginTime>2026-01-01 10:00:00.000</BeginTime>\n"
        "        <ChannelSetup>\n"
        "            <Channel posLabel=\"__TesselHalden__KX_P\" negLabel=\"__TesselHalden__KX_D\" channelType=\"EEG\"/>\n"
        "            <Channel posLabel=\"__TesselHalden__\" negLabel=\"__TesselHalden__KX_D\" channelType=\"EEG\"/>\n"
        "            <Channel posLabel=\"__TesselHalden__KX_C\" negLabel=\"__TesselHalden__KX_D\" channelType=\"EEG\"/>\n"
        "        </ChannelSetup>\n"
        "    </PatientSourceDataInformation>\n"
        "</PluginSpecificMessage>\n";
    EXPECT_EQ(builder.buildInitialConfig(patient).toStdString(), expected.toStdString());

    const QByteArray begin = "<?xml version=\"1.0\"?>\n"
                             "<PluginSpecificMessage messageType=\"VireonixBeginTimeConfig\">\n"
                             "    <BeginTime>2026-01-01 10:00:00.000</BeginTime>\n"
                             "</PluginSpecificMessage>\n";
    EXPECT_EQ(builder.buildBeginTimeConfig("2026-01-01 10:00:00.000").toStdString(), begin.toStdString());
}

TEST(PluginConfigBuilder, ServerLocationEmptyBeginAndRefusals)
{
    vx::test::TempDataFolder data;
    DBConnectionArgs args;
    args.host = "10.1.2.3";
    args.databaseName = "vireonix";
    args.port = "3306";
    ConfigReader config(tw::writeCommonConfig(data.dataFolder() + "/c.ini", args, false, "5001"));
    PluginConfigBuilder builder(&config);
    const QString text = QString::fromUtf8(builder.buildInitialConfig(CalculationPatientInfo("1", "207", "A", "EEG", "R")));
    EXPECT_TRUE(text.contains("<ResultStorageLocation>10.1.2.3</ResultStorageLocation>"));
    EXPECT_TRUE(text.contains("<BeginTime></BeginTime>"));

    vx::test::LogCapture log;
    EXPECT_TRUE(builder.buildInitialConfig(CalculationPatientInfo("1", "207", "A,B", "EEG", "R,R")).isEmpty());
    EXPECT_TRUE(log.contains("2 channel labels, 2 reference labels, 1 channel types", QtCriticalMsg));
    EXPECT_FALSE(log.contains("DatabasePassword"));

    ConfigReader missing(data.dataFolder() + "/none.ini");
    EXPECT_TRUE(PluginConfigBuilder(&missing).buildInitialConfig(CalculationPatientInfo("1", "207", "A", "EEG", "R")).isEmpty());
}

// Feeds texts (nullptr: an empty poll) and returns the poll index at which the exchange ended,
// -1 when it did not.
int feed(VelkInterfaceResultHandler& handler, const std::vector<const char*>& texts)
{
    for (size_t i = 0; i < texts.size(); ++i)
        if (handler.onPollResult(texts[i]))
            return int(i);
    return -1;
}

TEST(ResultHandler, ExchangeEnds)
{
    {
        VelkInterfaceResultHandler h;
        EXPECT_EQ(feed(h, {nullptr, nullptr, nullptr}), -1); // nothing opens an exchange
        EXPECT_TRUE(h.collected().isEmpty());
    }
    {
        VelkInterfaceResultHandler h;
        std::vector<const char*> texts{"acknowledge:pluginSpecificMessage"};
        for (int i = 0; i < 11; ++i)
            texts.push_back(nullptr);
        EXPECT_EQ(feed(h, texts), 11); // the eleventh empty poll ends it
        bool hasString = false;
        EXPECT_FALSE(h.wasStartSequenceSuccess(hasString));
        EXPECT_TRUE(h.wasCalculationStarted());
    }
    {
        VelkInterfaceResultHandler h;
        std::vector<const char*> texts{"acknowledge:startupPlugin"};
        for (int i = 0; i < 1999; ++i)
            texts.push_back(nullptr);
        EXPECT_EQ(feed(h, texts), -1);
        EXPECT_TRUE(h.onPollResult(nullptr)); // the 2001st text
    }
    {
        VelkInterfaceResultHandler h;
        EXPECT_EQ(feed(h, {"error: broken", "requestExit"}), 1);
        EXPECT_FALSE(h.takeExitRequest());
        EXPECT_FALSE(h.wasCalculationSequenceSuccess(false));
        EXPECT_TRUE(h.wasCalculationSequenceSuccess(true));
    }
    {
        VelkInterfaceResultHandler h;
        EXPECT_EQ(feed(h, {"acknowledge:startupPlugin", "string", "acknowledge:pluginSpecificMessage", "requestExit"}), 3);
        bool hasString = false;
        EXPECT_TRUE(h.wasStartSequenceSuccess(hasString));
        EXPECT_TRUE(hasString);
        EXPECT_TRUE(h.takeExitRequest());
    }
    {
        VelkInterfaceResultHandler h;
        feed(h, {"acknowledge:exitPlugin"});
        EXPECT_TRUE(h.onPollResult("anything"));
        EXPECT_TRUE(h.onPollResult(nullptr));
        h.reset();
        EXPECT_FALSE(h.onPollResult(nullptr));
    }
    {
        VelkInterfaceResultHandler h;
        feed(h, {"acknowledge:exitPlugin"});
        h.reset();
        feed(h, {"acknowledge:exitPlugin", nullptr});
        EXPECT_TRUE(h.wasCalculationSequenceSuccess(false));
    }
}

TEST(ResultHandler, LeftoversAndCorruptedFiles)
{
    VelkInterfaceResultHandler h;
    h.onPollResult("acknowledge:exitPlugin");
    h.reset();
    // Only exit acknowledgements (and empty polls) are leftovers.
    h.onPollResult(nullptr);
    h.onPollResult("acknowledge:exitPlugin");
    h.reset();
    VelkInterfaceResultHandler k;
    k.onPollResult("acknowledge:exitPlugin ");
    EXPECT_TRUE(k.hasOnlyExitAcknowledgements());
    VelkInterfaceResultHandler m;
    m.onPollResult("acknowledge:startupPlugin");
    EXPECT_FALSE(m.hasOnlyExitAcknowledgements());

    VelkInterfaceResultHandler f;
    f.onPollResult("error: fileReadingError:/c/a.edf,/c/b.EDFE,/c/notes.txt");
    EXPECT_TRUE(f.hasFileReadingError());
    EXPECT_EQ(f.getCorruptedFiles(), (QStringList{"/c/a.edf", "/c/b.EDFE"}));
    VelkInterfaceResultHandler g;
    g.onPollResult("error:VireonixPlugin::configureBeginTime() failed");
    EXPECT_TRUE(g.hasFileReadingError());
    EXPECT_TRUE(g.getCorruptedFiles().isEmpty());
}

TEST(ResultHandler, StackLinesKeepNoPassword)
{
    VelkInterfaceResultHandler h;
    h.onPollResult("error: bad <DatabasePassword>s3cret</DatabasePassword> quoted");
    vx::test::LogCapture log;
    bool hasString = false;
    EXPECT_FALSE(h.wasStartSequenceSuccess(hasString));
    EXPECT_TRUE(log.contains("VelkDll stack: error: bad <DatabasePassword>***</DatabasePassword> quoted", QtWarningMsg));
    EXPECT_FALSE(log.contains("s3cret"));
}

TEST(ResultHandler, StringResults)
{
    EXPECT_TRUE(VelkInterfaceResultHandler::isPluginAvailable(nullptr));
    EXPECT_TRUE(VelkInterfaceResultHandler::isPluginAvailable("<R><IsCurrentlyAnalyzing>false</IsCurrentlyAnalyzing></R>"));
    EXPECT_FALSE(VelkInterfaceResultHandler::isPluginAvailable("<R><IsCurrentlyAnalyzing>true</IsCurrentlyAnalyzing></R>"));
    EXPECT_FALSE(VelkInterfaceResultHandler::isPluginAvailable("<R><IsCurrentlyAnalyzing/></R>"));
    EXPECT_TRUE(VelkInterfaceResultHandler::isPluginAvailable("<R><Other/></R>"));
    EXPECT_TRUE(VelkInterfaceResultHandler::isPluginAvailable("<R><<"));

    EXPECT_EQ(VelkInterfaceResultHandler::getPeriodProcessedEnd(nullptr), "");
    EXPECT_EQ(VelkInterfaceResultHandler::getPeriodProcessedEnd("<R><PeriodProcessed End=\"2026-01-02 03:04:05.000\"/></R>"),
              "2026-01-02 03:04:05.000");
    for (const char* bad : {"<R><PeriodProcessed End=\"2026-01-02\"/></R>", "<R><PeriodProcessed/></R>", "<R/>",
                            "<R><PeriodProcessed End=\"2026-13-02 03:04:05.000\"/></R>"})
        EXPECT_EQ(VelkInterfaceResultHandler::getPeriodProcessedEnd(bad), "YYYY-MM-DD") << bad;
}

TEST(Taskwarden, StorageReachability)
{
    vx::test::TempDataFolder data;
    const QString share = data.dataFolder() + "/share";
    QDir().mkpath(share);
    const std::vector<QString> reachable{share + "/p/a.edf", share + "/p/b.edf"};
    EXPECT_TRUE(Taskwarden::isFileStorageReachable(reachable));
    EXPECT_EQ(Taskwarden::joinReachableFileList(reachable), reachable[0] + "|" + reachable[1]);
    const std::vector<QString> gone{"relative.edf"};
    EXPECT_FALSE(Taskwarden::isFileStorageReachable(gone));
    EXPECT_EQ(Taskwarden::joinReachableFileList(gone), "");
    EXPECT_FALSE(Taskwarden::isFileStorageReachable({"/"}));
    EXPECT_FALSE(Taskwarden::isFileStorageReachable({}));
}

} // namespace
