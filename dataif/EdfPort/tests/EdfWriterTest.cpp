/*
 * Exercises the writing side of EdfPort, which works through integer handles and negative return
 * codes, and reads the results back. A file goes through a fixed order: open with a type and a
 * signal count, set up each signal, write samples signal by signal, close. The first samples
 * freeze the header settings, while annotations may still follow. The finished files are checked
 * with a second EdfPort and, where it is installed, with an independent command-line reader.
 */
#include <edfport/EdfPort.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace pt = boost::posix_time;

namespace {

// port is declared after dir and so destroyed first, which closes handles that a test leaves open
// before the folder goes away.
class EdfWriter : public ::testing::Test
{
protected:
    // The pointer from path(...).constData() lives only until the end of the full expression, so
    // use it directly as a call argument.
    QByteArray path(const char* name) { return dir.filePath(name).toLocal8Bit(); }

    // Opens a writer with `n` signals of 200 and 100 samples per record.
    int openTwoSignals(const char* name, int filetype = 1)
    {
        const int h = port.edfopenfilewriteonly(path(name).constData(), filetype, 2);
        // Hands the code on for the caller's ASSERT_GE, since ASSERT cannot be used in a function
        // that returns a value.
        if (h < 0)
            return h;
        for (int s = 0; s < 2; ++s) {
            // This number is also the length of the block that each later write call takes for the
            // signal.
            EXPECT_EQ(port.edfsetsamplefrequency(h, s, s == 0 ? 200 : 100), 0);
            EXPECT_EQ(port.edfsetphysicalmaximum(h, s, 500.0), 0);
            EXPECT_EQ(port.edfsetphysicalminimum(h, s, -500.0), 0);
            EXPECT_EQ(port.edfsetdigitalmaximum(h, s, 32767), 0);
            EXPECT_EQ(port.edfsetdigitalminimum(h, s, -32768), 0);
            EXPECT_EQ(port.edfsetlabel(h, s, s == 0 ? "EEG Fp1-F3" : "EEG C3-P3"), 0);
            EXPECT_EQ(port.edfsetphysicaldimension(h, s, "uV"), 0);
        }
        return h;
    }
    // The write calls take no signal number and no length: they go through the signals in turn. a
    // must therefore come before b, or 200 values would be read from the 100 in b. A failing
    // ASSERT leaves this helper but not the calling test.
    void writeRecords(int h, int records)
    {
        std::vector<double> a(200), b(100);
        for (int r = 0; r < records; ++r) {
            // A ramp from -200 to 199 that repeats after two records: sample 10 is -190 and sample
            // 399 is 199.
            for (int i = 0; i < 200; ++i)
                a[i] = (r * 200 + i) % 400 - 200.0;
            for (int i = 0; i < 100; ++i)
                b[i] = -i;
            ASSERT_EQ(port.edfwritephysicalsamples(h, a.data()), 0);
            ASSERT_EQ(port.edfwritephysicalsamples(h, b.data()), 0);
        }
    }

    QTemporaryDir dir;
    EdfPort port;
};

} // namespace

