#include <calccommon/HeadModelCipher.h>
#include <calccommon/HeadModelCommon.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using vx::test::LogCapture;

namespace {

QString sourceSchema()
{
    return QStringLiteral(CALCCOMMON_SOURCE_DIR "/resources/HeadModel.xsd");
}

// Two electrodes, four voxels: 12 numbers each.
QByteArray smallModel(const QString& electrodes = QString(), const QString& space = QString())
{
    const QString e = electrodes.isNull()
        ? QStringLiteral("<Electrode label=\"Fp1\" position=\"1,2,3\">1 2 3 4 5 6 7 8 9 10 11 12</Electrode>\n"
                         "<Electrode label=\"C3\" position=\"-1.5,0,2\">\n 13 14 15 16 17 18 19 20 21 22 23 24.5e0 </Electrode>")
        : electrodes;
    const QString s = space.isNull() ? QStringLiteral("0 0 0 1 0 0 0 1 0 0 0 1") : space;
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<HeadModel><Electrodes>%1</Electrodes>%2</HeadModel>\n")
        .arg(e, s.isEmpty() ? QString() : QStringLiteral("<SourceSpace>%1</SourceSpace>").arg(s))
        .toUtf8();
}

struct HeadModelFixture : ::testing::Test
{
    vx::test::TempDataFolder data;
    QString folder;
    std::vector<QString> labels;
    Eigen::MatrixXd lead, space, positions;

    void SetUp() override
    {
        folder = data.filePath(QStringLiteral("models"));
        QDir().mkpath(folder);
        QFile::copy(sourceSchema(), folder + QStringLiteral("/HeadModel.xsd"));
    }
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(vx::test::writeFile(path, content));
        return path;
    }
    int read(const QString& name, bool appendRemote = false, const QString& caller = QStringLiteral("Quillon"))
    {
        return HeadModelCommon().readHeadModelXmlFile(caller, folder, name, labels, lead, space, positions, appendRemote);
    }
    QString cachePath(const QString& caller, const QString& base)
    {
        return data.dataFolder() + QStringLiteral("/Velk/") + caller + QLatin1Char('_') + base + QStringLiteral("_cache.dat");
    }
};

} // namespace

TEST_F(HeadModelFixture, ReadsSmallModelWithAndWithoutRemote)
{
    write(QStringLiteral("HeadModel.xml"), smallModel());
    ASSERT_EQ(read(QStringLiteral("HeadModel.xml")), 0);
    EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Fp1"), QStringLiteral("C3")}));
    ASSERT_EQ(lead.rows(), 2);
    ASSERT_EQ(lead.cols(), 12);
    EXPECT_EQ(lead(0, 0), 1);
    EXPECT_EQ(lead(1, 11), 24.5);
    ASSERT_EQ(space.rows(), 4);
    EXPECT_EQ(space(1, 0), 1);
    EXPECT_EQ(space(3, 2), 1);
    ASSERT_EQ(positions.rows(), 2);
    EXPECT_EQ(positions(1, 0), -1.5);
    EXPECT_TRUE(QFileInfo::exists(cachePath(QStringLiteral("Quillon"), QStringLiteral("HeadModel"))));

    write(QStringLiteral("Other.xml"), smallModel());
    ASSERT_EQ(read(QStringLiteral("Other.xml"), true), 0);
    EXPECT_EQ(lead.rows(), 3);
    EXPECT_TRUE(lead.row(2).isZero());
    EXPECT_EQ(labels.back(), QStringLiteral("Remote"));
    EXPECT_EQ(positions.rows(), 2);
}

TEST_F(HeadModelFixture, SchemaFromResourcesWhenNoFolder)
{
    const QString path = write(QStringLiteral("HeadModel.xml"), smallModel());
    ASSERT_EQ(HeadModelCommon().readHeadModelXmlFile(QStringLiteral("T"), QString(), path, labels, lead, space,
                                                     positions, false), 0);
    EXPECT_EQ(labels.size(), 2u);
}

