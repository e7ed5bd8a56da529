#include "RecordingFixtures.h"

#include <eegloader/DataSetHandlerViewer.h>
#include <eegloader/EEGLoader.h>

#include <portselect/DataIF.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// A loader's files opened as the viewer opens them, kept open; what the opening reports.
struct OpenedSources
{
    Rational::Rational<int> rate;
    std::vector<QString> labels, refs;
    std::vector<ElecType> types;
    pt::ptime start, end;
    QMap<QString, QString> montages;
    QString error, warning;

    int open(EEGLoader& loader, const QList<QString>& files, bool followGrowingFile)
    {
        return loader.initSources(files, s_viewerparams::Viewer, rate, labels, refs, types, start, end, montages, true, 0,
                                  followGrowingFile, error, warning, DBConnectionArgs(), -1, -1, nullptr);
    }
};

} // namespace

namespace {

using Handler = EEGLoader::Handler;

// A data set of two back-to-back files made by the loader, then read by a handler of its own.
class DataSetHandlerViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EdfOptions o;
        a = folder.filePath("a.edf");
        ASSERT_TRUE(writeEdf(a, o));
        o.time = "22.00.10";
        o.tag = 2;
        b = folder.filePath("b.edf");
        ASSERT_TRUE(writeEdf(b, o));
        OpenedSources opened;
        ASSERT_EQ(opened.open(loader, {a, b}, false), 0) << opened.error.toStdString();
        dataSet = loader.getDataSet();
    }
    TempDataFolder folder;
    QString a, b;
    EEGLoader loader;
    DataSet dataSet;
};

TEST_F(DataSetHandlerViewerTest, OutputSizesAreCheckedInOrder)
{
    Handler handler(&dataSet);
    QString error;
    ASSERT_EQ(handler.init(100, true, 0, false, error, DBConnectionArgs()), 0);
    EXPECT_EQ(handler.getCurrentFileIndex(), 0);
    struct Case
    {
        size_t rows, cols, relRows, relCols;
        const char* message;
    };
    const std::vector<Case> cases{
        {99, 2, 100, 2, "Error calling DataSetHandlerViewer::getData(): invalid number of rows of matrix data."},
        {100, 1, 100, 2, "Error calling DataSetHandlerViewer::getData(): invalid number of columns of matrix data."},
        {100, 2, 99, 2, "Error calling DataSetHandlerViewer::getData(): invalid number of rows of matrix reliab."},
        {100, 2, 100, 1, "Error calling DataSetHandlerViewer::getData(): invalid number of columns of matrix reliab."},
    };
    for (const Case& c : cases) {
        Handler::Matrix data(c.rows, c.cols), rel(c.relRows, c.relCols);
        LogCapture log;
        EXPECT_EQ(handler.getData(data, rel, at(22, 0, 1), error), -1);
        EXPECT_TRUE(log.contains(c.message, QtCriticalMsg)) << c.message;
    }
}

TEST_F(DataSetHandlerViewerTest, BlocksOutsideTheDataSetAndShortFiles)
{
    Handler handler(&dataSet);
    QString error;
    ASSERT_EQ(handler.init(100, true, 0, false, error, DBConnectionArgs()), 0);
    Handler::Matrix data(100, 2), rel(100, 2);
    {
        LogCapture log;
        EXPECT_EQ(handler.getData(data, rel, at(22, 0, 20), error), -1);
        EXPECT_TRUE(log.contains("DataSetHandlerViewer::getData -> indexOfFilesToOpen is empty.", QtCriticalMsg));
    }
    // The second file claims three channels: it has two.
    dataSet.files[1].channels.push_back(2);
    LogCapture log;
    EXPECT_EQ(handler.getData(data, rel, at(22, 0, 15), error), -1);
    EXPECT_TRUE(log.contains("DataSetHanderViewer::readData() - The number of channels in file " + b + " must be >= 3.",
                             QtCriticalMsg));
    EXPECT_TRUE(log.contains("DataSetHanderViewer::getData - readData() failed.", QtCriticalMsg));
}

