/*
 * Checks the synthetic head model on three levels: the geometry and lead field computed in memory,
 * the files written from it and read back, and the generator program run as its own process. The
 * second test writes one model twice, plain and enciphered, sends both through the same reader and
 * then hands the plain file to the helper. The tests share no state, and those that write files
 * work in a temporary folder of their own.
 */
#include <calccommon/HeadModelCipher.h>
#include <calccommon/HeadModelCommon.h>
#include <calccommon/HeadModelGenerator.h>
#include <calccommon/HeadModelHelper.h>

#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <cmath>

TEST(HeadModelGenerator, SyntheticModelGeometryAndLeadField)
{
    HeadModelData model;
    QString error;
    ASSERT_EQ(makeSyntheticHeadModel(SyntheticHeadModelOptions(), model, error), 0) << error.toStdString();
    EXPECT_EQ(model.labels.size(), 25u);
    EXPECT_GE(model.sourceSpace.rows(), 200);
    EXPECT_EQ(model.leadField.cols(), 3 * model.sourceSpace.rows());
    // Electrodes lie on the sphere itself, so the norm is compared from both sides; sources fill
    // its inside, so below they only have an upper limit, with 1e-9 left for rounding.
    for (Eigen::Index e = 0; e < model.electrodePositions.rows(); ++e)
        EXPECT_NEAR(model.electrodePositions.row(e).norm(), 90.0, 1e-9);
    for (Eigen::Index v = 0; v < model.sourceSpace.rows(); ++v)
        EXPECT_LE(model.sourceSpace.row(v).norm(), 65.0 + 1e-9);
    // Electrode positions follow the usual orientation: Fp1 front left, T4 right, Cz on top.
    Eigen::Vector3d p;
    // With a radius of 1.0 the position is a direction, so its components can be compared with
    // plain sines. The lower-case "fp1" also shows that the lookup ignores case.
    ASSERT_TRUE(headModelElectrodePosition(QStringLiteral("fp1"), 1.0, p));
    EXPECT_LT(p.x(), 0);
    EXPECT_GT(p.y(), 0);
    ASSERT_TRUE(headModelElectrodePosition(QStringLiteral("T4"), 1.0, p));
    // sin 72 degrees is about 0.951, not 1: T4 lies 72 degrees down from the top where Cz sits, a
    // little above the equator.
    EXPECT_NEAR(p.x(), std::sin(72.0 * M_PI / 180.0), 1e-12);
    EXPECT_NEAR(p.y(), 0.0, 1e-12);
    ASSERT_TRUE(headModelElectrodePosition(QStringLiteral("Cz"), 1.0, p));
    EXPECT_NEAR(p.z(), 1.0, 1e-12);

    // Lead field against a direct evaluation of the dipole potential at one voxel.
    const Eigen::Index e = 9, v = model.sourceSpace.rows() / 2;
    // Positions are in millimetres and the dipole formula takes metres, hence the division by
    // 1000.
    const Eigen::Vector3d d = (model.electrodePositions.row(e) - model.sourceSpace.row(v)).transpose() / 1000.0;
    for (int c = 0; c < 3; ++c) {
        // Potential of a dipole along axis c, d[c] / (4 pi sigma |d|^3), with 0.33 as sigma. For d
        // = (0, 0, 0.05) the z term gives about 0.0965, and x and y give 0.
        const double expected = 1e-9 * d[c] / (4 * M_PI * 0.33 * std::pow(d.norm(), 3)) * 1e6;
        // Each source owns three neighbouring columns, x, y and z, starting at 3 * v. The small
        // absolute term keeps the tolerance above zero when a component of d vanishes.
        EXPECT_NEAR(model.leadField(e, 3 * v + c), expected, 1e-12 * std::fabs(expected) + 1e-15);
    }

    SyntheticHeadModelOptions bad;
    // One known and one unknown label: the call has to fail as a whole, and the message must name
    // the culprit.
    bad.labels = QStringList{QStringLiteral("Fp1"), QStringLiteral("Q7")};
    EXPECT_EQ(makeSyntheticHeadModel(bad, model, error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("Q7")));
}

