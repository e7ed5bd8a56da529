/*
 * Exercises the velk_edf reader against files generated by edftest::build(), and against copies
 * with one byte changed or the end cut off. Each test writes its file into a temporary directory,
 * opens it through the fixture and compares header fields, samples, annotations and error codes
 * with values worked out from the Spec. Opening does not read the annotations, so tests request
 * them later through velk_edf_get_annotation(). The fixture shares one header and one QFile among
 * the opens of a test, so a test that opens several files with them must close each before the
 * next.
 */
#include "EdfTestFile.h"

#include <edflib/VelkEdf.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <vector>
#include <cstring>
#include <memory>

namespace {

class VelkEdf : public ::testing::Test
{
protected:
    // Returns the path even when writing fails: EXPECT_TRUE records the failure and lets the test
    // go on, as a fatal ASSERT cannot be used in a function that returns a value.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(edftest::writeFile(path, bytes));
        return path;
    }
    int open(const QString& path)
    {
        return velk_edfopen_file_readonly(path, hdr.get(), VELK_EDF_DO_NOT_READ_ANNOTATIONS, &file);
    }
    // Closes what a test left open, also after an ASSERT ended it early. Tests that close the file
    // themselves set the handle to -1 so that it is not closed again here.
    void TearDown() override
    {
        if (hdr->handle >= 0 && hdr->filetype >= 0)
            velk_edfclose_file(hdr->handle, &file);
    }

    // Declared before file, so it is destroyed after it: the QFile is gone before the directory is
    // removed.
    QTemporaryDir dir;
    QFile file;
    std::unique_ptr<velk_edf_hdr_struct> hdr{new velk_edf_hdr_struct()};
};

} // namespace

TEST_F(VelkEdf, ReadsPlainEdfHeaderAndSamples)
{
    edftest::Spec spec;
    spec.signalList = {{"EEG Fp1-F3", 4, "-200.5", "200.5"}, {"EEG C3-P3", 2}};
    spec.value = [](int s, long long i) { return s == 0 ? static_cast<int>(i) - 5 : -32768; };
    ASSERT_EQ(open(write("a.edf", edftest::build(spec))), 0);
    EXPECT_EQ(hdr->filetype, VELK_EDF_FILETYPE_EDF);
    EXPECT_EQ(hdr->edfsignals, 2);
    EXPECT_EQ(hdr->datarecords_in_file, 3);
    EXPECT_EQ(hdr->datarecord_duration, 10000000);
    EXPECT_EQ(hdr->startdate_year, 2021);
    EXPECT_EQ(hdr->startdate_month, 3);
    EXPECT_EQ(hdr->startdate_day, 17);
    EXPECT_EQ(hdr->starttime_hour, 10);
    EXPECT_EQ(hdr->starttime_second, 30);
    EXPECT_STREQ(hdr->patient, "P0042 F 02-MAY-1951 Alpha_Beta");
    // Labels keep the blanks that fill their 16 characters, while the patient text above comes
    // back without its padding.
    EXPECT_STREQ(hdr->signalparam[0].label, "EEG Fp1-F3      ");
    EXPECT_DOUBLE_EQ(hdr->signalparam[0].phys_min, -200.5);
    EXPECT_EQ(hdr->signalparam[1].smp_in_file, 6);
    EXPECT_TRUE(file.isOpen());

    int buf[20];
    EXPECT_EQ(velk_edfseek(hdr->handle, 0, 3), 3);
    // Signal 0 has 3 * 4 = 12 samples, so 9 remain from position 3. They hold 3 - 5 = -2 up to 11
    // - 5 = 6. The next read starts at the end and gives 0, which is not an error.
    EXPECT_EQ(velk_edfread_digital_samples(hdr->handle, 0, 20, buf, &file), 9); // crosses records
    EXPECT_EQ(buf[0], -2);
    EXPECT_EQ(buf[8], 6);
    EXPECT_EQ(velk_edfread_digital_samples(hdr->handle, 0, 5, buf, &file), 0);
    // Positions outside the signal are clamped to its ends, 0 and 6, whereas an unknown signal or
    // handle gives -1.
    EXPECT_EQ(velk_edfseek(hdr->handle, 1, -7), 0);
    EXPECT_EQ(velk_edfseek(hdr->handle, 1, 1000), 6);
    EXPECT_EQ(velk_edfrewind(hdr->handle, 1), 0);
    EXPECT_EQ(velk_edfread_digital_samples(hdr->handle, 1, 1, buf, &file), 1);
    EXPECT_EQ(buf[0], -32768);
    EXPECT_EQ(velk_edfseek(hdr->handle, 2, 0), -1);
    EXPECT_EQ(velk_edfread_digital_samples(hdr->handle + 1, 0, 1, buf, &file), -1);

    EXPECT_EQ(velk_edfclose_file(hdr->handle, &file), 0);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(velk_edfclose_file(hdr->handle, &file), -1);
    hdr->handle = -1;
}