TEST_F(HeadModelFixture, DamagedModelsFailWithTheirMessage)
{
    const QString fp1 = QStringLiteral("<Electrode label=\"Fp1\" position=\"1,2,3\">1 2 3 4 5 6 7 8 9 10 11 12</Electrode>");
    struct Case { const char* what; QByteArray content; QString message; };
    const std::vector<Case> cases = {
        {"empty file", QByteArray(), QStringLiteral("is empty.")},
        {"not valid", QByteArray("<Other/>"), QStringLiteral("Validation of")},
        {"no electrode", smallModel(QStringLiteral("")), QStringLiteral("no \"Electrode\" tag found.")},
        {"no source space", smallModel(fp1, QStringLiteral("")), QStringLiteral("\"SourceSpace\" tag count is not 1.")},
        {"two source spaces", smallModel(fp1, QStringLiteral("0 0 0</SourceSpace><SourceSpace>1")), QStringLiteral("\"SourceSpace\" tag count is not 1.")},
        {"two position parts", smallModel(QStringLiteral("<Electrode label=\"X\" position=\"1,2\">1 2 3</Electrode>")),
         QStringLiteral("invalid \"position\" definition. Label=X, position=1,2")},
        {"four position parts", smallModel(QStringLiteral("<Electrode label=\"X\" position=\"1,2,3,4\">1 2 3</Electrode>")),
         QStringLiteral("position=1,2,3,4")},
        {"electrode without text", smallModel(QStringLiteral("<Electrode label=\"X\" position=\"1,2,3\"></Electrode>")),
         QStringLiteral("electrode without voxel data. (electrode label:\"X\").")},
        {"eleven numbers on the first", smallModel(QStringLiteral("<Electrode label=\"X\" position=\"1,2,3\">1 2 3 4 5 6 7 8 9 10 11</Electrode>")),
         QStringLiteral("data count at electrode \"X\" (=11) is not multiple of 3.")},
        {"eleven numbers on a later one", smallModel(fp1 + QStringLiteral("<Electrode label=\"Y\" position=\"1,2,3\">1 2 3 4 5 6 7 8 9 10 11</Electrode>")),
         QStringLiteral("voxel count are not the same for each electrodes. (\"Y\"=>3, \"Fp1\"=>4)")},
        {"trailing letters", smallModel(QStringLiteral("<Electrode label=\"X\" position=\"1,2,3\">1 2 3 4 5 6abc</Electrode>")),
         QStringLiteral("data could not be interpreted as double: 6abc")},
        {"source space short", smallModel(fp1, QStringLiteral("0 0 0 1 0 0")),
         QStringLiteral("data count at sourcespace (6) differs from data count at electrodes (12).")},
        {"source space letters", smallModel(fp1, QStringLiteral("0 0 0 1 0 0 0 1 0 0 0 x")),
         QStringLiteral("data could not be interpreted as double: x")},
        {"source space without text", smallModel(fp1, QStringLiteral("<!-- none -->")), QStringLiteral("SourceSpace tag without data.")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("Bad%1.xml").arg(n++);
        write(name, c.content);
        LogCapture log;
        EXPECT_EQ(read(name), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("CalcCommon / HeadModelCommon: "), QtCriticalMsg));
        EXPECT_TRUE(log.contains(c.message, QtCriticalMsg)) << log.joined().toStdString();
        EXPECT_FALSE(QFileInfo::exists(cachePath(QStringLiteral("Quillon"), name.section(QLatin1Char('.'), 0, 0))));
    }
    LogCapture log;
    EXPECT_EQ(read(QStringLiteral("Missing.xml")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("error opening file \""), QtCriticalMsg));
}

TEST_F(HeadModelFixture, LenientPositionParts)
{
    write(QStringLiteral("P.xml"), smallModel(QStringLiteral(
        "<Electrode label=\"A\" position=\"1,,3\">1 2 3</Electrode><Electrode position=\"x,y,z\">4 5 6</Electrode>"),
        QStringLiteral("0 0 0")));
    ASSERT_EQ(read(QStringLiteral("P.xml")), 0);
    EXPECT_EQ(positions.row(0), Eigen::RowVector3d(1, 0, 3));
    EXPECT_EQ(positions.row(1), Eigen::RowVector3d(0, 0, 0));
    EXPECT_EQ(labels[1], QString()); // missing label
}

