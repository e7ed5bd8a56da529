/*
 * Calls the provider's slots directly in the test thread and reads the results from signal spies,
 * which are filled by the time a direct call returns. The recordings are either small EDF files
 * written to a temporary folder or scripts registered under a path. The provider is one object
 * shared by the tests, so the fixture puts its state, length limit and standard channel list back
 * before each test. An opening request comes first, and page requests then read from the recording
 * it opened.
 */
#include "RecordingFixtures.h"
#include "ScriptedReader.h"

#include <eegviewerprovider/EEGViewerProvider.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString. Failed comparisons then print the text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

class EEGViewerProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These values survive from one test to the next. The length test, for instance, raises
        // the limit to 30 days, and 240 hours brings back the ten days that its refusal message
        // names.
        provider.clear();
        provider.setMaximumRecordingLength(pt::hours(240));
        provider.slot_getClarivoInformation({}, nullptr);
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    // Registers the script under its full path in the folder and returns that path, ready for the
    // file list of a request.
    QString scripted(const QString& name, const ReaderScript& s)
    {
        ScriptRegistry::instance().add(path(name), s);
        return path(name);
    }
    // An opening request: isInitialized keeps its default of false. With -1 samples the provider
    // chooses the length of the first block, with 0 it opens the recording without being asked for
    // samples.
    static s_viewerparams initial(const QStringList& files, int samples = -1)
    {
        s_viewerparams p;
        p.files = files;
        p.numberOfSamples = samples;
        return p;
    }
    // A request for a block of a recording that is already open. It names no files, so the answer
    // depends on the last opening request.
    static s_viewerparams page(pt::ptime start, int samples)
    {
        s_viewerparams p;
        p.isInitialized = true;
        p.startTime = start;
        p.numberOfSamples = samples;
        return p;
    }

    TempDataFolder folder;
    ScriptedReaders readers;
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    // Members are initialised in the order they are declared, so the provider reference must stay
    // above the spies. Their counts add up over a test unless it clears them.
    QSignalSpy initialData{&provider, SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64))};
    QSignalSpy data{&provider, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64))};
    QSignalSpy errors{&provider, SIGNAL(sig_sendError(int, quint64, QString))};
    QSignalSpy warnings{&provider, SIGNAL(sig_showWarning(QString))};
    QSignalSpy markers{&provider, SIGNAL(sig_patientMarkers(viewerMarkerVector, QString))};
    QSignalSpy impedances{&provider, SIGNAL(sig_impedanceMeasurements(impedanceMeasurementsVector))};
    QSignalSpy videos{&provider, SIGNAL(sig_patientVideoInformation(viewerVideoInfoVector))};
    QSignalSpy resets{&provider, SIGNAL(sig_resetFinished(quint64))};
};

TEST_F(EEGViewerProviderTest, RecordsCopyByValueAndRegisterOnce)
{
    // Called twice because a repeated registration must be harmless and leave the names usable.
    registerViewerMetaTypes();
    registerViewerMetaTypes();
    for (const char* name : {"s_viewerparams", "s_channelSetup", "ublas_matrix_fc", "FileMontagesMap", "viewerMarkerVector",
                             "impedanceMeasurementsVector", "viewerVideoInfoVector"})
        EXPECT_NE(QMetaType::type(name), 0) << name;

    const s_viewerparams defaults;
    EXPECT_FALSE(defaults.isInitialized);
    EXPECT_EQ(defaults.numberOfSamples, 0);
    EXPECT_EQ(defaults.sessionID, -1);
    EXPECT_EQ(defaults.patientID, -1);
    EXPECT_TRUE(defaults.startTime.is_not_a_date_time());
    EXPECT_EQ(defaults.pluginType, s_viewerparams::Viewer);
    EXPECT_TRUE(defaults.dbConnectionArgs.windowsAuthenticationFallback);
    EXPECT_FALSE(defaults.dbConnectionArgs.valid);
    EXPECT_EQ(defaults.patientsWatcher, nullptr);

    s_viewerparams first = initial({"a.edf"});
    first.montageName = "NONE";
    // Changing the copy must leave the original alone. Qt's lists and strings share their data
    // until one side is written to.
    s_viewerparams copy = first;
    copy.files << "b.edf";
    copy.montageName = "Bipolar";
    EXPECT_EQ(first.files, QStringList{"a.edf"});
    EXPECT_EQ(first.montageName, "NONE");

    // A round trip through QVariant, the form in which the spies store signal arguments.
    const QVariant v = QVariant::fromValue(copy);
    EXPECT_EQ(v.value<s_viewerparams>().files.size(), 2);
}

