#include "EdfTestFile.h"

#include <commonconfig/DBConnectionArgs.h>
#include <fixturegen/Fixtures.h>
#include <portselect/DataIF.h>
#include <sealport/Sealport.h>
#include <testsupport/LogCapture.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const Enabled = R"(<?xml version="1.0"?>
<DataIFConf><DataIF name="EDF" enabled="1"/><DataIF name="EDFE" enabled="1"/></DataIFConf>)";

class DataIFTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resources = dir.filePath("Resources");
        ASSERT_TRUE(QDir().mkpath(resources));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/Resources/DataIF_Conf.xsd",
                                resources + "/DataIF_Conf.xsd"));
        config(Enabled);
        data.setResourceFolder(resources);
    }
    void config(const QByteArray& xml) { ASSERT_TRUE(edftest::writeFile(resources + "/DataIF_Conf.xml", xml)); }
    void prefixes(const QByteArray& text) { ASSERT_TRUE(edftest::writeFile(resources + "/channelPrefix.txt", text)); }

    QString edf(const QString& name, edftest::Spec spec = edftest::Spec())
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(edftest::writeFile(path, edftest::build(spec)));
        return path;
    }
    QString sealed(const QString& name)
    {
        const QString path = dir.filePath(name);
        QString err;
        EXPECT_TRUE(vx::fixture::sealToFile(edftest::build(edftest::Spec()), Sealport::configuredKey(),
                                            QByteArray(16, '\x01'), path, err))
            << err.toStdString();
        return path;
    }
    int open(DataIF& d, const QString& path)
    {
        QString message;
        return d.openFile(path, gain, offset, error, message);
    }
    int open(const QString& path) { return open(data, path); }

    QTemporaryDir dir;
    QString resources;
    DataIF data;
    dataif::GainVector gain, offset;
    QString error;
};

} // namespace

TEST_F(DataIFTest, ReaderIsChosenByTheExtensionInAnyLetterCase)
{
    edftest::Spec bdf;
    bdf.bdf = true;
    struct Case {
        QString path;
        const char* type;
    };
    const Case cases[] = {
        {edf("Rec.REC"), "EDF"},
        {edf("a.bdf", bdf), "EDF"},
        {edf("x.edf"), "EDF"},
        {sealed("x.EdfE"), "EDFE"},
    };
    for (const Case& c : cases) {
        DataIF d;
        d.setResourceFolder(resources);
        EXPECT_EQ(d.getInterfaceType(), "");
        EXPECT_EQ(open(d, c.path), 0) << c.path.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(d.getInterfaceType(), c.type);
        int n = 0;
        EXPECT_EQ(d.getNumberOfChannels(n, error), 0);
        EXPECT_EQ(n, 2);
    }

    vx::test::LogCapture log;
    EXPECT_EQ(open(edf("y.txt")), -1);
    EXPECT_EQ(error, "Unsupported data format.");
    EXPECT_EQ(data.getInterfaceType(), "");
    int n = 0;
    EXPECT_EQ(data.getNumberOfChannels(n, error), -1); // no reader left
}

TEST_F(DataIFTest, DisabledOrMisspelledEntriesMakeTheFormatUnsupported)
{
    config(R"(<DataIFConf><DataIF name="EDF" enabled="0"/><DataIF name="EDFE" enabled="1"/></DataIFConf>)");
    EXPECT_EQ(open(edf("a.edf")), -1);
    EXPECT_EQ(error, "Unsupported data format.");
    EXPECT_EQ(open(sealed("b.edfe")), 0) << error.toStdString();

    DataIF other;
    other.setResourceFolder(resources);
    config(R"(<DataIFConf><DataIF name="edf" enabled="1"/></DataIFConf>)");
    EXPECT_EQ(open(other, edf("c.edf")), -1);
    EXPECT_EQ(error, "Unsupported data format.");
}

