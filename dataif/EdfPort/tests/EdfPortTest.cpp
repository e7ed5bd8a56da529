/*
 * Exercises the reading side of EdfPort on recordings that the tests build from an edftest::Spec
 * and write into a temporary folder. The usual path is to describe the signals, write the bytes,
 * open them through the fixture's port and compare the answers with values worked out by hand. A
 * port holds one file at a time, so moving on to a second file normally means closing the first or
 * using a further EdfPort. Failures come back as -1 with a text in error, and callers see that
 * exact text, so many tests compare it whole.
 */
#include "EdfTestFile.h"

#include <edfport/EdfPort.h>
#include <testsupport/LogCapture.h>

#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

namespace {

// GoogleTest builds a fresh fixture for each test, so a test starts with an empty folder and no
// open file. dir is declared before port and therefore destroyed after it: the port closes its
// file before the folder is removed.
class EdfPortTest : public ::testing::Test
{
protected:
    // Uses EXPECT because the fatal ASSERT macros need a function returning void. A second spec
    // under the same name overwrites the first, so tests with several files pass their own names.
    QString write(const edftest::Spec& spec, const QString& name = "rec.edf")
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(edftest::writeFile(path, edftest::build(spec)));
        return path;
    }
    // path is taken by value so that temporaries and const strings can be passed while openFile
    // gets a modifiable local. Gains, offsets and the error text land in the fixture; message is
    // dropped.
    int open(QString path)
    {
        QString message;
        return port.openFile(path, gain, offset, error, message);
    }

    QTemporaryDir dir;
    EdfPort port;
    dataif::GainVector gain, offset;
    QString error;
};

edftest::Signal sig(const std::string& label, int spr)
{
    edftest::Signal s;
    s.label = label;
    s.spr = spr;
    return s;
}

} // namespace

TEST_F(EdfPortTest, OpenComputesGainsAndOffsetsAndLogsTheFileType)
{
    edftest::Spec spec;
    // The gain is physical range over digital range: 6400 / 64000 = 0.1 for A, whose offset is
    // -3200 - 0.1 * -32000 = 0. B maps 1000 onto 1000 and so gets gain 1.
    spec.signalList = {{"A", 4, "-3200", "3200", "-32000", "32000"}, {"B", 4, "0", "1000", "0", "1000"}};
    vx::test::LogCapture log;
    ASSERT_EQ(open(write(spec)), 0) << error.toStdString();
    EXPECT_TRUE(log.contains("EdfPort::openFile: file type is EDF", QtWarningMsg));
    ASSERT_EQ(gain.size(), 2u);
    EXPECT_FLOAT_EQ(gain[0], 0.1f);
    EXPECT_FLOAT_EQ(offset[0], 0.0f);
    EXPECT_FLOAT_EQ(gain[1], 1.0f);
    // Applying gain and offset to the digital minimum has to lead back to the physical minimum.
    EXPECT_FLOAT_EQ(gain[0] * -32000 + offset[0], -3200.0f);

    std::vector<ElecType> types;
    EXPECT_EQ(port.getChannelTypes(types, error), 0);
    EXPECT_EQ(types, (std::vector<ElecType>{ELEC_EEG, ELEC_EEG}));
}

TEST_F(EdfPortTest, LabelsSplitIntoElectrodeAndReference)
{
    edftest::Spec spec;
    // Labels are trimmed and split at the hyphen. "A-B-C" yields A and B and loses C, "-Ref" has
    // an empty electrode, and "Cz" and "X-" have an empty reference.
    spec.signalList = {sig(" EEG Fp1-F3 ", 4), sig("Cz", 4), sig("-Ref", 4), sig("A-B-C", 4), sig("X-", 4)};
    ASSERT_EQ(open(write(spec)), 0);
    // getChannelLabels appends: the entry put in beforehand survives, so five signals end in six
    // labels.
    std::vector<QString> labels{"kept"}, refs;
    EXPECT_EQ(port.getChannelLabels(labels, error), 0);
    EXPECT_EQ(port.getReferenceElectrodes(refs, error), 0);
    EXPECT_EQ(labels, (std::vector<QString>{"kept", "EEG Fp1", "Cz", "", "A", "X"}));
    EXPECT_EQ(refs, (std::vector<QString>{"F3", "", "Ref", "B", ""}));
    EXPECT_EQ(port.getAllChannelLabels(), (QList<QString>{"EEG Fp1-F3", "Cz", "-Ref", "A-B-C", "X-"}));
}