TEST_F(HeadModelFixture, CacheIsUsedWhileTheFileDateIsUnchanged)
{
    const QString path = write(QStringLiteral("HeadModel.xml"), smallModel());
    ASSERT_EQ(read(QStringLiteral("HeadModel.xml")), 0);
    const Eigen::MatrixXd firstLead = lead;
    const QDateTime date = QFileInfo(path).lastModified();

    // New content under the old date: the cache answers, the file is not read.
    write(QStringLiteral("HeadModel.xml"), QByteArray("garbage"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(date, QFileDevice::FileModificationTime));
    }
    {
        LogCapture log;
        ASSERT_EQ(read(QStringLiteral("HeadModel.xml")), 0);
        EXPECT_EQ(lead, firstLead);
        EXPECT_EQ(labels.size(), 2u);
        EXPECT_FALSE(log.contains(QStringLiteral("Before file open")));
    }
    // A new date: warning and a fresh read.
    write(QStringLiteral("HeadModel.xml"), smallModel());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(date.addSecs(60), QFileDevice::FileModificationTime));
    }
    {
        LogCapture log;
        ASSERT_EQ(read(QStringLiteral("HeadModel.xml")), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("HeadModelCommon: head-model-file date changed. Loading from dat/xml. (so far="), QtWarningMsg));
        EXPECT_TRUE(log.contains(QStringLiteral("Before file open")));
    }
    // A deleted cache: warning, fresh read, cache written anew.
    const QString cache = cachePath(QStringLiteral("Quillon"), QStringLiteral("HeadModel"));
    ASSERT_TRUE(QFile::remove(cache));
    {
        LogCapture log;
        ASSERT_EQ(read(QStringLiteral("HeadModel.xml")), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("HeadModelCommon: binary cache file was not found. Loading from dat/xml."), QtWarningMsg));
        EXPECT_TRUE(QFileInfo::exists(cache));
    }
    // A second caller name keeps its own cache.
    ASSERT_EQ(read(QStringLiteral("HeadModel.xml"), false, QStringLiteral("Brevant")), 0);
    EXPECT_TRUE(QFileInfo::exists(cachePath(QStringLiteral("Brevant"), QStringLiteral("HeadModel"))));
}

TEST_F(HeadModelFixture, CacheOfTheOtherRemoteSettingIsReadAnew)
{
    write(QStringLiteral("HeadModel.xml"), smallModel());
    ASSERT_EQ(read(QStringLiteral("HeadModel.xml"), true), 0);
    LogCapture log;
    ASSERT_EQ(read(QStringLiteral("HeadModel.xml"), false), 0);
    EXPECT_EQ(lead.rows(), 2);
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_TRUE(log.contains(QStringLiteral("another \"Remote\" setting"), QtWarningMsg));
}