TEST_F(VelkEdf, SignExtendsBdfSamples)
{
    edftest::Spec spec;
    spec.bdf = true;
    spec.signalList = {{"A", 3, "-1", "1", "-8388608", "8388607"}};
    // Both ends of the 24-bit range, and -1, whose three bytes are all 0xff. Without sign
    // extension it would be read as 16777215.
    spec.value = [](int, long long i) { return i == 0 ? -8388608 : i == 1 ? 8388607 : -1; };
    ASSERT_EQ(open(write("b.bdf", edftest::build(spec))), 0);
    EXPECT_EQ(hdr->filetype, VELK_EDF_FILETYPE_BDF);
    int buf[3];
    ASSERT_EQ(velk_edfread_digital_samples(hdr->handle, 0, 3, buf, &file), 3);
    EXPECT_EQ(buf[0], -8388608);
    EXPECT_EQ(buf[1], 8388607);
    EXPECT_EQ(buf[2], -1);
}

TEST_F(VelkEdf, ReadsEdfPlusAnnotationsOnsetsAndSubsecondStart)
{
    edftest::Spec spec;
    spec.plus = 'C';
    spec.firstOnsetTicks = 2500000; // 0.25 s
    spec.tals[0] = {edftest::tal("+0.5", "Start", "1.5")};
    // One TAL with two texts, "+2.75", "A" and "B". It yields two annotations with the same onset,
    // which makes three in the file together with "Start".
    spec.tals[2] = {edftest::tal("+2.75", "A") + "B\x14"};
    ASSERT_EQ(open(write("p.edf", edftest::build(spec))), 0);
    EXPECT_EQ(hdr->filetype, VELK_EDF_FILETYPE_EDFPLUS);
    EXPECT_EQ(hdr->edfsignals, 2); // annotation signal hidden
    EXPECT_EQ(hdr->starttime_subsecond, 2500000);
    EXPECT_STREQ(hdr->patientcode, "P0042");
    EXPECT_STREQ(hdr->birthdate, "02-MAY-1951");
    EXPECT_STREQ(hdr->patient_name, "Alpha_Beta");

    velk_edf_annotation_struct a;
    // The first call passes 1 as last argument to read all annotations; the later calls pass 0 and
    // fetch from that result by index.
    ASSERT_EQ(velk_edf_get_annotation(hdr->handle, 0, hdr.get(), &a, &file, 1), 0);
    EXPECT_EQ(hdr->annotations_in_file, 3);
    // Onsets stay as written in the TAL: +0.5 s is 5000000 ticks, without taking off the 0.25 s at
    // which the first record starts.
    EXPECT_EQ(a.onset, 5000000);
    EXPECT_STREQ(a.duration, "1.5");
    EXPECT_STREQ(a.annotation, "Start");
    ASSERT_EQ(velk_edf_get_annotation(hdr->handle, 2, hdr.get(), &a, &file, 0), 0);
    EXPECT_EQ(a.onset, 27500000);
    EXPECT_STREQ(a.annotation, "B");
    EXPECT_EQ(velk_edf_get_annotation(hdr->handle, 3, hdr.get(), &a, &file, 0), -1);
    EXPECT_EQ(velk_edf_datarecord_onsets(),
              (std::vector<long long>{2500000, 12500000, 22500000}));
}

