#include "RecordingFixtures.h"
#include "ScriptedReader.h"

#include <eegloader/DataSetHandlerViewer.h>
#include <eegloader/EEGLoader.h>

#include <dbwatcher/DBPatientsWatcher.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// One initialisation and its outputs.
struct Opened
{
    int rc = 0;
    Rational::Rational<int> rate;
    std::vector<QString> labels;
    std::vector<QString> refs;
    std::vector<ElecType> types;
    pt::ptime start;
    pt::ptime end;
    QMap<QString, QString> montages;
    QString error;
    QString warning;
};

Opened open(EEGLoader& loader, const QStringList& files, bool keepFileOpen = true, bool followGrowingFile = false,
            s_viewerparams::PluginType type = s_viewerparams::Viewer, const DBConnectionArgs& db = DBConnectionArgs(),
            int sessionID = -1, int patientID = -1, DBPatientsWatcher* watcher = nullptr)
{
    Opened o;
    o.rc = loader.initSources(files, type, o.rate, o.labels, o.refs, o.types, o.start, o.end, o.montages, keepFileOpen, 0,
                              followGrowingFile, o.error, o.warning, db, sessionID, patientID, watcher);
    return o;
}

struct Block
{
    int rc = 0;
    ublas_matrix_fc data;
    ublas_matrix_fc reliability;
    QString error;
};

Block read(EEGLoader& loader, pt::ptime begin, int count)
{
    Block b;
    b.rc = loader.getData(b.data, b.reliability, begin, count, b.error);
    return b;
}

class EEGLoaderTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return folder.filePath(name); }
    QString edf(const QString& name, const EdfOptions& o)
    {
        const QString p = path(name);
        QString failure;
        EXPECT_TRUE(writeEdf(p, o, &failure)) << failure.toStdString();
        return p;
    }
    QString scripted(const QString& name, const ReaderScript& s)
    {
        const QString p = path(name);
        ScriptRegistry::instance().add(p, s);
        return p;
    }
    TempDataFolder folder;
    ScriptedReaders readers;
};

TEST_F(EEGLoaderTest, OpensAFileAndReadsPhysicalBlocks)
{
    EdfOptions o;
    o.annotations = {{2.0, 1.5, "Spike"}};
    o.kind = vx::fixture::EdfKind::EdfPlusC;
    const QString file = edf("a.edf", o);
    EEGLoader loader;
    const Opened r = open(loader, {file});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    EXPECT_EQ(r.labels, (std::vector<QString>{"C1", "C2"}));
    EXPECT_EQ(r.refs, (std::vector<QString>{"Ref", "Ref"}));
    EXPECT_EQ(r.types, (std::vector<ElecType>{ELEC_EEG, ELEC_EEG}));
    EXPECT_EQ(r.rate.numerator(), 256);
    EXPECT_EQ(r.start, at(22, 0, 0));
    EXPECT_EQ(r.end, at(22, 0, 10));
    EXPECT_EQ(loader.getInterfaceType(), "EDF");

    const Block b = read(loader, at(22, 0, 1), 300);
    ASSERT_EQ(b.rc, 300);
    ASSERT_EQ(b.data.size1(), 300u);
    ASSERT_EQ(b.data.size2(), 2u);
    for (size_t j = 0; j < 300; j += 37)
        for (size_t c = 0; c < 2; ++c) {
            EXPECT_NEAR(b.data(j, c), physicalValue(1, static_cast<int>(c), 256 + static_cast<qint64>(j)), 1e-3);
            EXPECT_EQ(b.reliability(j, c), 1.0f);
        }

    QList<AnnotationFromFile> annotations;
    QString format;
    loader.getFileAnnotations(annotations, format);
    ASSERT_EQ(annotations.size(), 1);
    EXPECT_EQ(annotations[0].text, "Spike");
    EXPECT_EQ(format, "EDF");
}