TEST_F(HeadModelFixture, DamagedCacheIsTreatedAsMissing)
{
    write(QStringLiteral("HeadModel.xml"), smallModel());
    ASSERT_EQ(read(QStringLiteral("HeadModel.xml")), 0);
    const Eigen::MatrixXd goodLead = lead;
    const QString cache = cachePath(QStringLiteral("Quillon"), QStringLiteral("HeadModel"));
    const QByteArray good = vx::test::readFile(cache);
    ASSERT_GT(good.size(), 100);

    // The date record is followed by the source-space record: rows, cols, byte-array length.
    QByteArray wrongRows = good;
    const int dateSize = good.indexOf(QByteArray::fromHex("0000000400000003")); // 4 x 3 source space
    ASSERT_GT(dateSize, 0);
    wrongRows[dateSize + 3] = 5; // 5 x 3 claimed, 4 x 3 stored
    QByteArray hugeArray = good;
    hugeArray.replace(dateSize + 8, 4, QByteArray::fromHex("7fffffff"));
    // The label list closes the file: count, then "Fp1" and "C3" (4 + 6 and 4 + 4 bytes).
    QByteArray hugeLabelCount = good;
    hugeLabelCount.replace(good.size() - 22, 4, QByteArray::fromHex("7ffffff0"));
    struct Case { const char* what; QByteArray content; };
    const std::vector<Case> cases = {
        {"label count far beyond the file", hugeLabelCount},
        {"cut in the date", good.left(5)},
        {"cut in the lead field", good.left(good.size() / 2)},
        {"cut in the labels", good.left(good.size() - 3)},
        {"rows do not fit the bytes", wrongRows},
        {"byte array longer than the file", hugeArray},
        {"trailing bytes", good + QByteArray("xx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vx::test::writeFile(cache, c.content));
        LogCapture log;
        ASSERT_EQ(read(QStringLiteral("HeadModel.xml")), 0);
        EXPECT_EQ(lead, goodLead);
        EXPECT_TRUE(log.contains(QStringLiteral("Before file open"))) << log.joined().toStdString();
        EXPECT_EQ(vx::test::readFile(cache), good); // rewritten
    }
}

TEST_F(HeadModelFixture, FailedCacheWriteIsOnlyAWarning)
{
    write(QStringLiteral("HeadModel.xml"), smallModel());
    ASSERT_TRUE(QDir().mkpath(cachePath(QStringLiteral("Quillon"), QStringLiteral("HeadModel")))); // a folder in the way
    LogCapture log;
    EXPECT_EQ(read(QStringLiteral("HeadModel.xml")), 0);
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_TRUE(log.contains(QStringLiteral("saveHeadModelToCacheFile() call returned error."), QtWarningMsg));
    EXPECT_FALSE(log.contains(QStringLiteral("saveHeadModelToCacheFile() call returned error."), QtCriticalMsg));
}

TEST_F(HeadModelFixture, CacheNamesRefusePathSeparators)
{
    QString name;
    LogCapture log;
    EXPECT_EQ(HeadModelCommon().getCacheFileName(QStringLiteral("../x"), QStringLiteral("HeadModel"), name), -1);
    EXPECT_EQ(HeadModelCommon().getCacheFileName(QStringLiteral("Quillon"), QStringLiteral("HeadModel"), name), 0);
    EXPECT_EQ(name, cachePath(QStringLiteral("Quillon"), QStringLiteral("HeadModel")));
    // Names that differ behind the first dot share one cache file.
    write(QStringLiteral("HeadModel.v2.xml"), smallModel());
    ASSERT_EQ(read(QStringLiteral("HeadModel.v2.xml")), 0);
    EXPECT_TRUE(QFileInfo::exists(name));
}

TEST_F(HeadModelFixture, EncipheredModels)
{
    const QByteArray xml = smallModel();
    const QByteArray key = defaultHeadModelKey();
    ASSERT_EQ(key.size(), 32);
    // Filler behind the last '>' is cut off; the length need not be a multiple of 16.
    write(QStringLiteral("Enc.dat"), encipherHeadModel(xml + QByteArray("\0\0filler", 8), key));
    ASSERT_EQ(read(QStringLiteral("Enc.dat")), 0);
    EXPECT_EQ(lead(1, 11), 24.5);

    QByteArray odd = encipherHeadModel(xml, key);
    EXPECT_EQ(odd.size() % 16, 0);
    EXPECT_EQ(decipherHeadModel(odd, key), xml.left(xml.lastIndexOf('>') + 1));
    EXPECT_TRUE(decipherHeadModel(QByteArray(5, 'x'), key).size() <= 5);

    struct Case { const char* name; QByteArray content; };
    QByteArray otherKey = key;
    otherKey[0] = static_cast<char>(otherKey[0] ^ 1);
    for (const Case& c : {Case{"Upper.DAT", encipherHeadModel(xml, key)},      // not deciphered
                          Case{"Other.dat", encipherHeadModel(xml, otherKey)}, // another key
                          Case{"Short.dat", QByteArray("abc")}}) {
        SCOPED_TRACE(c.name);
        write(QLatin1String(c.name), c.content);
        LogCapture log;
        EXPECT_EQ(read(QLatin1String(c.name)), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("Validation of"), QtCriticalMsg)) << log.joined().toStdString();
    }
}

TEST_F(HeadModelFixture, KeyFromTheSetting)
{
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    {
        auto settings = openCommonSettings();
        settings->setValue(QLatin1String(kHeadModelKeySetting), QString::fromLatin1(key.toHex()));
        settings->sync();
    }
    EXPECT_EQ(headModelKey(), key);
    write(QStringLiteral("Set.dat"), encipherHeadModel(smallModel(), key));
    EXPECT_EQ(read(QStringLiteral("Set.dat")), 0);
    write(QStringLiteral("Default.dat"), encipherHeadModel(smallModel(), defaultHeadModelKey()));
    LogCapture log;
    EXPECT_EQ(read(QStringLiteral("Default.dat")), -1);
}