// Signals that share the most common rate become the channels; the rest are missing from the
// count, the labels and the gains.
TEST_F(EdfPortTest, OnlyTheMostFrequentRateIsDelivered)
{
    struct Case {
        std::vector<int> spr;
        std::string duration;
        int channels;
        int num, den;
        std::vector<QString> labels;
        qint64 samples;
    };
    // In the second case two rates occur twice each and 200 wins. The sample count comes from the
    // first signal of the file even if that signal is dropped: 64 * 3 = 192 in the third case.
    // Rates are fractions: 415 samples in 2 s give 415/2, while 1 sample in 3 s gives 3333/10000,
    // not 1/3.
    const Case cases[] = {
        {{256, 256, 64}, "1", 2, 256, 1, {"S0", "S1"}, 256 * 3},
        {{200, 100, 100, 200}, "1", 2, 200, 1, {"S0", "S3"}, 200 * 3},
        {{64, 256, 256}, "1", 2, 256, 1, {"S1", "S2"}, 64 * 3}, // dropped first signal counts
        {{415}, "2", 1, 415, 2, {"S0"}, 415 * 3},
        {{1}, "3", 1, 3333, 10000, {"S0"}, 3},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case needs its own port, because an open port refuses a different path.
        EdfPort reader;
        edftest::Spec spec;
        spec.duration = c.duration;
        // A new Spec already holds default signals, which would otherwise count towards the most
        // common rate.
        spec.signalList.clear();
        for (size_t s = 0; s < c.spr.size(); ++s)
            spec.signalList.push_back(sig("S" + std::to_string(s), c.spr[s]));
        // i is advanced here, so the messages below number the cases from 1.
        QString path = write(spec, QString("r%1.edf").arg(i++)), message;
        ASSERT_EQ(reader.openFile(path, gain, offset, error, message), 0);
        int n = 0;
        Rational::Rational<int> rate;
        std::vector<QString> labels;
        qint64 samples = 0;
        EXPECT_EQ(reader.getNumberOfChannels(n, error), 0);
        EXPECT_EQ(reader.getSamplesPerSecond(rate, error), 0);
        EXPECT_EQ(reader.getChannelLabels(labels, error), 0);
        EXPECT_EQ(reader.getNumberOfSamples(samples, error), 0);
        EXPECT_EQ(n, c.channels) << i;
        // gain is shared by all cases, so this also shows that openFile fits its size to the
        // channels: it goes from 2 entries to 1 at the fourth case.
        EXPECT_EQ(gain.size(), static_cast<size_t>(c.channels));
        EXPECT_EQ(rate, Rational::Rational<int>(c.num, c.den)) << i;
        EXPECT_EQ(labels, c.labels) << i;
        EXPECT_EQ(samples, c.samples) << i;
    }
}

TEST_F(EdfPortTest, GetDataReadsBlocksAndMarksTheRowsRead)
{
    edftest::Spec spec; // 2 channels, 4 samples per record, 3 records
    // The slow signal has a rate of its own and is dropped, which is why the matrices below have
    // two columns. The delivered channels hold 3 * 4 = 12 samples each.
    spec.signalList = {sig("A", 4), sig("B", 4), sig("slow", 1)};
    ASSERT_EQ(open(write(spec)), 0);

    dataif::MatrixInt32CM data(6, 2);
    dataif::ReliabilityMatrix reliab(6, 2);
    // Row 0 is sample 3, in the middle of the first record, and row 5 is sample 8, the first of
    // the third record. The read thus crosses two record borders: 103 is sample 3 of the first
    // channel, 208 sample 8 of the second.
    EXPECT_EQ(port.getData(3, 6, data, reliab, error), 6);
    EXPECT_EQ(data(0, 0), 103);
    EXPECT_EQ(data(5, 1), 208);
    EXPECT_EQ(reliab(5, 1), 1.0f);

    // Samples 9 to 11 exist, so three rows are filled. The other three must be reset to value 0
    // and reliability 0, because the matrices still hold the rows of the previous call.
    EXPECT_EQ(port.getData(9, 6, data, reliab, error), 3); // crosses the end
    EXPECT_EQ(data(2, 0), 111);
    EXPECT_EQ(reliab(2, 0), 1.0f);
    EXPECT_EQ(data(3, 0), 0);
    EXPECT_EQ(reliab(3, 1), 0.0f);

    // A start past the end is no error: the call returns 0 and clears the rows asked for.
    EXPECT_EQ(port.getData(100, 6, data, reliab, error), 0); // beyond the end
    for (size_t r = 0; r < 6; ++r)
        EXPECT_TRUE(data(r, 0) == 0 && data(r, 1) == 0 && reliab(r, 0) == 0.0f);

    // Wrong overload of the contract.
    dataif::MatrixFloatCM wrong(6, 2);
    // The file is open and the sizes fit, so the float element type alone causes this refusal.
    EXPECT_EQ(port.getData(0, 6, wrong, reliab, error), -1);
    EXPECT_EQ(error, QString(DataIFCommon::WrongSpecializationText));
}