TEST_F(EEGLoaderTest, SamplingRateToleranceAndChannelLimit)
{
    struct Case
    {
        Rational::Rational<int> second;
        int expected;
    };
    for (const Case& c : {Case{{5120001, 20000}, 0}, Case{{250, 1}, EEGLoader::DifferentRates}}) {
        ReaderScript a;
        ReaderScript b;
        b.rate = c.second;
        b.start = a.start + pt::seconds(10);
        EEGLoader loader;
        LogCapture log;
        const Opened r = open(loader, {scripted("r1.scr", a), scripted("r2.scr", b)});
        EXPECT_EQ(r.rc, c.expected) << c.second.numerator();
        if (c.expected != 0)
            EXPECT_TRUE(r.error.contains("Files which should be loaded for this patient have different sampling rates."));
    }

    EdfOptions wide;
    wide.rate = 1;
    wide.seconds = 2;
    wide.labels.clear();
    for (int i = 0; i < 261; ++i)
        wide.labels.push_back("E" + QByteArray::number(i));
    const QString tooMany = edf("wide261.edf", wide);
    wide.labels.pop_back();
    const QString limit = edf("wide260.edf", wide);
    EEGLoader loader;
    EXPECT_EQ(open(loader, {limit}).rc, 0);
    LogCapture log;
    EXPECT_EQ(open(loader, {tooMany}).rc, EEGLoader::TooManyChannels);
    EXPECT_TRUE(log.contains("EEGLoader::initSourcesCore: This file has more than 256 channels. ChannelCount: 261", QtCriticalMsg));
}

TEST_F(EEGLoaderTest, FilesAreOrderedByStartAndDuplicatesDropped)
{
    EdfOptions o;
    o.time = "22.00.20";
    o.tag = 3;
    const QString third = edf("c.edf", o);
    o.time = "22.00.10";
    o.tag = 2;
    const QString second = edf("b.edf", o);
    o.time = "22.00.00";
    o.tag = 1;
    const QString first = edf("a.edf", o);
    o.seconds = 5;
    o.tag = 4;
    const QString shorter = edf("a_short.edf", o); // same start, fewer samples: dropped
    o.seconds = 10;
    o.time = "22.00.20";
    o.tag = 5;
    const QString twin = edf("c_twin.edf", o); // same start and length, later in the list: dropped

    EEGLoader loader;
    const Opened r = open(loader, {third, twin, second, shorter, first});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    const DataSet& ds = loader.getDataSet();
    ASSERT_EQ(ds.files.size(), 3u);
    EXPECT_EQ(ds.files[0].path, first);
    EXPECT_EQ(ds.files[1].path, second);
    EXPECT_EQ(ds.files[2].path, third);
    EXPECT_EQ(ds.files[2].firstCycle, 5120);
    EXPECT_EQ(r.end, at(22, 0, 30));
}

TEST_F(EEGLoaderTest, ChannelsOfSeveralFilesAreMerged)
{
    EdfOptions a;
    a.labels = {"Fp1-Cz", "C3"};
    EdfOptions b = a;
    b.labels = {"Fp1-Cz", "O1"};
    b.time = "22.00.10";
    EEGLoader loader;
    const Opened r = open(loader, {edf("a.edf", a), edf("b.edf", b)});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    EXPECT_EQ(r.labels, (std::vector<QString>{"Fp1", "C3", "O1"}));
    EXPECT_EQ(r.refs, (std::vector<QString>{"Cz", "", ""}));
    EXPECT_EQ(loader.getDataSet().files[1].channels, (std::vector<int>{1, 3}));

    // C3 has no samples in the second file: its column keeps 0 with reliability 0 there.
    const Block blk = read(loader, at(22, 0, 9), 512);
    ASSERT_EQ(blk.data.size2(), 3u);
    EXPECT_EQ(blk.reliability(10, 1), 1.0f);
    EXPECT_EQ(blk.reliability(300, 1), 0.0f);
    EXPECT_EQ(blk.reliability(300, 2), 1.0f);
    EXPECT_EQ(blk.reliability(10, 2), 0.0f);
    EXPECT_NEAR(blk.data(300, 2), physicalValue(1, 1, 300 - 256), 1e-3);
}

