/*
 * Checks the conversion of encrypted EEG recordings to EDF+ by looking at the files it writes from
 * outside. A source usually starts as an EdfSpec, is built to plain EDF bytes, sealed with a key
 * into the folder "in" and converted into the folder "out". The result is read back through
 * EDFlib, its samples are compared with those Sealport delivers from the same source, and two
 * tests also ask biosig's save2gdf where it is installed. The failure tests compare the error
 * text, the critical log and the files left in the target folder instead. Durations and onsets are
 * counted in units of 100 ns, so 10000000 is one second.
 */
#include <eeg2edfconverter/EEG2EDFConverter.h>

#include <fixturegen/Fixtures.h>
#include <sealport/Sealport.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <testdatabase/TestDatabase.h>

#include <edflib.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vx::fixture;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString. These macros open that namespace when Qt is built with one and expand to nothing
// otherwise. Without the overload a failed comparison would not show the string as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// What an independent reader (Debian's EDFlib) finds in a written file.
struct ReadBack {
    // Zeroed at the start, so the fields hold defined values even when the open fails early.
    edf_hdr_struct hdr{};
    std::vector<std::vector<int>> samples; // per signal, the whole file
    std::vector<edf_annotation_struct> annotations;
};

// Fills out from the header, then the samples signal by signal, then the annotations. The result
// is taken from error at the end, so error must be empty on entry: a text left from an earlier
// call would turn a good read into false.
bool readBack(const QString& path, ReadBack& out, QString& error)
{
    // With EDFLIB_READ_ALL_ANNOTATIONS the library collects the annotations while opening, which
    // is what makes annotations_in_file usable below. On failure it puts its error code into
    // filetype, hence that field in the message.
    if (edfopen_file_readonly(path.toUtf8().constData(), &out.hdr, EDFLIB_READ_ALL_ANNOTATIONS) < 0) {
        error = QStringLiteral("edfopen_file_readonly failed with %1").arg(out.hdr.filetype);
        return false;
    }
    const int handle = out.hdr.handle;
    for (int s = 0; s < out.hdr.edfsignals; ++s) {
        const long long n = out.hdr.signalparam[s].smp_in_file;
        std::vector<int> column(static_cast<std::size_t>(n));
        // A short read only sets the text and the loop goes on, because an early return would skip
        // edfclose_file. The column is still appended, so the index in samples stays equal to the
        // signal number.
        if (edfread_digital_samples(handle, s, static_cast<int>(n), column.data()) != n)
            error = QStringLiteral("edfread_digital_samples of signal %1 failed").arg(s);
        out.samples.push_back(std::move(column));
    }
    for (long long a = 0; a < out.hdr.annotations_in_file; ++a) {
        edf_annotation_struct annotation{};
        // Zero means success here. An annotation that cannot be fetched is left out without an
        // error text, so it shows up only as a smaller number of annotations.
        if (edf_get_annotation(handle, static_cast<int>(a), &annotation) == 0)
            out.annotations.push_back(annotation);
    }
    // EDFlib keeps a file in its list of open files until it is closed and refuses to open the
    // same path again meanwhile.
    edfclose_file(handle);
    return error.isEmpty();
}

// The digital samples of every delivered channel of an encrypted source, the whole file.
std::vector<std::vector<int>> sourceSamples(const QString& path)
{
    // An open or a read that fails gives an empty result rather than a message. It then shows in
    // expectSamplesEqual as a channel count of 0 against the number of signals in the written
    // file.
    Sealport reader;
    QString name = path, error, message;
    dataif::GainVector gain, offset;
    std::vector<std::vector<int>> out;
    if (reader.openFile(name, gain, offset, error, message) < 0)
        return out;
    qint64 n = 0;
    int channels = 0;
    reader.getNumberOfSamples(n, error);
    reader.getNumberOfChannels(channels, error);
    // Rows are samples and columns are channels; the copy below turns this into one vector per
    // channel, the layout of ReadBack::samples.
    dataif::MatrixInt16CM data(static_cast<std::size_t>(n), static_cast<std::size_t>(channels));
    dataif::ReliabilityMatrix reliability(static_cast<std::size_t>(n), static_cast<std::size_t>(channels));
    // The whole recording is asked for in one call from sample 0, and anything but exactly n
    // samples counts as failure.
    if (reader.getData(0, n, data, reliability, error) != n)
        return out;
    for (int c = 0; c < channels; ++c) {
        std::vector<int> column(static_cast<std::size_t>(n));
        for (qint64 i = 0; i < n; ++i)
            column[static_cast<std::size_t>(i)] = data(static_cast<std::size_t>(i), static_cast<std::size_t>(c));
        out.push_back(std::move(column));
    }
    reader.closeFile(error);
    return out;
}