TEST_F(EdfWriter, OpenAndSetterRulesReturnTheirCodes)
{
    // -7 stands for an unsupported file type, -9 for a signal count out of range and -2 for a path
    // that cannot be created.
    EXPECT_EQ(port.edfopenfilewriteonly(path("a.edf").constData(), 0, 1), -7);
    EXPECT_EQ(port.edfopenfilewriteonly(path("a.edf").constData(), 2, 1), -7);
    EXPECT_EQ(port.edfopenfilewriteonly(path("a.edf").constData(), 1, 262), -9);
    EXPECT_EQ(port.edfopenfilewriteonly(path("a.edf").constData(), 1, -1), -9);
    EXPECT_EQ(port.edfopenfilewriteonly(dir.filePath("no/such/dir.edf").toLocal8Bit().constData(), 1, 1), -2);

    const int h = port.edfopenfilewriteonly(path("a.edf").constData(), 1, 1);
    ASSERT_GE(h, 0);
    // The same path cannot be opened twice at a time; it is refused with -6 until the first handle
    // is closed.
    EXPECT_EQ(port.edfopenfilewriteonly(path("a.edf").constData(), 1, 1), -6);
    EXPECT_EQ(port.edfsetsamplefrequency(h, 0, 0), -1);
    EXPECT_EQ(port.edfsetsamplefrequency(h, 1, 10), -1);   // no such signal
    EXPECT_EQ(port.edfsetsamplefrequency(h + 1, 0, 10), -1); // no such handle
    // Type 1 stores 16-bit samples, so the first values outside -32768 to 32767 are refused.
    EXPECT_EQ(port.edfsetdigitalmaximum(h, 0, 32768), -1);
    EXPECT_EQ(port.edfsetdigitalminimum(h, 0, -32769), -1);
    EXPECT_EQ(port.edfsetdatarecordduration(h, 99), -1);
    EXPECT_EQ(port.edfsetdatarecordduration(h, 6000001), -1);
    EXPECT_EQ(port.edfsetdatarecordduration(h, 100000), 0);
    EXPECT_EQ(port.edfsetstartdatetime(h, 2021, 13, 1, 0, 0, 0), -1);
    EXPECT_EQ(port.edfsetstartdatetime(h, 2021, 3, 17, 24, 0, 0), -1);
    EXPECT_EQ(port.edfsetbirthdate(h, 1799, 1, 1), -1);
    EXPECT_EQ(port.edfsetbirthdate(h, 1951, 5, 2), 0);
    EXPECT_EQ(port.edfwriteannotationlatin1(h, -1, -1, "x"), -1);
    EXPECT_LT(port.edfclosefile(h), 0); // the header is incomplete: no samples per record
    // The failed close above has still released the handle, and with it the path.
    EXPECT_EQ(port.edfclosefile(h), -1);
    EXPECT_GE(port.edfopenfilewriteonly(path("a.edf").constData(), 1, 1), 0); // path free again

    const int b = port.edfopenfilewriteonly(path("b.bdf").constData(), 3, 1);
    ASSERT_GE(b, 0);
    // Type 3 stores 24-bit samples: 32768 is now accepted, and the limits move to 8388607 and
    // -8388608.
    EXPECT_EQ(port.edfsetdigitalmaximum(b, 0, 32768), 0);
    EXPECT_EQ(port.edfsetdigitalmaximum(b, 0, 8388608), -1);
    EXPECT_EQ(port.edfsetdigitalminimum(b, 0, -8388608), 0);
    short s[1] = {0};
    EXPECT_EQ(port.edfwritedigitalshortsamples(b, s), -1); // EDF+ only
    port.edfclosefile(b);
}

TEST_F(EdfWriter, SettersFailOnceSamplesHaveBeenWritten)
{
    const int h = openTwoSignals("w.edf");
    ASSERT_GE(h, 0);
    std::vector<double> a(200, 1.0);
    // One block for the first signal is enough to lock the settings, although the record is not
    // complete yet.
    ASSERT_EQ(port.edfwritephysicalsamples(h, a.data()), 0);
    EXPECT_EQ(port.edfsetsamplefrequency(h, 0, 100), -1);
    EXPECT_EQ(port.edfsetlabel(h, 0, "late"), -1);
    EXPECT_EQ(port.edfsetpatientname(h, "late"), -1);
    EXPECT_EQ(port.edfsetstartdatetime(h, 2021, 3, 17, 1, 2, 3), -1);
    EXPECT_EQ(port.edfwriteannotationlatin1(h, 0, -1, "still fine"), 0);
    // The close succeeds even though the second signal has received no samples for this record.
    EXPECT_EQ(port.edfclosefile(h), 0);
}