TEST_F(EEGLoaderTest, GapsAndOverlapsOnTheTimeLine)
{
    EdfOptions o;
    const QString a = edf("a.edf", o);
    o.time = "22.00.20"; // 10 s gap
    o.tag = 2;
    const QString b = edf("b.edf", o);
    o.time = "22.00.29"; // 1 s overlap with b
    o.tag = 3;
    const QString c = edf("c.edf", o);
    o.time = "22.00.39";
    o.tag = 4;
    const QString d = edf("d.edf", o);
    EEGLoader loader;
    const Opened r = open(loader, {a, b, c, d});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    const DataSet& ds = loader.getDataSet();
    EXPECT_EQ(ds.files[1].firstCycle, 2560 + 2560);
    EXPECT_DOUBLE_EQ(ds.files[2].overlapSamples, 256);
    EXPECT_EQ(ds.files[2].firstCycle, ds.files[1].firstCycle + 2560);
    EXPECT_EQ(r.end, at(22, 0, 49));

    // Wholly inside the gap: untouched data, reliability 0, count = block length.
    Block gap = read(loader, at(22, 0, 12), 256);
    EXPECT_EQ(gap.rc, 256);
    EXPECT_EQ(gap.reliability(100, 0), 0.0f);
    // Starting in the gap and ending in b.
    Block into = read(loader, at(22, 0, 19), 512);
    EXPECT_EQ(into.reliability(255, 0), 0.0f);
    EXPECT_EQ(into.reliability(256, 0), 1.0f);
    EXPECT_NEAR(into.data(256, 0), physicalValue(2, 0, 0), 1e-3);
    // Across the overlap of b and c: the overlap comes from b, c from its sample 256 on.
    Block over = read(loader, at(22, 0, 28), 768);
    for (size_t j = 0; j < 768; ++j)
        ASSERT_EQ(over.reliability(j, 0), 1.0f) << j;
    EXPECT_NEAR(over.data(0, 0), physicalValue(2, 0, 2048), 1e-3);
    EXPECT_NEAR(over.data(511, 0), physicalValue(2, 0, 2559), 1e-3);
    EXPECT_NEAR(over.data(512, 0), physicalValue(3, 0, 256), 1e-3);
    // Starting inside the overlap and ending past c (in d): the overlap rows still come
    // from b, nothing recorded comes back as an unreliable zero.
    Block past = read(loader, at(22, 0, 29) + pt::milliseconds(500), 10 * 256 + 128);
    for (size_t j = 0; j < past.reliability.size1(); ++j)
        ASSERT_EQ(past.reliability(j, 0), 1.0f) << j;
    EXPECT_NEAR(past.data(0, 0), physicalValue(2, 0, 2560 - 128), 1e-3);
    EXPECT_NEAR(past.data(128, 0), physicalValue(3, 0, 256), 1e-3);
    EXPECT_NEAR(past.data(2560, 0), physicalValue(4, 0, 128), 1e-3);

    QStringList inRange;
    QStringList second;
    loader.getFilesOfSampleRange(2560 * 2 - 10, 2560 * 3, inRange, second);
    EXPECT_EQ(inRange, (QStringList{b, c}));
    EXPECT_TRUE(second.isEmpty());
}

TEST_F(EEGLoaderTest, SealedRecordingsAreReadAsSixteenBitSamples)
{
    EdfOptions o;
    QString failure;
    const QString a = path("a.edfe");
    ASSERT_TRUE(writeSealedEdf(a, o, &failure)) << failure.toStdString();
    o.time = "22.00.15";
    o.tag = 2;
    o.scale = 2.0;
    const QString b = path("b.edfe");
    ASSERT_TRUE(writeSealedEdf(b, o, &failure)) << failure.toStdString();
    EEGLoader loader;
    const Opened r = open(loader, {b, a});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    EXPECT_EQ(loader.getInterfaceType(), "EDFE");
    EXPECT_EQ(r.end, at(22, 0, 25));
    const Block blk = read(loader, at(22, 0, 9), 7 * 256);
    ASSERT_EQ(blk.data.size1(), 7u * 256);
    EXPECT_NEAR(blk.data(3, 1), physicalValue(1, 1, 9 * 256 + 3), 1e-3);
    EXPECT_EQ(blk.reliability(3, 1), 1.0f);
    EXPECT_EQ(blk.reliability(3 * 256, 1), 0.0f);
    EXPECT_NEAR(blk.data(6 * 256 + 1, 0), physicalValue(2, 0, 1, 2.0), 1e-2);
    EXPECT_EQ(blk.reliability(6 * 256 + 1, 0), 1.0f);
}

TEST_F(EEGLoaderTest, BlocksBeforeTheStartAndAfterTheEnd)
{
    const QString a = edf("a.edf", EdfOptions());
    EEGLoader loader;
    ASSERT_EQ(open(loader, {a}).rc, 0);
    Block before = read(loader, at(21, 59, 0), 256);
    EXPECT_EQ(before.rc, 256);
    EXPECT_EQ(before.data(10, 0), 0.0f);
    Block straddle = read(loader, at(21, 59, 59), 512);
    ASSERT_EQ(straddle.data.size1(), 512u);
    EXPECT_NEAR(straddle.data(0, 1), physicalValue(1, 1, 0), 1e-3);
    EXPECT_NEAR(straddle.data(255, 1), physicalValue(1, 1, 0), 1e-3);
    EXPECT_EQ(straddle.reliability(255, 1), 0.0f);
    EXPECT_NEAR(straddle.data(256 + 7, 1), physicalValue(1, 1, 7), 1e-3);
    EXPECT_EQ(straddle.reliability(256 + 7, 1), 1.0f);
    Block after = read(loader, at(22, 0, 10), 256);
    EXPECT_EQ(after.rc, 256);
    EXPECT_EQ(after.reliability(0, 0), 0.0f);

    EEGLoader unopened;
    ublas_matrix_fc data(3, 3);
    ublas_matrix_fc rel;
    QString error;
    pt::ptime begin = at(22, 0, 0);
    EXPECT_EQ(unopened.getData(data, rel, begin, 100, error), 0);
    EXPECT_EQ(data.size1(), 3u);
}