// The output of biosig's save2gdf -JSON on a file, or an empty object when the tool is missing.
QJsonObject biosigHeader(const QString& path, bool& available)
{
    // available tells only whether the tool was found. A tool that is present but crashes, runs
    // past the 60 seconds or prints no JSON gives an empty object with available set, so the
    // callers fail on the missing channels instead of skipping.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("save2gdf"));
    available = !tool.isEmpty();
    if (!available)
        return {};
    QProcess p;
    p.start(tool, {QStringLiteral("-JSON"), path});
    p.waitForFinished(60000);
    QByteArray out = p.readAllStandardOutput();
    // Drops whatever is printed ahead of the JSON object, since the parser accepts nothing before
    // it. Output without a brace does not parse and also ends as an empty object.
    out = out.mid(out.indexOf('{'));
    return QJsonDocument::fromJson(out).object();
}

// A 1-s-record source at 256 Hz with two channels "P3-Ref" and "P3", the Nimbra equipment,
// a birth date, and annotations at 1.2345 s (with non-ASCII text) and 3 s.
EdfSpec nimbraSpec()
{
    // Five records of 256 samples for each of the two signals. The changes below give values that
    // the tests look for in the written header.
    EdfSpec spec = rampSpec(EdfKind::EdfPlusC, 2, 256, 5);
    spec.patient = "PX-17 F 03-NOV-1970 Doe_Jane";
    spec.recording = "Startdate 14-MAR-2026 ADM Tech Nimbra_1.4 extra";
    // The same day as in the recording field above, in the dd.mm.yy form of the fixed EDF header;
    // change both together.
    spec.startDate = "14.03.26";
    spec.startTime = "09.08.07";
    // One label is the beginning of the other, so a label cut at the dash would make the two
    // channels look alike and fail the comparison.
    spec.signalList[0].label = "P3-Ref";
    spec.signalList[1].label = "P3";
    spec.signalList[0].transducer = "AgAgCl electrode";
    spec.signalList[1].prefilter = "HP:0.1Hz LP:75Hz";
    // The first onset has half a millisecond and its text has characters that take more than one
    // byte in UTF-8, so both the rounding of times and the encoding are exercised.
    spec.annotations = {{1.2345, -1.0, QStringLiteral("Knopf gedrückt – µ").toUtf8()}, {3.0, -1.0, "BUTTON PRESSED"}};
    return spec;
}