TEST_F(VelkEdf, ContinuousFileWhoseRecordsJumpFailsTheReadOfAllAnnotations)
{
    edftest::Spec spec;
    spec.plus = 'C';
    // Record 2 should start at 20000000 ticks, so this leaves a gap of one second. Opening still
    // succeeds; the gap shows only when all annotations are read.
    spec.onsetOverride[2] = 30000000;
    ASSERT_EQ(open(write("j.edf", edftest::build(spec))), 0);
    velk_edf_annotation_struct a;
    EXPECT_EQ(velk_edf_get_annotation(hdr->handle, 0, hdr.get(), &a, &file, 1), -1);
}

TEST_F(VelkEdf, DamagedFilesEndInTheirErrorCodes)
{
    edftest::Spec plusSpec;
    plusSpec.plus = 'C';
    const QByteArray good = edftest::build(edftest::Spec());
    const QByteArray goodPlus = edftest::build(plusSpec);
    // Signal count of the plain file. A field of the signal part starts at sig + ns * (bytes per
    // signal before it), for example 256 + 2 * 104 = 464 for the first physical minimum. The plus
    // file has three signals, so its rows do not use ns.
    const int ns = 2;
    const int sig = 256; // start of the signal part
    // One overwritten byte and the code that opening must return. The offsets rely on the default
    // Spec: changing its texts or signals can move a row to another character.
    struct Case {
        const char* what;
        bool plus;
        int offset;
        char byte;
        int expected;
    };
    // Most rows turn a valid text into a bad one: '4' at the digital minimum makes "-32768" into
    // "432768", above the maximum 32767. The last row hits the plus sign of the first record's
    // onset, at 1024 header bytes plus 16 sample bytes, so opening must already check that TAL.
    const Case cases[] = {
        {"version", false, 0, '1', -3},
        {"non-ASCII patient text", false, 10, '\xe9', -3},
        {"control character in recording", false, 100, '\x01', -3},
        {"date separator", false, 170, '-', -3},
        {"date digit", false, 168, 'x', -3},
        {"hour 30", false, 176, '3', -3},
        {"minute 70", false, 179, '7', -3},
        {"header size", false, 185, '9', -3},
        {"record count zero", false, 236, '0', -3},
        {"record count negative", false, 236, '-', -3},
        {"record count not a number", false, 237, 'x', -3},
        {"record duration not a number", false, 244, 'a', -3},
        {"record duration negative", false, 244, '-', -3},
        {"signal count zero", false, 252, '0', -3},
        {"signal count text", false, 253, 'z', -3},
        {"physical minimum text", false, sig + ns * 104, 'q', -3},
        {"physical maximum not a number", false, sig + ns * 112 + 3, 'x', -3},
        {"digital minimum above maximum", false, sig + ns * 120, '4', -3},
        {"digital maximum beyond 16 bits", false, sig + ns * 128, '9', -3},
        {"samples per record zero", false, sig + ns * 216, '0', -3},
        {"samples per record negative", false, sig + ns * 216, '-', -3},
        {"EDF+ becomes EDF+D", true, 196, 'D', -10},
        {"EDF+ with a bad continuity letter", true, 196, 'X', -3},
        {"annotation label lost", true, sig + 2 * 16, 'e', -3},
        {"time-keeping onset damaged", true, 256 * 4 + 2 * 4 * 2, 'x', -3},
    };
    int i = 0;
    for (const Case& c : cases) {
        QByteArray bytes = c.plus ? goodPlus : good;
        bytes[c.offset] = c.byte;
        const QString path = write(QString("c%1.edf").arg(i++), bytes);
        const int rc = open(path);
        EXPECT_EQ(rc, c.expected) << c.what;
        // A failed open leaves its error code in filetype, which is also what keeps TearDown()
        // from closing the handle.
        EXPECT_EQ(hdr->filetype, c.expected < 0 ? c.expected : 0) << c.what;
        if (rc == 0)
            velk_edfclose_file(hdr->handle, &file);
        else
            EXPECT_FALSE(file.isOpen()) << c.what;
        hdr->handle = -1;
    }
    // No failed open may keep its place among the open files.
    EXPECT_EQ(velk_edf_open_file_count(), 0);
}