TEST_F(DataSetHandlerViewerTest, FollowingTheLastFileReopensTheCurrentOneWithItsGain)
{
    EdfOptions o;
    o.time = "22.00.20";
    o.tag = 3;
    o.scale = 3.0;
    const QString c = folder.filePath("c.edf");
    ASSERT_TRUE(writeEdf(c, o));
    EEGLoader three;
    OpenedSources opened;
    ASSERT_EQ(opened.open(three, {a, b, c}, true), 0) << opened.error.toStdString();
    DataSet ds = three.getDataSet();
    Handler handler(&ds);
    o.seconds = 12;
    ASSERT_TRUE(writeEdf(c, o));
    ASSERT_EQ(handler.init(10, true, 0, true, opened.error, DBConnectionArgs()), 0);
    Handler::Matrix data(10, 2), rel(10, 2);
    ASSERT_EQ(handler.getData(data, rel, at(22, 0, 15), opened.error), 10);
    EXPECT_EQ(handler.getCurrentFileIndex(), 1);
    EXPECT_EQ(ds.dataSetInfo.endTime, at(22, 0, 32));
    EXPECT_NEAR(data(0, 0), physicalValue(2, 0, 5 * 256), 1e-3);
    // Again from the middle file, which was opened again with its own gain.
    ASSERT_EQ(handler.getData(data, rel, at(22, 0, 16), opened.error), 10);
    EXPECT_NEAR(data(0, 1), physicalValue(2, 1, 6 * 256), 1e-3);
    ASSERT_EQ(handler.getData(data, rel, at(22, 0, 31), opened.error), 10);
    EXPECT_NEAR(data(0, 1), physicalValue(3, 1, 11 * 256, 3.0), 1e-2);
}

} // namespace

namespace {

// The last file begins half a second before its predecessor ends: the fractions of the new
// end's parts have different signs, and the end is still the real one.
TEST(DataSetHandlerViewerEnd, AnOverlapWithAFractionGivesTheRealEnd)
{
    TempDataFolder folder;
    EdfOptions o;
    const QString a = folder.filePath("a.edf");
    ASSERT_TRUE(writeEdf(a, o));
    o.time = "22.00.09";
    o.seconds = 5;
    o.tag = 2;
    const QString b = folder.filePath("b.edf");
    QString failure;
    ASSERT_TRUE(writeEdf(b, o, &failure)) << failure.toStdString();
    EEGLoader loader;
    OpenedSources opened;
    ASSERT_EQ(opened.open(loader, {a, b}, true), 0) << opened.error.toStdString();
    DataSet ds = loader.getDataSet();
    // One and a half seconds of overlap, as a start at 22:00:08.5 would give it.
    ds.files[1].overlapSamples = 256 + 128;
    Handler handler(&ds);
    ASSERT_EQ(handler.init(10, true, 0, true, opened.error, DBConnectionArgs()), 0);
    ASSERT_EQ(handler.updateEndTime(), 0);
    // h / r = 10 s, N / r = 5 s, S / r = 1.5 s: 13.5 s after the start.
    EXPECT_EQ(ds.dataSetInfo.endTime, at(22, 0, 13) + pt::milliseconds(500));
}

} // namespace