TEST_F(DataIFTest, ConfigurationThatCannotBeReadFailsOpenAndConfigureDatabase)
{
    struct Case {
        QByteArray xml; // empty: no file
        const char* logged;
    };
    const Case cases[] = {
        {QByteArray(), "Failed to open data interface config file "},
        {R"(<DataIFConf><DataIF name="EDF" enabled="yes"/></DataIFConf>)",
         "Invalid XML file or -scheme. DataIF_Conf.xml not successfully validated."},
        {"<DataIFConf><DataIF", "Invalid XML file or -scheme. DataIF_Conf.xml not successfully validated."},
    };
    for (const Case& c : cases) {
        QFile::remove(resources + "/DataIF_Conf.xml");
        if (!c.xml.isEmpty())
            config(c.xml);
        DataIF d;
        d.setResourceFolder(resources);
        vx::test::LogCapture log;
        EXPECT_EQ(open(d, edf("a.edf")), -1);
        EXPECT_EQ(error, "Failed to read DataInterface config.");
        EXPECT_TRUE(log.contains(c.logged, QtCriticalMsg)) << log.joined().toStdString();
        error.clear();
        EXPECT_EQ(d.configureDatabase(dir.filePath("a.edf"), DBConnectionArgs(), error), -1);
        EXPECT_EQ(error, "Failed to read DataInterface config.");
    }
}

TEST_F(DataIFTest, NewSelectorClosesAndConfiguresWithoutAReader)
{
    error = "untouched";
    EXPECT_EQ(data.closeFile(error), 0);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(data.configureDatabase(dir.filePath("a.edf"), DBConnectionArgs(), error), 0);
    FileMetaData meta;
    meta.allFiles = QStringList{"a.edf"};
    meta.modalities = QStringList{"EEG"};
    EXPECT_EQ(data.sendMetaData(meta, error), 0);
    EXPECT_EQ(open(edf("a.edf")), 0);
    EXPECT_EQ(data.configureDatabase(dir.filePath("a.edf"), DBConnectionArgs(), error), 0);
}

TEST_F(DataIFTest, ChosenReaderServesLaterOpensUntilOneFails)
{
    ASSERT_EQ(open(edf("a.edf")), 0);
    ASSERT_EQ(data.closeFile(error), 0);
    const QString encrypted = sealed("b.EDFE");
    EXPECT_EQ(open(encrypted), -1); // the EDF reader cannot read it
    EXPECT_TRUE(error.startsWith("EdfPort: the file '")) << error.toStdString();
    EXPECT_EQ(data.getInterfaceType(), "");
    EXPECT_EQ(open(encrypted), 0) << error.toStdString();
    EXPECT_EQ(data.getInterfaceType(), "EDFE");
}

TEST_F(DataIFTest, ForwardsReadsToTheActiveReader)
{
    edftest::Spec spec;
    spec.plus = 'C';
    spec.tals[1] = {edftest::tal("+1.5", "Button")};
    ASSERT_EQ(open(edf("a.edf", spec)), 0);
    dataif::MatrixInt32CM block(4, 2);
    dataif::ReliabilityMatrix reliab(4, 2);
    EXPECT_EQ(data.getData(10, 4, block, reliab, error), 2);
    EXPECT_EQ(block(0, 1), 210);
    dataif::MatrixInt16CM wrong(4, 2);
    EXPECT_EQ(data.getData(0, 4, wrong, reliab, error), -1);
    EXPECT_EQ(error, DataIFCommon::WrongSpecializationText);
    QList<AnnotationFromFile> annotations;
    EXPECT_EQ(data.getAnnotations(annotations, error), 0);
    ASSERT_EQ(annotations.size(), 1);
    EXPECT_EQ(annotations[0].text, "Button");
    std::vector<QString> refs;
    EXPECT_EQ(data.getReferenceElectrodes(refs, error), 0);
    EXPECT_EQ(refs, (std::vector<QString>{"F3", "P3"}));
    bool discontinuous = true;
    EXPECT_EQ(data.getIsDiscontinous(discontinuous, error), 0);
    EXPECT_FALSE(discontinuous);
}