TEST_F(EdfPortTest, GetDataBeyondOneReadChunkIsContinuous)
{
    // More samples than one read of the library takes at a time, from an odd start.
    edftest::Spec spec;
    // 65536 * 17 = 1114112 samples, which is more than 2^20 = 1048576 even after the first 1000
    // are skipped.
    spec.signalList = {sig("A", 65536)};
    spec.records = 17;
    // The modulus keeps the values within 16 bits. As 30000 does not divide 2^20, a chunk placed
    // wrongly by that length would show up as wrong values.
    spec.value = [](int, long long i) { return static_cast<int>(i % 30000); };
    ASSERT_EQ(open(write(spec)), 0);
    const qint64 total = 65536LL * 17, first = 1000;
    dataif::MatrixInt32CM data(static_cast<size_t>(total), 1);
    dataif::ReliabilityMatrix reliab(static_cast<size_t>(total), 1);
    // The request covers 1000 rows more than the file has left, so the result is total - first =
    // 1113112.
    ASSERT_EQ(port.getData(first, total, data, reliab, error), total - first) << error.toStdString();
    // The rows on both sides of 2^20 must join without a gap or a repeat. Row 2^20 is sample
    // 1049576 and so holds 1049576 % 30000 = 29576.
    for (qint64 r : {qint64(0), (qint64(1) << 20) - 1, qint64(1) << 20, total - first - 1}) {
        EXPECT_EQ(data(static_cast<size_t>(r), 0), (first + r) % 30000) << r;
        EXPECT_EQ(reliab(static_cast<size_t>(r), 0), 1.0f) << r;
    }
    EXPECT_EQ(reliab(static_cast<size_t>(total - first), 0), 0.0f);
}

TEST_F(EdfPortTest, GetDataRefusesBadlySizedMatrices)
{
    ASSERT_EQ(open(write(edftest::Spec())), 0);
    // Rows and columns of the data matrix, then of the reliability matrix, then the number of
    // samples asked for.
    struct Case {
        size_t dr, dc, rr, rc;
        qint64 count;
        const char* text;
    };
    // Each case breaks a single rule for a file of two channels. A negative count is refused with
    // the same text as too few rows, and as many rows as samples are enough.
    const Case cases[] = {
        {4, 2, 4, 2, 5, "EdfPort::getData: Matrix 'inputData' has a too low number of rows."},
        {4, 2, 4, 2, -1, "EdfPort::getData: Matrix 'inputData' has a too low number of rows."},
        {4, 3, 4, 2, 4, "EdfPort::getData: Matrix 'inputData' has an invalid number of columns."},
        {4, 2, 3, 2, 4, "EdfPort::getData: Matrix 'inputReliab' has a too low number of rows."},
        {4, 2, 4, 1, 4, "EdfPort::getData: Matrix 'inputReliab' has an invalid number of columns."},
    };
    for (const Case& c : cases) {
        dataif::MatrixInt32CM data(c.dr, c.dc);
        dataif::ReliabilityMatrix reliab(c.rr, c.rc);
        // A new capture for each case, because the first two expect the same text and an earlier
        // entry must not satisfy the later check.
        vx::test::LogCapture log;
        EXPECT_EQ(port.getData(0, c.count, data, reliab, error), -1);
        EXPECT_EQ(error, c.text);
        EXPECT_TRUE(log.contains(c.text, QtCriticalMsg));
    }
}