TEST_F(EEGViewerProviderTest, LoaderResultsGiveTheCodeTable)
{
    struct Case
    {
        const char* name;
        std::function<void(ReaderScript&)> script;
        int code;            // -1: none
        bool initialData;
        bool warning;
    };
    // Most of these results refuse the recording, but 821 comes together with the initial data,
    // and an annotation warning reaches the user without any error code.
    const std::vector<Case> cases{
        {"plain", [](ReaderScript&) {}, -1, true, false},
        {"annotationWarning", [](ReaderScript& s) { s.annotationText = "warning: cut"; }, -1, true, true},
        {"blocking", [](ReaderScript& s) { s.openResult = 1; s.openWarning = "blocking"; }, 820, false, false},
        {"unopenable", [](ReaderScript& s) { s.openResult = -1; }, 820, false, false},
        {"synthetic", [](ReaderScript& s) { s.type = "BSF"; s.labelsResult = 1; }, 821, true, false},
        {"channels", [](ReaderScript& s) { s.labels.assign(261, "E"); s.references.assign(261, ""); }, 103, false, false},
        {"paused", [](ReaderScript& s) { s.type = "MOBERG"; s.patientFinished = false; s.floatSamplesAvailable = 1 << 20; }, 104, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderScript s;
        c.script(s);
        // The spies are emptied for each case, so the counts below belong to this case alone.
        initialData.clear();
        errors.clear();
        warnings.clear();
        LogCapture log;
        // No samples asked: the scripted types that the handler cannot read still answer.
        provider.slot_getData(initial({scripted(QString(c.name) + ".scr", s)}, 0), 0);
        EXPECT_EQ(initialData.size(), c.initialData ? 1 : 0);
        EXPECT_EQ(warnings.size(), c.warning ? 1 : 0);
        if (c.code < 0) {
            EXPECT_EQ(errors.size(), 0);
        } else {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0][0].toInt(), c.code);
            EXPECT_EQ(errors[0][1].toULongLong(), 0u);
        }
    }
    ReaderScript a;
    ReaderScript b;
    // Two files in one request with different rates cannot be joined: the answer is error 101,
    // carrying the plot ID of the request.
    b.rate = Rational::Rational<int>(250, 1);
    b.start += pt::seconds(10);
    errors.clear();
    provider.slot_getData(initial({scripted("r1.scr", a), scripted("r2.scr", b)}), 42);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toInt(), 101);
    EXPECT_EQ(errors[0][1].toULongLong(), 42u);
    EXPECT_TRUE(errors[0][2].toString().contains("different sampling rates"));
    // A data request after a failed initialisation: an empty block.
    data.clear();
    provider.slot_getData(page(a.start, 256), 42);
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0][0].value<ublas_matrix_fc>().size1(), 0u);
}