TEST_F(EEGLoaderTest, EveryFileKeepsItsGainAndOffset)
{
    EdfOptions o;
    const QString a = edf("a.edf", o);
    o.time = "22.00.10";
    o.scale = 2.0;
    o.tag = 2;
    const QString b = edf("b.edf", o);
    for (const bool keepFileOpen : {true, false}) {
        for (const bool follow : {false, true}) {
            EEGLoader loader;
            ASSERT_EQ(open(loader, {a, b}, keepFileOpen, follow).rc, 0);
            for (int repeat = 0; repeat < 2; ++repeat) {
                const Block blk = read(loader, at(22, 0, 9), 512);
                ASSERT_EQ(blk.rc, 512) << keepFileOpen << follow;
                EXPECT_NEAR(blk.data(5, 0), physicalValue(1, 0, 2304 + 5), 1e-2) << keepFileOpen << follow;
                EXPECT_NEAR(blk.data(300, 0), physicalValue(2, 0, 300 - 256, 2.0), 1e-2) << keepFileOpen << follow;
            }
        }
    }
}

TEST_F(EEGLoaderTest, DeletedFilesAndFailedOpens)
{
    EdfOptions o;
    const QString a = edf("a.edf", o);
    o.time = "22.00.10";
    const QString b = edf("b.edf", o);
    {
        EEGLoader loader;
        ASSERT_EQ(open(loader, {a, b}, false).rc, 0);
        QFile::remove(b);
        LogCapture log;
        Block blk = read(loader, at(22, 0, 15), 256);
        EXPECT_EQ(blk.rc, -1);
        EXPECT_EQ(blk.error, "fileReadingError:" + b);
        QFile::remove(a);
        blk = read(loader, at(22, 0, 1), 256);
        EXPECT_EQ(blk.rc, -2);
        EXPECT_EQ(blk.error, "fileReadingError:" + a);
    }

    // An open that keeps failing is retried once at once (retries 0), then reported.
    ReaderScript s;
    s.failOpensFrom = 1;
    const QString flaky = scripted("flaky.scr", s);
    EEGLoader loader;
    ASSERT_EQ(open(loader, {flaky}).rc, 0);
    LogCapture log;
    const Block blk = read(loader, s.start, 10);
    EXPECT_EQ(blk.rc, -1);
    EXPECT_EQ(blk.error, "fileReadingError:" + flaky);
    EXPECT_EQ(ScriptRegistry::instance().find(flaky)->opens, 3);
    EXPECT_TRUE(log.contains("DataSetHandlerViewer::openFile -> unable to open file: " + flaky, QtCriticalMsg));
}

TEST_F(EEGLoaderTest, AGrowingLastFileMovesTheEnd)
{
    EdfOptions o;
    const QString a = edf("a.edf", o);
    o.time = "22.00.10";
    o.seconds = 5;
    o.tag = 2;
    const QString b = edf("b.edf", o);
    EEGLoader loader;
    const Opened r = open(loader, {a, b}, true, true);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.end, at(22, 0, 15));
    o.seconds = 8;
    ASSERT_TRUE(writeEdf(b, o));
    // A read in the first file follows the last one; then its new samples are readable.
    ASSERT_EQ(read(loader, at(22, 0, 1), 256).rc, 256);
    EXPECT_EQ(loader.getDataSet().dataSetInfo.endTime, at(22, 0, 18));
    EXPECT_EQ(loader.getDataSet().files.back().numCycles, 8 * 256);
    const Block late = read(loader, at(22, 0, 16), 256);
    EXPECT_EQ(late.rc, 256);
    EXPECT_EQ(late.reliability(0, 0), 1.0f);
    EXPECT_NEAR(late.data(0, 0), physicalValue(2, 0, 6 * 256), 1e-3);
    // Still inside the first file after the update: its own gain and offset.
    EXPECT_NEAR(read(loader, at(22, 0, 1), 10).data(3, 1), physicalValue(1, 1, 259), 1e-3);
}