TEST_F(EdfPortTest, OpenFailuresNameTheFileAndLeaveNoFileOpen)
{
    const QString missing = dir.filePath("none.edf");
    // These opens share one port without a close in between. That works only because a failed open
    // leaves no file behind; otherwise the next one would be refused as already opened.
    EXPECT_EQ(open(missing), -1);
    EXPECT_EQ(error, "EdfPort: can not open file '" + missing + "' - no such file or directory.");

    QString bad = dir.filePath("bad.edf");
    // 300 bytes are enough for the 256-byte main header of EDF, so the content is at fault here
    // and not the length.
    ASSERT_TRUE(edftest::writeFile(bad, QByteArray(300, 'x')));
    vx::test::LogCapture log;
    EXPECT_EQ(open(bad), -1);
    EXPECT_EQ(error, "EdfPort: the file '" + bad + "' is not EDF(+) or BDF(+) compliant, it contains format errors.");
    EXPECT_TRUE(log.contains(error, QtCriticalMsg));

    edftest::Spec d;
    d.plus = 'D';
    const QString discontinuous = write(d, "d.edf");
    EXPECT_EQ(open(discontinuous), -1);
    EXPECT_TRUE(error.startsWith("EdfPort: '" + discontinuous + "' is an EDF+D (EDF+ discontinuous) file."));

    // A well-formed EDF+ file whose only signal is the annotation one: it is refused for having no
    // channel to deliver.
    edftest::Spec onlyAnnotations;
    onlyAnnotations.plus = 'C';
    onlyAnnotations.signalList.clear();
    EXPECT_EQ(open(write(onlyAnnotations, "annot.edf")), -1);
    EXPECT_EQ(error, "EdfPort::openFile: allowed channel list is empty. Please check the electrodes of input file.");

    // n starts at 1 so that the 0 below proves that a failing query resets its output.
    int n = 1;
    EXPECT_EQ(port.getNumberOfChannels(n, error), -1);
    EXPECT_EQ(n, 0);
}

TEST_F(EdfPortTest, SecondOpenRefillsGainsForTheSamePathAndRefusesAnother)
{
    const QString path = write(edftest::Spec());
    ASSERT_EQ(open(path), 0);
    // The wrong size makes sure that the second open of the same path really fills the gains
    // again.
    gain.resize(7);
    EXPECT_EQ(open(path), 0);
    EXPECT_EQ(gain.size(), 2u);

    const QString other = write(edftest::Spec(), "other.edf");
    // Refusing another path also closes the file that was open, so the caller has to open again
    // whichever file it wants.
    EXPECT_EQ(open(other), -1);
    EXPECT_EQ(error, "EdfPort: file '" + path + "' has already been opened.") << "names the open file";
    EXPECT_EQ(port.closeFile(error), -1); // the refused open leaves no file open
    EXPECT_EQ(error, "EdfPort::closeFile: No file is open.");

    ASSERT_EQ(open(other), 0);
    EXPECT_EQ(port.closeFile(error), 0);
    // A successful close empties the text left over from the failure above.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(port.closeFile(error), -1);
}

TEST_F(EdfPortTest, QueriesWithoutAFileFailWithTheirTexts)
{
    pt::ptime start;
    qint64 samples = 0;
    int n = 0;
    Rational::Rational<int> rate;
    std::vector<QString> v;
    dataif::MatrixInt32CM data(1, 1);
    dataif::ReliabilityMatrix reliab(1, 1);
    EXPECT_EQ(port.getStartTime(start, error), -1);
    EXPECT_EQ(error, "EdfPort::getStartTime() failed. No file is currently open.");
    EXPECT_EQ(port.getNumberOfSamples(samples, error), -1);
    EXPECT_EQ(error, "EdfPort::getNumberOfRecords() failed. No file is currently open.");
    EXPECT_EQ(port.getNumberOfChannels(n, error), -1);
    EXPECT_EQ(error, "EdfPort::getNumberOfChannels() failed. No file is currently open.");
    EXPECT_EQ(port.getSamplesPerSecond(rate, error), -1);
    EXPECT_EQ(error, "EdfPort::getSamplesPerSecond() failed: no file is currently open.");
    EXPECT_EQ(port.getReferenceElectrodes(v, error), -1);
    EXPECT_EQ(error, "EdfPort::getChannelLabels() failed. No file is currently open.");
    EXPECT_EQ(port.getData(0, 1, data, reliab, error), -1);
    EXPECT_EQ(error, "EdfPort::getData: Error: no file is open.");
    // This query has no error argument, so an empty list is its answer when no file is open.
    EXPECT_TRUE(port.getAllChannelLabels().isEmpty());
}