TEST_F(EEGViewerProviderTest, RecordingsLongerThanTheLimitAreRefused)
{
    ReaderScript s;
    s.rate = Rational::Rational<int>(1000000, 1);
    s.samples = 864000000000LL; // exactly ten days at 1 MHz
    provider.slot_getData(initial({scripted("exact.scr", s)}, 0), 0);
    EXPECT_EQ(initialData.size(), 1);
    EXPECT_EQ(errors.size(), 0);
    // The limit itself is still allowed: 10 days of 86400 s at 1,000,000 samples per second are
    // accepted, and a single sample more gives error 822.
    s.samples += 1; // one microsecond more
    LogCapture log;
    provider.slot_getData(initial({scripted("longer.scr", s)}, 0), 0);
    // The count is still 1, so the refused recording sent no initial data.
    EXPECT_EQ(initialData.size(), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toInt(), 822);
    const QString text = "The recording you try to open is longer than 10 days. This is too long to be displayed properly.";
    EXPECT_EQ(errors[0][2].toString(), text);
    EXPECT_TRUE(log.contains("EEGViewerProvider::slot_getData -> initSources() - " + text, QtCriticalMsg));
    provider.setMaximumRecordingLength(pt::hours(24 * 30));
    EXPECT_EQ(provider.getMaximumRecordingLength(), pt::hours(720));
    // The script is still registered under this path, so the file that was just refused opens once
    // the limit is 720 hours. The limit is applied when a recording is opened.
    provider.slot_getData(initial({path("longer.scr")}, 0), 0);
    EXPECT_EQ(initialData.size(), 2);
}

TEST_F(EEGViewerProviderTest, TheFirstBlockIsFiveSecondsFromTheStart)
{
    const QString file = path("a.edf");
    ASSERT_TRUE(writeEdf(file, EdfOptions()));
    provider.slot_getData(initial({file}), 2);
    ASSERT_EQ(initialData.size(), 1) << errors.size();
    const QList<QVariant>& args = initialData[0];
    const ublas_matrix_fc block = args[0].value<ublas_matrix_fc>();
    // 5 s at 256 Hz are 1280 rows, with one column for each channel.
    EXPECT_EQ(block.size1(), 1280u);
    EXPECT_EQ(block.size2(), 2u);
    // The last row of the second channel shows that rows and columns are not mixed up and that the
    // block is filled to its end.
    EXPECT_NEAR(block(1279, 1), physicalValue(1, 1, 1279), 1e-3);
    EXPECT_EQ(args[1].value<Rational::Rational<int>>().numerator(), 256);
    EXPECT_EQ(args[4].value<pt::ptime>(), at(22, 0, 0));
    // The end time is that of the whole ten-second recording, not of the five-second block.
    EXPECT_EQ(args[5].value<pt::ptime>(), at(22, 0, 10));
    EXPECT_EQ(args[7].toULongLong(), 2u);
    const s_channelSetup setup = args[2].value<s_channelSetup>();
    ASSERT_EQ(setup.groups.size(), 1u);
    // A channel name is made of the label and its reference, joined by a hyphen.
    EXPECT_EQ(setup.groups[0].channels, (std::vector<QString>{"C1-Ref", "C2-Ref"}));
    EXPECT_EQ(setup.groups[0].electrodeType, "EEG");
    EXPECT_FALSE(setup.groups[0].color.isValid());
    EXPECT_EQ(args[3].value<std::vector<ElecType>>(), (std::vector<ElecType>{ELEC_EEG, ELEC_EEG}));

    ReaderScript s;
    s.rate = Rational::Rational<int>(250, 3);
    provider.slot_getData(initial({scripted("slow.scr", s)}), 2);
    ASSERT_EQ(initialData.size(), 2);
    // 5 s at 250/3 Hz are 416.67 samples, and the count is cut down to 416.
    EXPECT_EQ(initialData[1][0].value<ublas_matrix_fc>().size1(), 416u);

    // Pages and the empty page.
    provider.slot_getData(page(s.start + pt::seconds(3), 0), 2);
    // At 250/3 Hz a start 3 s in is sample 250, exactly. The request before it asks for 0 samples
    // and is answered with an empty block that still carries the channel setup.
    provider.slot_getData(page(s.start + pt::seconds(3), 100), 2);
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[0][0].value<ublas_matrix_fc>().size1(), 0u);
    EXPECT_EQ(data[0][1].value<s_channelSetup>().groups[0].channels.size(), 2u);
    const ublas_matrix_fc p = data[1][0].value<ublas_matrix_fc>();
    ASSERT_EQ(p.size1(), 100u);
    // Row 0 of this page is sample 250 and 250 % 100 is 50, so the second channel should read
    // (1000 + 100 + 50) * 0.5 + 1 = 576.
    EXPECT_FLOAT_EQ(p(0, 1), (1000 + 100 + 250 % 100) * 0.5f + 1.0f);
}