TEST_F(EdfWriter, WrittenFileReadsBackWithSignalsRatesPatientAndAnnotations)
{
    const int h = openTwoSignals("rt.edf");
    ASSERT_GE(h, 0);
    EXPECT_EQ(port.edfsetstartdatetime(h, 2021, 3, 17, 10, 20, 30), 0);
    EXPECT_EQ(port.edfsetpatientcode(h, "IMP-7"), 0);
    EXPECT_EQ(port.edfsetpatientname(h, "Alpha_Beta"), 0);
    EXPECT_EQ(port.edfsetbirthdate(h, 1951, 5, 2), 0);
    const std::string longText(41, 'a');
    // Onset and duration count in units of 0.1 ms, so 12345 is 1.2345 s; a duration of -1 means
    // none.
    EXPECT_EQ(port.edfwriteannotationlatin1(h, 12345, -1, "Button"), 0);
    // The text is one character longer than the 40 that are kept.
    EXPECT_EQ(port.edfwriteannotationlatin1(h, 20000, 5000, longText.c_str()), 0);
    writeRecords(h, 3);
    ASSERT_EQ(port.edfclosefile(h), 0);

    EdfPort reader;
    dataif::GainVector gain, offset;
    QString file = dir.filePath("rt.edf"), error, message;
    ASSERT_EQ(reader.openFile(file, gain, offset, error, message), 0) << error.toStdString();
    EXPECT_EQ(reader.getAllChannelLabels(), (QList<QString>{"EEG Fp1-F3", "EEG C3-P3"}));
    // Lists the rates of all signals, whereas getSamplesPerSecond gives the one that is delivered:
    // 200 and 100 occur once each, and 200 is chosen.
    EXPECT_EQ(reader.getAllChannelsSamplingRates(), (QList<double>{200.0, 100.0}));
    Rational::Rational<int> rate;
    EXPECT_EQ(reader.getSamplesPerSecond(rate, error), 0);
    EXPECT_EQ(rate, Rational::Rational<int>(200));
    QString code;
    EXPECT_EQ(reader.getPatientCode(code, error), 0);
    EXPECT_EQ(code, "IMP-7");

    // 3 records of 200 samples, in one column because the signal at 100 Hz is not delivered.
    dataif::MatrixInt32CM data(600, 1);
    dataif::ReliabilityMatrix reliab(600, 1);
    ASSERT_EQ(reader.getData(0, 600, data, reliab, error), 600);
    // One digital step is 1000 / 65535, about 0.015, so the tolerance of 0.02 allows for a single
    // step of rounding.
    EXPECT_NEAR(data(10, 0) * gain[0] + offset[0], -190.0, 0.02);
    EXPECT_NEAR(data(399, 0) * gain[0] + offset[0], 199.0, 0.02);

    QList<AnnotationFromFile> list;
    ASSERT_EQ(reader.getAnnotations(list, error), 0) << error.toStdString();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].startTime, pt::time_from_string("2021-03-17 10:20:31.2345"));
    EXPECT_EQ(list[0].text, "Button");
    EXPECT_EQ(list[1].text, QString(40, 'a'));
}

TEST_F(EdfWriter, WrittenFileOpensInAnOutsideReader)
{
    const QString tool = QStandardPaths::findExecutable("save2gdf");
    if (tool.isEmpty())
        GTEST_SKIP() << "save2gdf (Debian package biosig-tools) is not installed";
    const int h = openTwoSignals("out.edf");
    ASSERT_GE(h, 0);
    EXPECT_EQ(port.edfsetstartdatetime(h, 2021, 3, 17, 10, 20, 30), 0);
    EXPECT_EQ(port.edfwriteannotationlatin1(h, 15000, -1, "Seizure onset"), 0);
    writeRecords(h, 4);
    ASSERT_EQ(port.edfclosefile(h), 0);

    QProcess p;
    p.start(tool, {"-JSON", dir.filePath("out.edf")});
    ASSERT_TRUE(p.waitForFinished(30000));
    QByteArray out = p.readAllStandardOutput();
    // Drops whatever the tool prints ahead of the JSON object.
    out = out.mid(out.indexOf('{'));
    QJsonParseError perr;
    const QJsonObject doc = QJsonDocument::fromJson(out, &perr).object();
    ASSERT_EQ(perr.error, QJsonParseError::NoError) << out.toStdString();
    EXPECT_EQ(doc["NumberOfRecords"].toInt(), 4);
    // The tool prints the start with a float rounding of a few microseconds.
    const QString startText = doc["StartOfRecording"].toString();
    // The first 19 characters are date and time to the second. The rest, such as ".000002", gets a
    // leading zero and is added as a fraction; with no rest the "0" alone adds nothing. Both sides
    // are read as local time, so the time zone cancels out.
    const QDateTime start = QDateTime::fromString(startText.left(19), "yyyy-MM-dd hh:mm:ss");
    const double startSeconds = start.toMSecsSinceEpoch() / 1000.0 + ("0" + startText.mid(19)).toDouble();
    const double expected = QDateTime(QDate(2021, 3, 17), QTime(10, 20, 30)).toMSecsSinceEpoch() / 1000.0;
    EXPECT_NEAR(startSeconds, expected, 0.001) << startText.toStdString();
    const QJsonArray channels = doc["CHANNEL"].toArray();
    // At least two, as a reader may list the annotation signal of EDF+ as a further channel.
    ASSERT_GE(channels.size(), 2);
    EXPECT_EQ(channels[0].toObject()["Label"].toString(), "EEG Fp1-F3");
    EXPECT_DOUBLE_EQ(channels[0].toObject()["Samplingrate"].toDouble(), 200.0);
    EXPECT_EQ(channels[1].toObject()["Label"].toString(), "EEG C3-P3");
    EXPECT_DOUBLE_EQ(channels[1].toObject()["Samplingrate"].toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(channels[0].toObject()["PhysicalMaximum"].toDouble(), 500.0);
    const QJsonArray events = doc["EVENT"].toArray();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].toObject()["Description"].toString(), "Seizure onset");
    // 15000 units of 0.1 ms are 1.5 s.
    EXPECT_NEAR(events[0].toObject()["POS"].toDouble(), 1.5, 1e-6);
}