TEST_F(EdfPortTest, StartTimeHasMillisecondsAndRefusesImpossibleDates)
{
    edftest::Spec spec;
    spec.plus = 'C';
    // The ticks are units of 100 ns. The start time keeps milliseconds, so 0.2501234 s becomes
    // .250.
    spec.firstOnsetTicks = 2501234; // 0.2501234 s
    ASSERT_EQ(open(write(spec)), 0);
    pt::ptime start;
    EXPECT_EQ(port.getStartTime(start, error), 0);
    EXPECT_EQ(start, pt::time_from_string("2021-03-17 10:20:30.250"));
    // Needed before the next open, which uses a different path.
    port.closeFile(error);

    // The open accepts 31 February; the date is first refused when the start time is asked for,
    // and start then loses its earlier valid value.
    spec.date = "31.02.21";
    ASSERT_EQ(open(write(spec, "feb.edf")), 0);
    EXPECT_EQ(port.getStartTime(start, error), -1);
    EXPECT_EQ(error, "EdfPort::getStartTime() - Error in function readHeader: starting time could not be interpreted as a valid date-time.");
    EXPECT_TRUE(start.is_not_a_date_time());
}

TEST_F(EdfPortTest, PatientFieldsOfEdfAndEdfPlusHeaders)
{
    struct Case {
        char plus;
        std::string patient;
        const char *name, *head, *tail, *birth, *code;
    };
    // A plain EDF header takes its first word as the name and splits Alpha_Beta into head and
    // tail, leaving the code empty. EDF+ takes the first word as the code and keeps the name
    // whole. The month is matched in either letter case, and X fields come back empty.
    const Case cases[] = {
        {0, "P0042 F 02-MAY-1951 Alpha_Beta", "P0042", "Alpha", "Beta", "1951-05-02", ""},
        {0, "Someone", "Someone", "", "Someone", "", ""},
        {0, "X X X X_X", "", "", "", "", ""},
        {'C', "P0042 F 02-may-1951 Alpha_Beta", "Alpha_Beta", "", "Alpha_Beta", "1951-05-02", "P0042"},
    };
    int i = 0;
    for (const Case& c : cases) {
        EdfPort reader;
        edftest::Spec spec;
        spec.plus = c.plus;
        spec.patient = c.patient;
        QString path = write(spec, QString("p%1.edf").arg(i++)), message;
        ASSERT_EQ(reader.openFile(path, gain, offset, error, message), 0);
        // code starts as "old" to show that an empty code is written and not skipped. Note the
        // order of the call below: tail comes before head.
        QString name, tail, head, birth, code = "old";
        EXPECT_EQ(reader.getPatientInfo(name, tail, head, birth, error), 0);
        EXPECT_EQ(name, c.name) << i;
        EXPECT_EQ(head, c.head) << i;
        EXPECT_EQ(tail, c.tail) << i;
        EXPECT_EQ(birth, c.birth) << i;
        EXPECT_EQ(reader.getPatientCode(code, error), 0);
        EXPECT_EQ(code, c.code) << i;
    }
}

TEST_F(EdfPortTest, AnnotationsOfEdfPlusFilesCountFromTheWholeSecondStart)
{
    edftest::Spec spec;
    spec.plus = 'C';
    spec.firstOnsetTicks = 5000000; // start at .5 s; onsets count from 10:20:30
    // The onsets 0.5, 1.5 and 2.5 s keep the records one second apart; getAnnotations fails if
    // they do not advance by the record duration.
    spec.onsetOverride = {{0, 5000000}, {1, 15000000}, {2, 25000000}};
    spec.tals[1] = {edftest::tal("+1.2345678", "Button pressed", "3")};
    spec.tals[2] = {edftest::tal("+2.5", "Z\xc3\xbc")};
    ASSERT_EQ(open(write(spec)), 0);
    // The list starts with one entry, to which the annotations are appended, so the file's own
    // begin at index 1.
    QList<AnnotationFromFile> list{AnnotationFromFile{}};
    ASSERT_EQ(port.getAnnotations(list, error), 0) << error.toStdString();
    ASSERT_EQ(list.size(), 3);
    // 1.2345678 s after 10:20:30, not after the first sample at 10:20:30.5. The seventh decimal is
    // cut off, as rounding would give .234568.
    EXPECT_EQ(list[1].startTime, pt::time_from_string("2021-03-17 10:20:31.234567"));
    // The duration of 3 s in the file does not reach the end time.
    EXPECT_EQ(list[1].endTime, list[1].startTime);
    EXPECT_EQ(list[1].text, "Button pressed");
    EXPECT_EQ(list[1].type, "EDF Annotation");
    EXPECT_EQ(list[2].text, QString::fromUtf8("Z\xc3\xbc"));
}