TEST_F(EEGViewerProviderTest, ChannelSetupRules)
{
    struct Case
    {
        std::vector<QString> standard;
        std::vector<QString> labels;
        std::vector<QString> refs;
        QString reference;
        std::vector<QString> channels;
    };
    // Labels and references are compared without regard to case, but names keep the spelling of
    // the file, as in "Fp2-cz". One common reference gives its name and differing ones give
    // "BIPOLAR". With an empty standard list, or without any references, the result is "Unknown".
    // A blank label is replaced by "Unknown" and its channel index, and in that row the reference
    // is "Unknown" too, although the references differ.
    const std::vector<Case> cases{
        {{"Fp1", "FP2", "c3"}, {"Fp1", "Fp2", "C3"}, {"Cz", "cz", "CZ"}, "Cz", {"Fp1-Cz", "Fp2-cz", "C3-CZ"}},
        {{}, {"Fp1", "Fp2"}, {"Cz", "Cz"}, "Unknown", {"Fp1-Cz", "Fp2-Cz"}},
        {{"Fp1", "Fp2"}, {"Fp1", "Fp2"}, {"", ""}, "Unknown", {"Fp1", "Fp2"}},
        {{"Fp1", "Fp2"}, {"Fp1", "Fp2"}, {"", "Cz"}, "BIPOLAR", {"Fp1", "Fp2-Cz"}},
        {{"Fp1", "Fp2"}, {"Fp1", "Fp2"}, {"A1", "A2"}, "BIPOLAR", {"Fp1-A1", "Fp2-A2"}},
        {{"Fp1"}, {"", " ", "Fp1"}, {"Cz", "A1", "Cz"}, "Unknown", {"Unknown0-Cz", "Unknown1-A1", "Fp1-Cz"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        ReaderScript s;
        s.labels = c.labels;
        s.references = c.refs;
        provider.slot_getClarivoInformation(c.standard, nullptr);
        provider.slot_getData(initial({scripted(QString("setup%1.scr").arg(n++), s)}, 0), 0);
        // n was raised when the file name was built, so it equals the number of requests so far,
        // each of which must have added one answer.
        ASSERT_EQ(initialData.size(), n);
        const s_channelSetup setup = initialData.last()[2].value<s_channelSetup>();
        EXPECT_EQ(setup.reference, c.reference) << n;
        ASSERT_EQ(setup.groups.size(), 1u);
        EXPECT_EQ(setup.groups[0].channels, c.channels) << n;
        EXPECT_EQ(provider.getChannelSetup().reference, c.reference);
    }
}

TEST_F(EEGViewerProviderTest, MarkersImpedancesAndVideosGoOnlyToTheEEGPage)
{
    ReaderScript s;
    // From 1 s to 2.5 s after the start, so the marker's duration is expected to be 1.5 s.
    s.annotations = {{s.start + pt::seconds(1), s.start + pt::seconds(2) + pt::milliseconds(500), "Spike", "EDF Annotation"}};
    ImpedanceFromFile imp;
    imp.electrodes = QStringList{"P", "D"};
    imp.values = {5.0, 7.0};
    imp.valueTexts = QStringList{"5", "7"};
    imp.time = s.start + pt::seconds(4);
    s.impedances = {imp};
    s.videos = {{"v.mp4", "video", s.start, s.start + pt::seconds(5)}};
    const QString file = scripted("marked.scr", s);
    // Plots 2 and 42 get their initial data but none of the extra signals. Plot 0 receives them
    // for the same file.
    for (quint64 plot : {2u, 42u})
        provider.slot_getData(initial({file}, 0), plot);
    EXPECT_EQ(initialData.size(), 2);
    EXPECT_EQ(markers.size(), 0);
    EXPECT_EQ(impedances.size(), 0);
    EXPECT_EQ(videos.size(), 0);

    provider.slot_getData(initial({file}, 0), 0);
    ASSERT_EQ(markers.size(), 1);
    const viewerMarkerVector list = markers[0][0].value<viewerMarkerVector>();
    EXPECT_EQ(markers[0][1].toString(), "EDF");
    // One annotation and one impedance measurement give two markers: the measurement is also
    // listed as a marker of zero length at its own time.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].markerId, -2);
    EXPECT_EQ(list[0].markerTypeName, "EDF Annotation");
    EXPECT_EQ(list[0].comment, "Spike");
    EXPECT_DOUBLE_EQ(list[0].durationSeconds, 1.5);
    EXPECT_TRUE(list[0].isFromFile);
    EXPECT_EQ(list[1].markerTypeName, "Impedance");
    EXPECT_EQ(list[1].comment, "Impedance");
    EXPECT_EQ(list[1].beginTimePoint, imp.time);
    EXPECT_EQ(list[1].endTimePoint, imp.time);
    EXPECT_EQ(list[1].durationSeconds, 0.0);
    ASSERT_EQ(impedances.size(), 1);
    const impedanceMeasurementsVector m = impedances[0][0].value<impedanceMeasurementsVector>();
    ASSERT_EQ(m.size(), 1u);
    // The texts and the numbers of a measurement are passed on in separate fields, so neither has
    // to be converted from the other.
    EXPECT_EQ(m[0].values, imp.valueTexts);
    EXPECT_EQ(m[0].numericValues, imp.values);
    ASSERT_EQ(videos.size(), 1);
    EXPECT_EQ(videos[0][0].value<viewerVideoInfoVector>()[0].fileName, "v.mp4");
}

TEST_F(EEGViewerProviderTest, ResetsPlotIdsAndRequestsWithoutALoader)
{
    // Before any loader: an empty block.
    provider.slot_getData(page(at(22, 0, 0), 256), 0);
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0][0].value<ublas_matrix_fc>().size1(), 0u);

    const QString file = path("a.edf");
    ASSERT_TRUE(writeEdf(file, EdfOptions()));
    provider.slot_getData(initial({file}), 0);
    ASSERT_EQ(initialData.size(), 1);
    // A reset for another plot ID is confirmed with that ID but leaves the open recording alone,
    // so the page after it still has 256 rows.
    provider.slot_reset(5);
    ASSERT_EQ(resets.size(), 1);
    EXPECT_EQ(resets[0][0].toULongLong(), 5u);
    provider.slot_getData(page(at(22, 0, 1), 256), 0);
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[1][0].value<ublas_matrix_fc>().size1(), 256u);
    QStringList files, second;
    provider.getFilesOfSampleRange(0, 10, files, second);
    EXPECT_EQ(files, QStringList{file});

    // Resetting plot 0 drops the recording: the same page request now gives an empty block.
    provider.slot_reset(0);
    ASSERT_EQ(resets.size(), 2);
    EXPECT_EQ(resets[1][0].toULongLong(), 0u);
    provider.slot_getData(page(at(22, 0, 1), 256), 0);
    ASSERT_EQ(data.size(), 3);
    EXPECT_EQ(data[2][0].value<ublas_matrix_fc>().size1(), 0u);
    // files still holds the name from the earlier call, so an empty list here shows that the
    // provider clears the output list itself.
    provider.getFilesOfSampleRange(0, 10, files, second);
    EXPECT_TRUE(files.isEmpty());

    // This slot passes the message on as the provider's own signal, which raises the count from 2
    // to 3.
    provider.slot_resetFinished(2);
    EXPECT_EQ(resets.size(), 3);
    provider.slot_sendMetaData({file}, {"EEG"});
    EXPECT_EQ(errors.size(), 0);
}

} // namespace