TEST_F(EdfWriter, DestructorClosesWritersStillOpen)
{
    {
        // The inner block ends the writer's life without edfclosefile, so its destructor has to
        // finish the file before the reader opens it.
        EdfPort writer;
        const int h = writer.edfopenfilewriteonly(path("left.edf").constData(), 1, 1);
        ASSERT_GE(h, 0);
        EXPECT_EQ(writer.edfsetsamplefrequency(h, 0, 10), 0);
        EXPECT_EQ(writer.edfsetphysicalmaximum(h, 0, 1), 0);
        EXPECT_EQ(writer.edfsetphysicalminimum(h, 0, -1), 0);
        EXPECT_EQ(writer.edfsetdigitalmaximum(h, 0, 100), 0);
        EXPECT_EQ(writer.edfsetdigitalminimum(h, 0, -100), 0);
        // Ten values fill exactly one record, which gives the 10 samples read back below.
        std::vector<int> s(10, 5);
        EXPECT_EQ(writer.edfwritedigitalsamples(h, s.data()), 0);
    }
    // The path is free again and the file is complete.
    EdfPort reader;
    dataif::GainVector gain, offset;
    QString file = dir.filePath("left.edf"), error, message;
    ASSERT_EQ(reader.openFile(file, gain, offset, error, message), 0) << error.toStdString();
    qint64 n = 0;
    EXPECT_EQ(reader.getNumberOfSamples(n, error), 0);
    EXPECT_EQ(n, 10);
}

namespace {

// A UTF-8 annotation keeps its characters; one that a 40-byte cut would split is dropped
// whole, while the latin-1 writer turns every byte above 127 into something else.
TEST_F(EdfWriter, Utf8AnnotationsKeepTheirCharactersAndAreCutAtACharacterBoundary)
{
    const int h = openTwoSignals("utf8.edf");
    ASSERT_GE(h, 0);
    // 28 characters but 31 bytes, because three of them take two bytes in UTF-8. That is below the
    // limit of 40, so nothing is cut.
    const QByteArray umlauts = QStringLiteral("Knopf gedrückt: Übelkeit, µV").toUtf8();
    // 39 ASCII bytes and then a two-byte character across the 40-byte limit.
    const QByteArray split = QByteArray(39, 'x') + QStringLiteral("é").toUtf8();
    EXPECT_EQ(port.edfwriteannotationutf8(h, 10000, -1, umlauts.constData()), 0);
    EXPECT_EQ(port.edfwriteannotationutf8(h, 20000, -1, split.constData()), 0);
    EXPECT_EQ(port.edfwriteannotationlatin1(h, 30000, -1, umlauts.constData()), 0);
    EXPECT_EQ(port.edfwriteannotationutf8(h, -1, -1, "x"), -1);
    writeRecords(h, 4);
    ASSERT_EQ(port.edfclosefile(h), 0);

    EdfPort reader;
    dataif::GainVector gain, offset;
    QString file = dir.filePath("utf8.edf"), error, message;
    ASSERT_EQ(reader.openFile(file, gain, offset, error, message), 0) << error.toStdString();
    QList<AnnotationFromFile> list;
    ASSERT_EQ(reader.getAnnotations(list, error), 0) << error.toStdString();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].text.toUtf8(), umlauts);
    // 39 + 2 = 41 bytes: a cut at 40 would leave half a character, so the text ends after 39.
    EXPECT_EQ(list[1].text.toUtf8(), QByteArray(39, 'x'));
    EXPECT_NE(list[2].text.toUtf8(), umlauts);
}

} // namespace