TEST_F(DataIFTest, LabelsAreRewrittenByThePrefixList)
{
    edftest::Spec spec;
    spec.signalList = {{"EEG P_Fp1"}, {"Fp1 Ref"}, {"C4 eeg-Ref"}};
    const QString path = edf("a.edf", spec);
    struct Case {
        QByteArray file; // empty: no file
        std::vector<QString> labels;
    };
    const Case cases[] = {
        {"EEG\nP_\n", {"Fp1", "Fp1Ref", "C4"}},
        {"  P_ \r\n\n   \nEEG\n", {"P_Fp1", "Fp1Ref", "C4"}},
        {QByteArray(), {"EEG P_Fp1", "Fp1 Ref", "C4 eeg"}},
    };
    for (const Case& c : cases) {
        QFile::remove(resources + "/channelPrefix.txt");
        if (!c.file.isEmpty())
            prefixes(c.file);
        DataIF d;
        d.setResourceFolder(resources);
        ASSERT_EQ(open(d, path), 0);
        vx::test::LogCapture log;
        std::vector<QString> labels;
        EXPECT_EQ(d.getChannelLabels(labels, error), 0);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(log.contains("DataIF::getChannelLabels - file 'channelPrefix.txt' does not exist", QtWarningMsg),
                  c.file.isEmpty());
    }
}

TEST_F(DataIFTest, LabelsAlreadyInTheCallersVectorStayUntouched)
{
    edftest::Spec spec;
    spec.signalList = {{"EEG P_Fp1"}, {"Fp1 Ref"}};
    prefixes("EEG\nP_\n");
    ASSERT_EQ(open(edf("a.edf", spec)), 0);
    std::vector<QString> labels{"EEG P_Own", " kept as is "};
    EXPECT_EQ(data.getChannelLabels(labels, error), 0);
    EXPECT_EQ(labels, (std::vector<QString>{"EEG P_Own", " kept as is ", "Fp1", "Fp1Ref"}));
}

TEST_F(DataIFTest, ShippedConfigurationEnablesBothReaders)
{
    DataIF shipped; // the program's own Resources
    EXPECT_EQ(open(shipped, edf("a.EDF")), 0) << error.toStdString();
    EXPECT_EQ(shipped.getInterfaceType(), "EDF");
    DataIF shipped2;
    EXPECT_EQ(open(shipped2, sealed("b.edfe")), 0) << error.toStdString();
    EXPECT_EQ(shipped2.getInterfaceType(), "EDFE");
}

TEST_F(DataIFTest, ReadsTheFixtureGeneratorsImplantRecordings)
{
    using namespace vx::fixture;
    for (EdfKind kind : {EdfKind::EdfPlusC, EdfKind::BdfPlusC}) {
        EdfSpec spec = rampSpec(kind, 2, kImplantSamplesPerRecord, 5);
        spec.recordDurationText = kImplantRecordDurationText;
        spec.recordDurationTicks = kImplantRecordTicks;
        QString err;
        const QByteArray bytes = buildEdf(spec, err);
        ASSERT_FALSE(bytes.isEmpty()) << err.toStdString();
        const QString path = dir.filePath(kind == EdfKind::BdfPlusC ? "implant.bdf" : "implant.edf");
        ASSERT_TRUE(edftest::writeFile(path, bytes));

        DataIF d;
        d.setResourceFolder(resources);
        ASSERT_EQ(open(d, path), 0) << error.toStdString();
        Rational::Rational<int> rate;
        EXPECT_EQ(d.getSamplesPerSecond(rate, error), 0);
        EXPECT_EQ(rate, Rational::Rational<int>(2070312, 10000)); // 207.03125 Hz cut to 1/10000
        qint64 samples = 0;
        EXPECT_EQ(d.getNumberOfSamples(samples, error), 0);
        EXPECT_EQ(samples, 5 * kImplantSamplesPerRecord);
        dataif::MatrixInt32CM block(300, 2);
        dataif::ReliabilityMatrix reliab(300, 2);
        ASSERT_EQ(d.getData(1100, 300, block, reliab, error), 5 * kImplantSamplesPerRecord - 1100);
        EXPECT_EQ(block(0, 0), rampValue(kind, 0, 1100));
        EXPECT_EQ(reliab(225, 0), 0.0f);
        EXPECT_EQ(block(200, 1), rampValue(kind, 1, 1300));
    }
}