TEST(HeadModelGenerator, WrittenPlainAndEncipheredReadBackAlike)
{
    vx::test::TempDataFolder data;
    SyntheticHeadModelOptions options;
    options.gridStep = 20.0;
    HeadModelData model;
    QString error;
    ASSERT_EQ(makeSyntheticHeadModel(options, model, error), 0);
    const QString folder = data.filePath(QStringLiteral("Resources"));
    // QFile::copy() creates no folders, so the target folder has to exist before the schema is
    // copied into it.
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(QStringLiteral(CALCCOMMON_SOURCE_DIR "/resources/HeadModel.xsd"),
                            folder + QStringLiteral("/HeadModel.xsd")));
    for (const char* name : {"HeadModel.xml", "HeadModelEnc.dat"}) {
        SCOPED_TRACE(name);
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        ASSERT_EQ(writeHeadModelFile(model, path, error), 0) << error.toStdString();
        std::vector<QString> labels;
        Eigen::MatrixXd lead, space, positions;
        ASSERT_EQ(HeadModelCommon().readHeadModelXmlFile(QStringLiteral("Quillon"), folder, QLatin1String(name), labels,
                                                         lead, space, positions, false), 0);
        EXPECT_EQ(labels, model.labels);
        EXPECT_TRUE(lead.isApprox(model.leadField, 1e-12));
        EXPECT_TRUE(space.isApprox(model.sourceSpace, 1e-12));
        EXPECT_TRUE(positions.isApprox(model.electrodePositions, 1e-12));
    }
    // The loop above would also pass if both files were plain XML; this shows that the .dat file
    // really is enciphered.
    const QByteArray enciphered = vx::test::readFile(folder + QStringLiteral("/HeadModelEnc.dat"));
    EXPECT_FALSE(enciphered.contains("<Electrode"));

    // The helper on a generated model: the implant channels and a 10-20 reference.
    HeadModelHelper helper(QStringLiteral("scan"));
    Eigen::MatrixXd space;
    ASSERT_EQ(helper.readHeadModel(folder + QStringLiteral("/HeadModel.xml"), space), 0);
    // calcDistanceMatrix() works on the positions collected here, so this call has to come first.
    ASSERT_EQ(helper.fillPositionMatrix({"sp1", "sp2"}), 0);
    Eigen::MatrixXd distances;
    helper.calcDistanceMatrix(distances);
    EXPECT_GT(distances(0, 1), 10.0);
}

TEST(HeadModelGenerator, ProgramWritesModel)
{
    vx::test::TempDataFolder data;
    const QString out = data.filePath(QStringLiteral("gen/Model.dat"));
    QProcess gen;
    gen.start(vx::programFilePath(QStringLiteral("HeadModelGen")),
              {out, QStringLiteral("--grid-step"), QStringLiteral("30"), QStringLiteral("--labels"), QStringLiteral("Cz,sp1,sp2")});
    ASSERT_TRUE(gen.waitForFinished(30000));
    EXPECT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    const QByteArray xml = decipherHeadModel(vx::test::readFile(out), headModelKey());
    EXPECT_TRUE(xml.startsWith("<?xml"));
    // The blank after the tag name keeps longer names that begin alike out of the count; three
    // labels give three elements.
    EXPECT_EQ(xml.count("<Electrode "), 3);

    QProcess bad;
    bad.start(vx::programFilePath(QStringLiteral("HeadModelGen")), {out, QStringLiteral("--labels"), QStringLiteral("Nope")});
    ASSERT_TRUE(bad.waitForFinished(30000));
    // Exit code 1 stands for a model that could not be made or written; wrong usage of the command
    // line gives 2.
    EXPECT_EQ(bad.exitCode(), 1);
    EXPECT_TRUE(bad.readAllStandardError().contains("Nope"));
}