TEST_F(VelkEdf, TruncatedFilesAndSignalCountLimits)
{
    const QByteArray good = edftest::build(edftest::Spec());
    // The default file has 768 header bytes and 48 data bytes. The lengths cut it within the main
    // header, right after it, within the signal headers and one byte before the end.
    for (int keep : {0, 100, 255, 256, 700, good.size() - 1}) {
        EXPECT_EQ(open(write("t.edf", good.left(keep))), VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS)
            << keep;
        EXPECT_EQ(hdr->handle, -1);
    }
    edftest::Spec many;
    many.records = 1;
    // 261 signals are the most the reader accepts; one more must be refused although the file is
    // well formed.
    many.signalList.assign(261, edftest::Signal{"S", 1});
    ASSERT_EQ(open(write("261.edf", edftest::build(many))), 0);
    EXPECT_EQ(hdr->edfsignals, 261);
    velk_edfclose_file(hdr->handle, &file);
    many.signalList.push_back(edftest::Signal{"S", 1});
    EXPECT_EQ(open(write("262.edf", edftest::build(many))), VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS);
    hdr->handle = -1;
}

TEST_F(VelkEdf, OpenFailuresForMissingRepeatedAndTooManyFiles)
{
    EXPECT_EQ(open(dir.filePath("missing.edf")), VELK_EDF_NO_SUCH_FILE_OR_DIRECTORY);
    // The file "x" does not exist either, so this also fixes the order of the checks: the argument
    // comes before the file.
    EXPECT_EQ(velk_edfopen_file_readonly(dir.filePath("x"), hdr.get(), 2, &file),
              VELK_EDF_INVALID_READ_ANNOTS_VALUE);

    const QByteArray good = edftest::build(edftest::Spec());
    // QFile can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QFile>> files;
    std::vector<int> handles;
    for (int i = 0; i < VELK_EDF_MAXFILES; ++i) {
        files.emplace_back(new QFile);
        const QString p = write(QString("f%1.edf").arg(i), good);
        ASSERT_EQ(velk_edfopen_file_readonly(p, hdr.get(), 0, files.back().get()), 0) << i;
        // The next open overwrites hdr, so the handle has to be kept here for closing.
        handles.push_back(hdr->handle);
    }
    QFile again;
    // All places are taken at this point, yet a file that is already open must be reported as such
    // and not as one too many.
    EXPECT_EQ(velk_edfopen_file_readonly(dir.filePath("f3.edf"), hdr.get(), 0, &again),
              VELK_EDF_FILE_ALREADY_OPENED);
    EXPECT_EQ(velk_edfopen_file_readonly(write("g.edf", good), hdr.get(), 0, &again),
              VELK_EDF_MAXFILES_REACHED);
    EXPECT_EQ(velk_edfopen_file_writeonly(dir.filePath("w.edf").toLocal8Bit().constData(), 1, 1),
              VELK_EDF_MAXFILES_REACHED);
    for (size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(velk_edfclose_file(handles[i], files[i].get()), 0);
    hdr->handle = -1;
    EXPECT_EQ(velk_edf_open_file_count(), 0);
}

TEST_F(VelkEdf, NumbersAreReadTheSameUnderACommaDecimalLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale() call may overwrite the string behind the returned
    // pointer.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    edftest::Spec spec;
    spec.duration = "0.5";
    spec.signalList = {{"A", 4, "-12.25", "1e3"}};
    const int rc = open(write("l.edf", edftest::build(spec)));
    // Restored before the first ASSERT, which could otherwise leave the test with the process
    // still in the German locale.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(rc, 0);
    EXPECT_DOUBLE_EQ(hdr->signalparam[0].phys_min, -12.25);
    EXPECT_DOUBLE_EQ(hdr->signalparam[0].phys_max, 1000.0);
    EXPECT_EQ(hdr->datarecord_duration, 5000000);
}

TEST_F(VelkEdf, DamagedAnnotationListsFailTheReadOfAllAnnotations)
{
    // The x after \x14 is no hex digit, so it ends the escape and is the annotation text. The
    // first onset, about 10^14 s, would need 10^21 ticks, while 64 bits end near 9.2 * 10^18.
    const std::string cases[] = {
        "+99999999999999\x14x\x14", // onset beyond 64-bit ticks
        "1\x14x\x14",               // onset without sign
        "+1.\x14x\x14",             // fraction without digits
        "+1\x15\x14x\x14",         // empty duration
        "+1\x15-2\x14x\x14",       // negative duration
        "+1\x14x",                   // text not closed
    };
    int i = 0;
    for (const std::string& tal : cases) {
        edftest::Spec spec;
        spec.plus = 'C';
        // Placed in record 1 so that opening, which checks the first record's onset, succeeds and
        // the failure comes from reading the whole list.
        spec.tals[1] = {tal};
        ASSERT_EQ(open(write(QString("a%1.edf").arg(i++), edftest::build(spec))), 0);
        velk_edf_annotation_struct a;
        EXPECT_EQ(velk_edf_get_annotation(hdr->handle, 0, hdr.get(), &a, &file, 1), -1) << i;
        velk_edfclose_file(hdr->handle, &file);
        hdr->handle = -1;
    }
}

// Files of several megabytes, so that reads of whole records span several system calls.
TEST_F(VelkEdf, BlockAndSignalReadsGiveEverySampleAtAnyPosition)
{
    for (const bool bdf : {false, true}) {
        SCOPED_TRACE(bdf ? "BDF+" : "EDF+");
        edftest::Spec spec;
        spec.bdf = bdf;
        spec.plus = 'C';
        spec.records = 2500;
        const std::string digMin = bdf ? "-8388608" : "-32768";
        const std::string digMax = bdf ? "8388607" : "32767";
        spec.signalList = {{"A", 301, "-1", "1", digMin, digMax},
                           {"B", 7, "-1", "1", digMin, digMax},
                           {"C", 301, "-1", "1", digMin, digMax}};
        const int range = bdf ? 16777216 : 65536;
        // Spreads the values over the full digital range, negative ones included, and makes
        // neighbouring samples differ so that a shifted read shows. The product needs 64 bits:
        // 752499 * 7919 is close to 6 * 10^9.
        auto value = [range](int s, long long i) {
            return static_cast<int>((i * 7919 + s * 104729) % range) - range / 2;
        };
        spec.value = value;
        for (int r = 0; r < spec.records; r += 97)
            spec.tals[r] = {edftest::tal(edftest::ticksText(r * 10000000LL + 3000000), "Mark")};
        ASSERT_EQ(open(write(bdf ? "big.bdf" : "big.edf", edftest::build(spec))), 0);
        const long long length = 301LL * spec.records;

        const int both[] = {0, 2};
        std::vector<int> a(4000), c(4000), single(4000);
        int* out[] = {a.data(), c.data()};
        // Start and count pairs: inside one record, across a border (300 is the last sample of
        // record 0), before the start, over many records, past the end, and an empty read. Counts
        // must stay within the 4000 samples of the buffers.
        const long long cases[][2] = {{0, 1},          {0, 301},        {300, 2},
                                      {-7, 40},        {1234, 3999},    {301 * 870 - 5, 3000},
                                      {length - 3, 10}, {length + 5, 10}, {length / 2, 0}};
        for (const auto& k : cases) {
            // A start before the file moves to 0 but the count stays: {-7, 40} gives samples 0 to
            // 39. {length - 3, 10} gives 3.
            const long long first = std::clamp(k[0], 0LL, length);
            const long long expected = std::min(k[1], length - first);
            ASSERT_EQ(velk_edfread_digital_block(hdr->handle, both, 2, k[0], k[1], out, &file),
                      expected)
                << k[0];
            for (int j = 0; j < 2; ++j) {
                ASSERT_EQ(velk_edfseek(hdr->handle, both[j], k[0]), first);
                ASSERT_EQ(velk_edfread_digital_samples(hdr->handle, both[j], k[1], single.data(), &file),
                          expected);
                for (long long i = 0; i < expected; ++i) {
                    ASSERT_EQ(out[j][i], value(both[j], first + i)) << k[0] << " " << i;
                    ASSERT_EQ(single[static_cast<size_t>(i)], out[j][i]);
                }
            }
        }
        // The block read leaves every signal's position behind what it read.
        ASSERT_EQ(velk_edfread_digital_block(hdr->handle, both, 2, 10, 5, out, &file), 5);
        ASSERT_EQ(velk_edfread_digital_samples(hdr->handle, 2, 1, single.data(), &file), 1);
        // The block covered samples 10 to 14, so the next single read must return sample 15.
        EXPECT_EQ(single[0], value(2, 15));
        // Signals of another record layout, and bad arguments.
        const int mixed[] = {0, 1};
        EXPECT_EQ(velk_edfread_digital_block(hdr->handle, mixed, 2, 0, 5, out, &file), -1);
        // Index 3 is the annotation signal, which the file contains but the reader does not count
        // among its signals.
        const int outside[] = {0, 3};
        EXPECT_EQ(velk_edfread_digital_block(hdr->handle, outside, 2, 0, 5, out, &file), -1);
        EXPECT_EQ(velk_edfread_digital_block(hdr->handle, both, 2, 0, -1, out, &file), -1);
        EXPECT_EQ(velk_edfread_digital_block(hdr->handle + 1, both, 2, 0, 5, out, &file), -1);

        velk_edf_annotation_struct annot;
        ASSERT_EQ(velk_edf_get_annotation(hdr->handle, 0, hdr.get(), &annot, &file, 1), 0);
        // Rounded up: marks sit in records 0, 97 and so on up to 2425, which are 26, and 2596 / 97
        // also gives 26.
        EXPECT_EQ(hdr->annotations_in_file, (spec.records + 96) / 97);
        ASSERT_EQ(velk_edf_get_annotation(hdr->handle, 20, hdr.get(), &annot, &file, 0), 0);
        EXPECT_EQ(annot.onset, 20 * 97 * 10000000LL + 3000000);
        const std::vector<long long> onsets = velk_edf_datarecord_onsets();
        ASSERT_EQ(onsets.size(), static_cast<size_t>(spec.records));
        EXPECT_EQ(onsets.back(), (spec.records - 1) * 10000000LL);
        velk_edfclose_file(hdr->handle, &file);
        hdr->handle = -1;
    }
}

TEST_F(VelkEdf, JumpInALaterPartOfALongFileFailsTheReadOfAllAnnotations)
{
    edftest::Spec spec;
    spec.plus = 'C';
    spec.records = 3000;
    spec.signalList = {{"A", 400}};
    // A single tick of 100 ns too late is enough to count as a jump.
    spec.onsetOverride[2990] = 2990 * 10000000LL + 1;
    ASSERT_EQ(open(write("late.edf", edftest::build(spec))), 0);
    velk_edf_annotation_struct a;
    EXPECT_EQ(velk_edf_get_annotation(hdr->handle, 0, hdr.get(), &a, &file, 1), -1);
    // Records 0 to 2989 were accepted before the failure; their onsets remain, without that of the
    // failing record.
    EXPECT_EQ(velk_edf_datarecord_onsets().size(), 2990u);
}