namespace {

// At 207.03125 Hz (265 samples per 1.28-s record) a sample's period has no exact binary
// form: every time on the sample grid, truncated to whole microseconds as times are, and
// whole seconds such as a page at 32 s must start the block at that very sample.
TEST(DataSetHandlerViewerPosition, BlocksStartAtTheSampleOfTheirTimeAtTheImplantRate)
{
    TempDataFolder folder;
    EdfOptions o;
    o.rate = 265;
    o.recordDurationText = "1.28";
    o.recordDurationTicks = 12800000;
    o.seconds = 50; // records: 64 s, 13250 samples
    const QString path = folder.filePath("implant_rate.edf");
    ASSERT_TRUE(writeEdf(path, o));
    EEGLoader loader;
    OpenedSources opened;
    ASSERT_EQ(opened.open(loader, {path}, false), 0) << opened.error.toStdString();
    ASSERT_NEAR(opened.rate.toDouble(), 207.03125, 1e-4);
    const auto firstSampleAt = [&](pt::ptime begin, qint64& sample) {
        ublas_matrix_fc data, rel;
        if (loader.getData(data, rel, begin, 4, opened.error) < 0 || data.size1() != 4)
            return false;
        // Value k % 100 of the first channel: the sample's position modulo 100.
        sample = static_cast<qint64>(std::lround(data(0, 0) * 10.0)) - 1000;
        return true;
    };
    struct Case
    {
        pt::time_duration offset;
        qint64 sample;
    };
    const std::vector<Case> pages{
        {pt::seconds(32), 6625}, {pt::seconds(2), 414}, {pt::milliseconds(1280), 265}, {pt::seconds(63), 13043}};
    for (const Case& c : pages) {
        qint64 got = -1;
        ASSERT_TRUE(firstSampleAt(opened.start + c.offset, got));
        EXPECT_EQ(got, c.sample % 100) << pt::to_simple_string(c.offset);
    }
    int wrong = 0;
    for (qint64 k = 0; k + 4 <= 13250; ++k) {
        const qint64 micros = k * 32 * 1000000 / 6625;
        for (const qint64 shift : {qint64(0), qint64(1)}) {
            qint64 got = -1;
            ASSERT_TRUE(firstSampleAt(opened.start + pt::microseconds(micros + shift), got)) << k;
            if (got != k % 100 && ++wrong <= 5)
                ADD_FAILURE() << "sample " << k << " at +" << micros + shift << " us starts at " << got << " (mod 100)";
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

namespace {

// Every sample of a block is the file's digital value times the file's gain plus its offset,
// rounded as that float expression is: over both files of the block, at both ends, for the
// 32-bit buffer of plain files and the 16-bit one of enciphered files, with negative values.
TEST(DataSetHandlerViewerConversion, EverySampleIsItsDigitalValueTimesGainPlusOffset)
{
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "EDFE" : "EDF");
        TempDataFolder folder;
        EdfOptions o;
        o.physicalMinimum = -1000.5;
        o.physicalMaximum = 2000.25;
        const auto digital = [](int file, int signal, qint64 k) {
            return static_cast<int>((k * 7919 + signal * 104729 + file * 15485863) % 65536) - 32768;
        };
        const QString paths[2] = {folder.filePath(sealed ? "a.edfe" : "a.edf"),
                                  folder.filePath(sealed ? "b.edfe" : "b.edf")};
        for (int f = 0; f < 2; ++f) {
            o.time = f == 0 ? "22.00.00" : "22.00.10";
            o.value = [digital, f](int signal, qint64 k) { return digital(f, signal, k); };
            QString failure;
            ASSERT_TRUE(sealed ? writeSealedEdf(paths[f], o, &failure) : writeEdf(paths[f], o, &failure))
                << failure.toStdString();
        }
        EEGLoader loader;
        OpenedSources opened;
        ASSERT_EQ(opened.open(loader, {paths[0], paths[1]}, false), 0) << opened.error.toStdString();
        dataif::GainVector gain[2], offset[2];
        for (int f = 0; f < 2; ++f) {
            DataIF file;
            QString message;
            ASSERT_GE(file.openFile(paths[f], gain[f], offset[f], opened.error, message), 0);
            ASSERT_EQ(gain[f].size(), 2u);
            ASSERT_NE(offset[f][0], 0.0f);
            file.closeFile(opened.error);
        }
        // 1027 rows from 7.5 s on: 640 of the first file, then 387 of the second.
        const int rows = 1027;
        ublas_matrix_fc data, rel;
        pt::ptime begin = at(22, 0, 7) + pt::milliseconds(500);
        ASSERT_EQ(loader.getData(data, rel, begin, rows, opened.error), rows);
        ASSERT_EQ(data.size1(), size_t(rows));
        int wrong = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 2; ++c) {
                const int f = r < 640 ? 0 : 1;
                const qint64 k = f == 0 ? 1920 + r : r - 640;
                const float product = static_cast<float>(digital(f, c, k)) * gain[f][size_t(c)];
                const float expected = product + offset[f][size_t(c)];
                if ((data(size_t(r), size_t(c)) != expected || rel(size_t(r), size_t(c)) != 1.0f) && ++wrong <= 5)
                    ADD_FAILURE() << "row " << r << " channel " << c << ": " << data(size_t(r), size_t(c)) << " against "
                                  << expected << ", reliability " << rel(size_t(r), size_t(c));
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