TEST_F(EdfPortTest, AnnotationEdgeCases)
{
    // EDF+ without annotations and plain EDF: nothing added, no failure.
    edftest::Spec none;
    none.plus = 'C';
    ASSERT_EQ(open(write(none)), 0);
    QList<AnnotationFromFile> list;
    EXPECT_EQ(port.getAnnotations(list, error), 0);
    EXPECT_TRUE(list.isEmpty());
    port.closeFile(error);
    ASSERT_EQ(open(write(edftest::Spec(), "plain.edf")), 0);
    EXPECT_EQ(port.getAnnotations(list, error), 0);
    EXPECT_TRUE(list.isEmpty());
    port.closeFile(error);

    // Records that do not advance by one record duration: opens, annotations fail.
    edftest::Spec jump;
    jump.plus = 'C';
    // The third record starts at 4 s instead of 2 s.
    jump.onsetOverride[2] = 40000000;
    jump.tals[0] = {edftest::tal("+0.1", "x")};
    ASSERT_EQ(open(write(jump, "jump.edf")), 0);
    vx::test::LogCapture log;
    EXPECT_EQ(port.getAnnotations(list, error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(EdfPortTest, SixtyFifthOpenFileIsRefused)
{
    // Separate ports show that the limit of 64 open files is shared between EdfPort objects. The
    // pointers allow a single port to be destroyed later.
    std::vector<std::unique_ptr<EdfPort>> readers;
    for (int i = 0; i < 64; ++i) {
        readers.emplace_back(new EdfPort);
        QString path = write(edftest::Spec(), QString("m%1.edf").arg(i)), message;
        ASSERT_EQ(readers.back()->openFile(path, gain, offset, error, message), 0) << i;
    }
    EXPECT_EQ(open(write(edftest::Spec(), "last.edf")), -1);
    EXPECT_EQ(error, "EdfPort: too many files opened.");
    readers.pop_back(); // the destructor closes its file
    // The refused attempt has already written last.edf; one freed slot is enough for it to open.
    EXPECT_EQ(open(dir.filePath("last.edf")), 0) << error.toStdString();
}

// A scale that no recording has is refused at the open, naming the signal and the file:
// analysed as it stands it gives only non-finite or absurd values (empty ranges the library
// refuses as format errors).
TEST_F(EdfPortTest, AbsurdScalesAreRefused)
{
    struct Case
    {
        const char* physMin;
        const char* physMax;
        const char* digMin;
        const char* digMax;
        const char* problem;
    };
    // 1e20 is an ordinary finite number, so the refusal rests on the size limit and not on an
    // overflow. The text gives the maximum first.
    const Case cases[] = {
        {"-1e300", "1e300", "-32768", "32767", "its physical range 1e+300 to -1e+300 lies outside ±99999999"},
        {"-1e20", "1e20", "-32768", "32767", "its physical range 1e+20 to -1e+20 lies outside ±99999999"},
    };
    for (const Case& c : cases) {
        edftest::Spec spec;
        // A has a normal scale, so the message must pick out B, which is signal 1 when counting
        // from 0.
        spec.signalList = {{"A", 4, "-3200", "3200", "-32000", "32000"}, {"B", 4, c.physMin, c.physMax, c.digMin, c.digMax}};
        // c refers to the array element itself, so the pointer difference is the index of the
        // case.
        const QString path = write(spec, QStringLiteral("scale%1.edf").arg(&c - cases));
        vx::test::LogCapture log;
        EdfPort reader;
        QString message;
        QString opened = path;
        EXPECT_EQ(reader.openFile(opened, gain, offset, error, message), -1) << c.physMax;
        EXPECT_EQ(error.toStdString(), ("EdfPort::openFile: signal 1 ('B') of '" + path + "' cannot be scaled: "
                                        + c.problem + "; the recording is refused.")
                                           .toStdString());
        EXPECT_TRUE(log.contains(error, QtCriticalMsg));
        int n = 1;
        EXPECT_EQ(reader.getNumberOfChannels(n, error), -1) << "no file stays open";
    }
    // The largest plain numbers still open.
    edftest::Spec wide;
    wide.signalList = {{"A", 4, "-99999999", "99999999", "-32768", "32767"}};
    EXPECT_EQ(open(write(wide, "wide.edf")), 0) << error.toStdString();
}