// GoogleTest builds a new fixture object for each test, so the folder and the converter start
// fresh. Within one test the same converter is used again, which is how state carried from one
// conversion into the next would be noticed.
class EEG2EDFConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. The folder "out" has to exist
        // beforehand because the converter refuses a target whose folder is missing.
        ASSERT_TRUE(QDir().mkpath(m_folder.filePath("in")));
        ASSERT_TRUE(QDir().mkpath(m_folder.filePath("out")));
    }

    // Builds the plain EDF bytes, encrypts them and writes them under "in". The checks are EXPECT
    // because the ASSERT forms cannot be used in a function that returns a value; the path is
    // returned even after a failure, and the test goes on with it.
    QString seal(const EdfSpec& spec, const QString& name, const QByteArray& key = Sealport::defaultKey())
    {
        QString error;
        const QByteArray plain = buildEdf(spec, error);
        EXPECT_FALSE(plain.isEmpty()) << error.toStdString();
        const QString path = m_folder.filePath("in/" + name);
        EXPECT_TRUE(sealToFile(plain, key, QByteArray(), path, error)) << error.toStdString();
        return path;
    }

    QString target(const QString& name) const { return m_folder.filePath("out/" + name); }

    QStringList targetFolder() const
    {
        // Hidden files are listed too, so a temporary file with a leading dot would not escape the
        // checks.
        return QDir(m_folder.filePath("out")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Converts and checks the read-back samples against the source's, whole file.
    void expectSamplesEqual(const QString& source, const ReadBack& back)
    {
        // The source is decrypted and read again here; the caller has already converted it and
        // read the result back. A fatal assertion ends this helper only, and the calling test
        // continues after it.
        const std::vector<std::vector<int>> expected = sourceSamples(source);
        ASSERT_EQ(expected.size(), back.samples.size());
        for (std::size_t c = 0; c < expected.size(); ++c) {
            // The written file holds whole records: a short last record is padded with zeros.
            ASSERT_GE(back.samples[c].size(), expected[c].size());
            // This form of std::mismatch takes no end for the second range, so it relies on the
            // size check above to stay inside the written samples.
            const auto mismatch = std::mismatch(expected[c].begin(), expected[c].end(), back.samples[c].begin());
            EXPECT_TRUE(mismatch.first == expected[c].end())
                << "channel " << c << " sample " << (mismatch.first - expected[c].begin()) << ": "
                << (mismatch.first == expected[c].end() ? 0 : *mismatch.first) << " written as "
                << (mismatch.first == expected[c].end() ? 0 : *mismatch.second);
            // With equal lengths this range is empty and the check holds by itself.
            EXPECT_TRUE(std::all_of(back.samples[c].begin() + static_cast<long>(expected[c].size()),
                                    back.samples[c].end(), [](int v) { return v == 0; }));
        }
    }

    vx::test::TempDataFolder m_folder;
    EEG2EDFConverter m_converter;
};

TEST_F(EEG2EDFConverterTest, ImplantRecordingReadsBackWithItsRecordsLabelsStartAndSamples)
{
    FixtureOptions options;
    options.key = Sealport::defaultKey();
    options.kinds = QStringList{QStringLiteral("implant")};
    QStringList written;
    QString error;
    ASSERT_TRUE(generateFixtures(m_folder.filePath("gen"), options, written, error)) << error.toStdString();
    // filter keeps the entries that contain the suffix, and value(0) gives an empty string when
    // there are none, which the next line catches.
    QString source = written.filter(QStringLiteral(".edfe")).value(0);
    ASSERT_FALSE(source.isEmpty());
    QString out = target(QStringLiteral("implant.edf"));

    ASSERT_TRUE(m_converter.convertToEDF(source, out, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(targetFolder(), QStringList{QStringLiteral("implant.edf")});

    ReadBack back;
    ASSERT_TRUE(readBack(out, back, error)) << error.toStdString();
    EXPECT_EQ(back.hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    ASSERT_EQ(back.hdr.edfsignals, 2);
    // Both numbers are in units of 100 ns, the unit in which EDFlib reports the record duration.
    EXPECT_EQ(back.hdr.datarecord_duration, kImplantRecordTicks);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(back.hdr.signalparam[s].smp_in_datarecord, kImplantSamplesPerRecord);
        // EDFlib hands out header fields with their padding, 8 characters for the unit and 16 for
        // the label, so the trailing blanks belong to the expected text.
        EXPECT_STREQ(back.hdr.signalparam[s].physdimension, "uV      ");
    }
    EXPECT_STREQ(back.hdr.signalparam[0].label, "EEG T1-T2       ");
    EXPECT_STREQ(back.hdr.signalparam[1].label, "EEG T2-T3       ");
    // The expected start is taken from the source through the reader instead of being written down
    // here. The comparison goes down to whole seconds; a fraction of a second is not looked at.
    Sealport reader;
    QString name = source, message;
    dataif::GainVector gain, offset;
    ASSERT_GE(reader.openFile(name, gain, offset, error, message), 0);
    boost::posix_time::ptime start;
    reader.getStartTime(start, error);
    reader.closeFile(error);
    EXPECT_EQ(back.hdr.startdate_year, start.date().year());
    EXPECT_EQ(back.hdr.startdate_month, start.date().month());
    EXPECT_EQ(back.hdr.startdate_day, start.date().day());
    EXPECT_EQ(back.hdr.starttime_hour, start.time_of_day().hours());
    EXPECT_EQ(back.hdr.starttime_minute, start.time_of_day().minutes());
    EXPECT_EQ(back.hdr.starttime_second, start.time_of_day().seconds());
    // No "Nimbra" in the source's equipment: none written.
    EXPECT_STREQ(back.hdr.equipment, "");
    expectSamplesEqual(source, back);

    bool available = false;
    const QJsonObject doc = biosigHeader(out, available);
    // The skip comes after the EDFlib checks on purpose of order: they have run by then, and a
    // failure among them still makes the test fail rather than count as skipped.
    if (!available)
        GTEST_SKIP() << "save2gdf (Debian package biosig-tools) is not installed";
    const QJsonArray channels = doc[QStringLiteral("CHANNEL")].toArray();
    ASSERT_GE(channels.size(), 2) << QJsonDocument(doc).toJson().toStdString();
    EXPECT_EQ(channels[0].toObject()[QStringLiteral("Label")].toString(), QStringLiteral("EEG T1-T2"));
    // 265 samples in a record of 1.28 s give 207.03125 Hz, a rate that a whole-number field could
    // not hold.
    EXPECT_NEAR(channels[0].toObject()[QStringLiteral("Samplingrate")].toDouble(), 265.0 / 1.28, 1e-9);
    EXPECT_EQ(channels[0].toObject()[QStringLiteral("PhysicalUnit")].toString(), QStringLiteral("uV"));
}

TEST_F(EEG2EDFConverterTest, HeaderLabelsBirthDateEquipmentAndAnnotationsReachAnOutsideReader)
{
    QString source = seal(nimbraSpec(), QStringLiteral("nimbra.edfe"));
    QString out = target(QStringLiteral("nimbra.edf"));
    QString error;
    ASSERT_TRUE(m_converter.convertToEDF(source, out, error)) << error.toStdString();

    ReadBack back;
    ASSERT_TRUE(readBack(out, back, error)) << error.toStdString();
    ASSERT_EQ(back.hdr.edfsignals, 2);
    EXPECT_STREQ(back.hdr.signalparam[0].label, "P3-Ref          ");
    EXPECT_STREQ(back.hdr.signalparam[1].label, "P3              ");
    EXPECT_EQ(back.hdr.signalparam[0].smp_in_datarecord, 256);
    EXPECT_EQ(back.hdr.datarecord_duration, 10000000);
    EXPECT_EQ(back.hdr.datarecords_in_file, 5);
    // Comes from 03-NOV-1970 in the patient field, so the month name has to arrive as 11.
    EXPECT_EQ(back.hdr.birthdate_year, 1970);
    EXPECT_EQ(back.hdr.birthdate_month, 11);
    EXPECT_EQ(back.hdr.birthdate_day, 3);
    EXPECT_STREQ(back.hdr.patientcode, "PX-17");
    // The library shows the subfield's underscores as blanks; the file holds them.
    EXPECT_STREQ(back.hdr.equipment, "Nimbra  1.4-Vireonix V2.2.0");
    // The first 256 bytes are the fixed part of an EDF header, which holds the recording field.
    // The blanks at both ends of the searched text make sure it is a complete subfield.
    EXPECT_TRUE(vx::test::readFile(out).left(256).contains(" Nimbra__1.4-Vireonix_V2.2.0 "));
    EXPECT_EQ(QByteArray(back.hdr.signalparam[0].transducer).trimmed(), "AgAgCl electrode");
    EXPECT_EQ(QByteArray(back.hdr.signalparam[1].prefilter).trimmed(), "HP:0.1Hz LP:75Hz");
    EXPECT_EQ(back.hdr.starttime_hour, 9);
    EXPECT_EQ(back.hdr.starttime_minute, 8);
    EXPECT_EQ(back.hdr.starttime_second, 7);
    ASSERT_EQ(back.annotations.size(), 2u);
    // The source has 1.2345 s and the written file 1.234 s: times arrive in whole milliseconds.
    // 12340 x 1000 is 12340000 units of 100 ns.
    EXPECT_EQ(back.annotations[0].onset, 12340 * 1000LL); // 12340 units of 100 us
    EXPECT_EQ(QString::fromUtf8(back.annotations[0].annotation), QStringLiteral("Knopf gedrückt – µ"));
    EXPECT_EQ(back.annotations[1].onset, 30000 * 1000LL);
    EXPECT_STREQ(back.annotations[1].annotation, "BUTTON PRESSED");
    expectSamplesEqual(source, back);

    bool available = false;
    const QJsonObject doc = biosigHeader(out, available);
    if (!available)
        GTEST_SKIP() << "save2gdf (Debian package biosig-tools) is not installed";
    const QJsonArray channels = doc[QStringLiteral("CHANNEL")].toArray();
    ASSERT_GE(channels.size(), 2) << QJsonDocument(doc).toJson().toStdString();
    EXPECT_EQ(channels[0].toObject()[QStringLiteral("Label")].toString(), QStringLiteral("P3-Ref"));
    EXPECT_EQ(channels[1].toObject()[QStringLiteral("Label")].toString(), QStringLiteral("P3"));
    EXPECT_DOUBLE_EQ(channels[1].toObject()[QStringLiteral("Samplingrate")].toDouble(), 256.0);
    // The tool prints the start with a float rounding of a few microseconds.
    const QString startText = doc[QStringLiteral("StartOfRecording")].toString();
    const QDateTime start = QDateTime::fromString(startText.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The first 19 characters are the date and time to the second; the rest is the fraction, such
    // as ".000003", which becomes a number with the zero in front. Both sides of the comparison
    // are built as local time, so the time zone cancels out.
    const double startSeconds = start.toMSecsSinceEpoch() / 1000.0 + ("0" + startText.mid(19)).toDouble();
    EXPECT_NEAR(startSeconds, QDateTime(QDate(2026, 3, 14), QTime(9, 8, 7)).toMSecsSinceEpoch() / 1000.0, 0.001)
        << startText.toStdString();
    const QJsonArray events = doc[QStringLiteral("EVENT")].toArray();
    ASSERT_EQ(events.size(), 2) << QJsonDocument(doc).toJson().toStdString();
    EXPECT_EQ(events[0].toObject()[QStringLiteral("Description")].toString(), QStringLiteral("Knopf gedrückt – µ"));
    // The tool gives the onset as a sample position.
    EXPECT_NEAR(events[0].toObject()[QStringLiteral("POS")].toDouble(), 1.234, 1.0 / 256);
}

// One converter, two sources in a row: the second gets its own dimensions, rate and record
// size. 511.5 Hz in 2-s records holds 1023 samples, which the whole-number rate (511) would
// have turned into 1022.
TEST_F(EEG2EDFConverterTest, TwoSourcesInARowEachKeepTheirOwnDimensions)
{
    QString first = seal(nimbraSpec(), QStringLiteral("first.edfe"));
    // Differs from the first source in channel count, rate, record duration, limits and label, so
    // a value kept from the first conversion would show in one of the checks below.
    EdfSpec spec = rampSpec(EdfKind::EdfPlusC, 1, 1023, 3);
    // The duration is given twice, as header text and in units of 100 ns; 2 s are 20000000. The
    // two have to agree.
    spec.recordDurationText = "2";
    spec.recordDurationTicks = 20000000;
    spec.signalList[0].label = "EEG C3";
    spec.signalList[0].physicalMinimum = -500.0;
    spec.signalList[0].physicalMaximum = 500.0;
    spec.signalList[0].digitalMinimum = -2048;
    spec.signalList[0].digitalMaximum = 2047;
    // The count runs on across records, so a lost or shifted record changes the values. Record 1
    // starts at 1023 - 2048 = -1025, and the last of the 3069 samples is 3068 - 2048 = 1020. The
    // modulus would keep longer recordings within -2048 to 2046, inside the digital limits.
    spec.samples = [](int64_t record, int, int* out, int count) {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<int>((record * count + i) % 4095) - 2048;
    };
    QString second = seal(spec, QStringLiteral("second.edfe"));
    QString error;
    QString out1 = target(QStringLiteral("first.edf"));
    QString out2 = target(QStringLiteral("second.edf"));
    ASSERT_TRUE(m_converter.convertToEDF(first, out1, error)) << error.toStdString();
    ASSERT_TRUE(m_converter.convertToEDF(second, out2, error)) << error.toStdString();

    ReadBack back;
    ASSERT_TRUE(readBack(out2, back, error)) << error.toStdString();
    ASSERT_EQ(back.hdr.edfsignals, 1);
    EXPECT_EQ(back.hdr.signalparam[0].smp_in_datarecord, 1023);
    EXPECT_EQ(back.hdr.datarecord_duration, 20000000);
    EXPECT_DOUBLE_EQ(back.hdr.signalparam[0].phys_max, 500.0);
    EXPECT_DOUBLE_EQ(back.hdr.signalparam[0].phys_min, -500.0);
    EXPECT_EQ(back.hdr.signalparam[0].dig_max, 2047);
    EXPECT_EQ(back.hdr.signalparam[0].dig_min, -2048);
    EXPECT_STREQ(back.hdr.signalparam[0].label, "EEG C3          ");
    // The first source has both an equipment name and a birth date, so an empty name here, and
    // year 0 below, show that neither was carried over.
    EXPECT_STREQ(back.hdr.equipment, "");
    EXPECT_EQ(back.hdr.birthdate_year, 0);
    expectSamplesEqual(second, back);
}

TEST_F(EEG2EDFConverterTest, SamplesPerRecordIsTheExactRateTimesTheRecordDuration)
{
    struct Case {
        int num, den;
        qint64 duration;
        qint64 expected;
    };
    // The second case is 6625/32 = 207.03125 Hz over 1.28 s, which gives 265; its product 6625 x
    // 12800000 does not fit in 32 bits. The last three pin the rounding to the nearest whole
    // number: 0.25 and 0.375 samples give 0, and 0.625 gives 1.
    for (const Case& c : {Case{256, 1, 10000000, 256}, Case{265 * 25, 32, 12800000, 265},
                          Case{1023, 2, 20000000, 1023}, Case{2, 3, 30000000, 2}, Case{1, 4, 10000000, 0},
                          Case{3, 8, 10000000, 0}, Case{5, 8, 10000000, 1}}) {
        EXPECT_EQ(EEG2EDFConverter::samplesPerRecord(Rational::Rational<int>(c.num, c.den), c.duration), c.expected)
            << c.num << "/" << c.den << " x " << c.duration;
    }
}

// Every failure gives its text and log line and leaves neither a target nor a temporary file.
TEST_F(EEG2EDFConverterTest, FailuresGiveTheirTextAndLeaveNoFileBehind)
{
    // Starts from a spec that converts, as the end of this test shows, and applies one change, so
    // a refusal can be put down to that change.
    const auto withSpec = [](const std::function<void(EdfSpec&)>& change) {
        EdfSpec spec = nimbraSpec();
        change(spec);
        return spec;
    };
    const QByteArray otherKey(32, '\x5a');
    QString error;
    QString plain = m_folder.filePath("in/plain.edfe");
    ASSERT_TRUE(writeFileBytes(plain, buildEdf(nimbraSpec(), error), error));
    QString truncated = seal(nimbraSpec(), QStringLiteral("truncated.edfe"));
    {
        // The file is cut to half its sealed length. It serves two cases: as a damaged source, and
        // together with a missing target folder, where the error must speak of the folder.
        QFile f(truncated);
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    QString existing = target(QStringLiteral("existing.edf"));
    ASSERT_TRUE(vx::test::writeFile(existing, "kept"));

    // error is compared as a whole, while log is a text looked for among the critical messages. An
    // empty error means that the loop below derives it from log.
    struct Case {
        const char* name;
        QString source;
        QString target;
        QString error;
        QString log;
    };
    const QString missingFolder = m_folder.filePath("nowhere/x.edf");
    // The sources are sealed while this table is built, before the first conversion runs. The two
    // birth date cases fail at different points: "1970" does not split into day, month and year,
    // while "03-NOV-19x0" does, and its month is already turned into 11 when the year proves not
    // to be a number.
    std::vector<Case> cases = {
        {"target folder missing (checked before the source is read)", truncated, missingFolder,
         "Target directory does not exists: " + missingFolder,
         "EEG2EDFConverter::checkParameters - target directory " + m_folder.filePath("nowhere") + " does not exists"},
        {"source missing", m_folder.filePath("in/none.edfe"), target("a.edf"),
         "Source file does not exists: " + m_folder.filePath("in/none.edfe"),
         "EEG2EDFConverter::convertToEDF - checkParameters returned with error."},
        {"rate of 2/3 Hz", seal(withSpec([](EdfSpec& s) {
             // Two samples in 3 s are 2/3 Hz. The expected log shows the rate as 3333/5000, which
             // is 0.6666, so it has been cut to four decimals by then.
             s.recordDurationText = "3";
             s.recordDurationTicks = 30000000;
             // Both signals are changed alike; two different rates would run into another refusal,
             // which has its own case below.
             for (EdfSignal& g : s.signalList)
                 g.samplesPerRecord = 2;
             s.annotations.clear();
         }), "slow.edfe"),
         target("a.edf"), QString(), "EEG2EDFConverter::doVerificationOfReadData - samplesPerSecond = 3333/5000"},
        // The reader itself refuses equal limits (a format error); a maximum below the
        // minimum it reads, and the export refuses.
        {"equal physical limits", seal(withSpec([](EdfSpec& s) {
             s.signalList[1].physicalMinimum = 100.0;
             s.signalList[1].physicalMaximum = 100.0;
         }), "flat.edfe"),
         target("a.edf"), QString(), "EEG2EDFConverter::convertToEDF - openFile returned with error."},
        {"physical maximum below the minimum", seal(withSpec([](EdfSpec& s) {
             // Only the second signal is changed, so the refusal depends on the limits being
             // looked at beyond the first channel.
             s.signalList[1].physicalMinimum = 100.0;
             s.signalList[1].physicalMaximum = -100.0;
         }), "inverted.edfe"),
         target("a.edf"), QString(),
         "EEG2EDFConverter::readMetadataFromSource - getPhysicalAndDigitalDimensions returned with error."},
        {"signals at two rates", seal(withSpec([](EdfSpec& s) { s.signalList[1].samplesPerRecord = 128; }),
                                      "rates.edfe"),
         target("a.edf"), QString(), "only 1 of the 2 signals are delivered"},
        {"birth date that is no date", seal(withSpec([](EdfSpec& s) { s.patient = "PX-17 F 1970 Doe_Jane"; }),
                                            "birth1.edfe"),
         target("a.edf"), "Error during writing EEG metadata to destination: " + target("a.edf"),
         "EEG2EDFConverter::writeBirthDate - Birthdate is not in the required form of 'dd MMM yyyy': 1970"},
        {"birth date with a part that is no number",
         seal(withSpec([](EdfSpec& s) { s.patient = "PX-17 F 03-NOV-19x0 Doe_Jane"; }), "birth2.edfe"),
         target("a.edf"), "Error during writing EEG metadata to destination: " + target("a.edf"),
         "EEG2EDFConverter::writeBirthDate - year = 19x0, month = 11, day = 03"},
        {"plain EDF under the encrypted suffix", plain, target("a.edf"),
         "Error during opening source file: " + plain, "EEG2EDFConverter::convertToEDF - openFile returned with error."},
        {"truncated source", truncated, target("a.edf"), "Error during opening source file: " + truncated,
         "EEG2EDFConverter::convertToEDF - openFile returned with error."},
        {"sealed with another key", seal(nimbraSpec(), "foreign.edfe", otherKey), target("a.edf"), QString(),
         "EEG2EDFConverter::convertToEDF - openFile returned with error."},
        {"existing target", seal(nimbraSpec(), "good.edfe"), existing, "Error during finalizing the written file.",
         "EEG2EDFConverter::closeFiles - renaming"},
    };
    for (Case& c : cases) {
        // A reference to openFile in the log marks a source that could not be opened; the other
        // cases without a text of their own fail while the metadata is read. The loop variable is
        // not const because the text is filled in here.
        if (c.error.isEmpty())
            c.error = c.log.contains("openFile") ? "Error during opening source file: " + c.source
                                                 : "Error during reading of metadata from source file: " + c.source;
        // Created anew in each round, so a message from an earlier case cannot satisfy this one.
        vx::test::LogCapture log;
        // A text from before the call must be replaced by the failure, not kept or added to.
        QString err = QStringLiteral("stale");
        EXPECT_FALSE(m_converter.convertToEDF(c.source, c.target, err)) << c.name;
        EXPECT_EQ(err, c.error) << c.name;
        EXPECT_TRUE(log.contains(c.log, QtCriticalMsg)) << c.name << "\n" << log.joined().toStdString();
        // The file made before the loop is the only one allowed to remain; a partial target or a
        // temporary file would appear as a second entry.
        EXPECT_EQ(targetFolder(), QStringList{QStringLiteral("existing.edf")}) << c.name;
    }
    // The last case converts onto this file, so its unchanged bytes show that a failed renaming
    // does not replace what is already there.
    EXPECT_EQ(vx::test::readFile(existing), QByteArray("kept"));

    // The converter goes on after its failures.
    QString source = seal(nimbraSpec(), QStringLiteral("after.edfe"));
    QString out = target(QStringLiteral("after.edf"));
    EXPECT_TRUE(m_converter.convertToEDF(source, out, error)) << error.toStdString();
}

// A target folder that fills up while the samples are copied: the writer reports nothing, the
// file read back is short, and neither the target nor the temporary file stays.
TEST_F(EEG2EDFConverterTest, AFullTargetFolderLeavesNoFileBehind)
{
    vx::test::SmallFileSystem small(128 * 1024);
    if (!small.isMounted())
        GTEST_SKIP() << "no small file system here: " << small.failure().toStdString();
    EdfSpec spec = nimbraSpec();
    // 600 records x 2 signals x 256 samples x 2 bytes are 614400 bytes of samples, more than four
    // times the 131072 bytes of the small file system. The source goes into the ordinary test
    // folder, so only the target runs out of room.
    spec.records = 600;
    QString source = seal(spec, QStringLiteral("long.edfe"));
    QString out = small.path() + QStringLiteral("/long.edf");
    QString error;
    vx::test::LogCapture log;
    EXPECT_FALSE(m_converter.convertToEDF(source, out, error));
    EXPECT_EQ(error, QStringLiteral("Error during finalizing the written file.")) << log.joined().toStdString();
    EXPECT_TRUE(log.contains("does not hold every data record.", QtCriticalMsg)) << log.joined().toStdString();
    EXPECT_TRUE(QDir(small.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << QFileInfo(out).size() << " " << QDir(small.path()).entryList(QDir::Files | QDir::Hidden).join(",").toStdString();
}

} // namespace