TEST_F(EEGLoaderTest, AnErdFolderLoadsAllItsErdFiles)
{
    ReaderScript s;
    const QString first = scripted("x.erd", s);
    s.start += pt::seconds(10);
    s.tag = 2;
    const QString second = scripted("y.erd", s);
    const QString other = edf("z.edf", EdfOptions());
    EEGLoader loader;
    const Opened r = open(loader, {other});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    ASSERT_EQ(loader.getDataSet().files.size(), 2u);
    EXPECT_EQ(loader.getDataSet().files[0].path, first);
    EXPECT_EQ(loader.getDataSet().files[1].path, second);
}

TEST_F(EEGLoaderTest, RulesOfTheOtherReaderTypes)
{
    LogCapture log;
    {
        ReaderScript s;
        s.type = "BSF";
        s.labelsResult = 1;
        EEGLoader loader;
        EXPECT_EQ(open(loader, {scripted("old.scr", s)}).rc, EEGLoader::SyntheticLabels);
        EXPECT_TRUE(loader.hasDataSetHandler());
        s.type = "EDF";
        EXPECT_EQ(open(loader, {scripted("notbsf.scr", s)}).rc, EEGLoader::FailureForUser);
    }
    {
        ReaderScript s;
        s.type = "MOBERG";
        s.patientFinished = false;
        s.floatSamplesAvailable = s.samples + 10 * 256 + 10; // the file has grown: paused recording
        EEGLoader loader;
        EXPECT_EQ(open(loader, {scripted("paused.scr", s)}).rc, EEGLoader::Paused);
        EXPECT_FALSE(loader.hasDataSetHandler());
    }
    {
        ReaderScript s;
        s.type = "MOBERG";
        s.patientFinished = false;
        s.pausedFrom = s.samples;
        const QString growing = scripted("growing.scr", s);
        EEGLoader loader;
        ASSERT_EQ(open(loader, {growing}).rc, 0);
        QString error;
        EXPECT_EQ(loader.checkForPaused(error), 1);
        ScriptRegistry::instance().find(growing)->samples += 2560;
        EXPECT_EQ(loader.getCurrentDataSetEndTime(), s.start + pt::seconds(20));
        ScriptRegistry::instance().find(growing)->patientFinished = true;
        EXPECT_TRUE(loader.getCurrentDataSetEndTime().is_not_a_date_time());
        EXPECT_EQ(loader.checkForPaused(error), 0);
    }
    {
        ReaderScript s;
        s.type = "XLTEK";
        s.annotations = {{s.start, s.start, "first", "t"}};
        const QString x1 = scripted("x1.scr", s);
        s.start += pt::seconds(10);
        s.annotations = {{s.start, s.start, "second", "t"}};
        const QString x2 = scripted("x2.scr", s);
        EEGLoader loader;
        ASSERT_EQ(open(loader, {x1, x2}).rc, 0);
        QList<AnnotationFromFile> annotations;
        QString format;
        loader.getFileAnnotations(annotations, format);
        ASSERT_EQ(annotations.size(), 1);
        EXPECT_EQ(annotations[0].text, "first");
        EXPECT_EQ(format, "XLTEK");
    }
    {
        ReaderScript s;
        s.annotationText = "Warning: annotations were cut";
        EEGLoader loader;
        const Opened r = open(loader, {scripted("warn.scr", s)});
        EXPECT_EQ(r.rc, EEGLoader::SuccessWithWarning);
        EXPECT_EQ(r.warning, s.annotationText);
        s.annotationText.clear();
        s.openResult = 1;
        s.openWarning = "blocking";
        const Opened blocking = open(loader, {scripted("block.scr", s)});
        EXPECT_EQ(blocking.rc, EEGLoader::BlockingWarning);
        EXPECT_EQ(blocking.warning, "blocking");
        s.openResult = 0;
        s.metadataFailure = 1;
        EXPECT_EQ(open(loader, {scripted("meta.scr", s)}).rc, EEGLoader::FailureForUser);
        EXPECT_TRUE(log.contains("EEGLoader::initSourcesCore: Could not get Number of Samples in file. Error message from dataIF: scripted metadata failure\nFile: "
                                 + path("meta.scr")));
    }
    EEGLoader loader;
    DBConnectionArgs args;
    EXPECT_EQ(open(loader, {path("none.edf")}, true, false, s_viewerparams::Viewer, args, 3, 4).rc, EEGLoader::Failure);
    EXPECT_TRUE(log.contains("Function was called with patientID and sessionID bigger 0, which is invalid."));
    EXPECT_EQ(open(loader, {path("none.edf")}).rc, EEGLoader::FailureForUser);
    EXPECT_FALSE(loader.hasDataSetHandler());
}

} // namespace
