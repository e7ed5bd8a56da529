/*
 * Exercises the Montage engine from recorded labels through montage definitions to the resulting
 * matrices, channel names, return codes and error texts. Most tests record a small implant first,
 * then apply a definition with setOutputMontage and read the outcome back under the same montage
 * name. Matrix columns follow the sorted electrode list, so for the implant they stand for C, D, P
 * in the expected rows. The resource folder and the prefix list are shared by the whole process,
 * which is why the order of the tests matters.
 */
#include <montage/Montage.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// Definitions are validated against the Montage.xsd in this folder, so it has to sit beside the
// test executable.
QString schemaFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Resources");
}

// Wraps the given groups in the smallest document the tests need. The inner name "m" plays no part
// in lookups: montages are found under the name passed to setOutputMontage.
QString definition(const QString& groups)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<Montage name=\"m\"><ElectrodeTypes><ElecType name=\"EEG\" "
                          "scaling_uPerCm=\"70.0\"/></ElectrodeTypes><MontageGroups>")
        + groups + QStringLiteral("</MontageGroups></Montage>");
}

// The implant: channels P and D, both against C.
void setImplant(Montage& m)
{
    // Two channels over three electrodes: row 0 of the recorded matrix is P-C, row 1 is D-C.
    std::vector<QString> labels{"P", "D"};
    std::vector<QString> refs{"C", "C"};
    m.setRecordedMontage(labels, refs);
}

// Checks one matrix row with a small tolerance, since thirds have no exact binary form. The ASSERT
// on the column count leaves just this helper, not the calling test, and keeps the loop from
// reading past the last column. The row index itself is not checked, so callers must pass an
// existing one.
void expectRow(const Eigen::MatrixXd& M, int row, std::vector<double> values)
{
    ASSERT_EQ(M.cols(), static_cast<Eigen::Index>(values.size()));
    for (size_t c = 0; c < values.size(); ++c)
        EXPECT_NEAR(M(row, static_cast<Eigen::Index>(c)), values[c], 1e-9) << "row " << row << " column " << c;
}

// Gives every test a resource folder of its own fixture. The folder starts without
// channelPrefix.txt; a test that wants prefixes calls writePrefixes before setRecordedMontage,
// which is the call that looks for the file.
class MontageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefixFolder = folder.filePath("Resources");
        QDir().mkpath(prefixFolder);
        Montage::setResourceFolder(prefixFolder);
    }
    void writePrefixes(const QByteArray& text)
    {
        ASSERT_TRUE(vx::test::writeFile(prefixFolder + "/channelPrefix.txt", text));
    }
    vx::test::TempDataFolder folder;
    QString prefixFolder;
};

// Runs first: the prefix list is process-wide and only grows.
TEST_F(MontageTest, WithoutPrefixFileLabelsKeepTheirDecorationAndTheWarningIsLogged)
{
    vx::test::LogCapture log;
    Montage m;
    std::vector<QString> labels{"KX_P", "KX_D"};
    std::vector<QString> refs{"KX_C", "KX_C"};
    m.setRecordedMontage(labels, refs);
    // Recording twice shows that the missing file is reported on each call, hence the expected
    // count of 2.
    m.setRecordedMontage(labels, refs);
    // The list is sorted and the shared reference KX_C appears once, although both channels name
    // it.
    EXPECT_EQ(m.getElectrodes(), (std::vector<QString>{"KX_C", "KX_D", "KX_P"}));
    EXPECT_EQ(log.count("Montage::setRecordedMontag - file 'channelPrefix.txt' does not exist. It will be not evaluated."), 2);

    QString error;
    // The definition asks for P, but without a prefix list the electrode is still called KX_P, so
    // no channel can be formed.
    EXPECT_EQ(m.setOutputMontage(false, schemaFolder(),
                                 definition("<Group Type=\"referential\" Color=\"0,0,0\" Reference=\"\">P</Group>"),
                                 "single", error),
              -3);
}

TEST_F(MontageTest, PrefixesAreStrippedAndTheRecordedMatrixAndInverseFollow)
{
    // The blank line checks that an empty entry in the prefix file does no harm to the labels.
    writePrefixes("KX_\n\n");
    Montage m;
    // The second label has outer spaces and a lower-case prefix; both must go for it to become D.
    std::vector<QString> labels{"KX_P", " kx_D "};
    std::vector<QString> refs{"KX_C", "KX_C"};
    m.setRecordedMontage(labels, refs);
    EXPECT_EQ(m.getElectrodes(), (std::vector<QString>{"C", "D", "P"}));
    const Eigen::MatrixXd* rec = nullptr;
    const Eigen::MatrixXd* pinv = nullptr;
    m.getMatrixOperands(rec, pinv);
    expectRow(*rec, 0, {-1, 0, 1});
    expectRow(*rec, 1, {-1, 1, 0});
    // Projection onto the vectors whose components sum to zero.
    const Eigen::MatrixXd projection = (*pinv) * (*rec);
    // The diagonal is 1 - 1/3 = 2/3 and the rest -1/3. It cannot be the identity: two recorded
    // differences do not determine three potentials, as the common offset is lost.
    const Eigen::MatrixXd expected = Eigen::MatrixXd::Identity(3, 3) - Eigen::MatrixXd::Constant(3, 3, 1.0 / 3);
    EXPECT_LT((projection - expected).cwiseAbs().maxCoeff(), 1e-5);
}

TEST_F(MontageTest, AChannelWithoutReferenceHasOnlyItsPlusEntry)
{
    Montage m;
    std::vector<QString> labels{"P", "D"};
    // An empty reference adds no electrode and no minus entry, so D's row is {0, 1, 0}; C stays in
    // the list because P refers to it.
    std::vector<QString> refs{"C", ""};
    m.setRecordedMontage(labels, refs);
    EXPECT_EQ(m.getElectrodes(), (std::vector<QString>{"C", "D", "P"}));
    const Eigen::MatrixXd* rec = nullptr;
    const Eigen::MatrixXd* pinv = nullptr;
    m.getMatrixOperands(rec, pinv);
    expectRow(*rec, 1, {0, 1, 0});
}

TEST_F(MontageTest, BipolarChainAverageAndPriorityReferences)
{
    Montage m;
    setImplant(m);
    QString error;
    // A bipolar group pairs neighbours in the order written, not in sorted order: P,D,C gives P-D
    // and D-C, one channel fewer than electrodes.
    ASSERT_EQ(m.setOutputMontage(false, schemaFolder(),
                                 definition("<Group Type=\"bipolar\" Color=\"0,0,0\" electrodeType=\"EEG\">P,D,C</Group>"),
                                 "chain", error),
              0)
        << error.toStdString();
    const Eigen::MatrixXd* M = nullptr;
    ASSERT_EQ(m.getOutputMontageMatrix("chain", M, error), 0);
    expectRow(*M, 0, {0, -1, 1});
    expectRow(*M, 1, {-1, 1, 0});
    std::vector<QString> pos, ref;
    ASSERT_EQ(m.getOutputChannels("chain", pos, ref, error), 0);
    EXPECT_EQ(pos, (std::vector<QString>{"P", "D"}));
    EXPECT_EQ(ref, (std::vector<QString>{"D", "C"}));

    // The name AVG is defined twice and the first definition counts. P minus the mean of C, D and
    // P is 1 - 1/3 = 2/3 for P and -1/3 for the others; had the second one won, C would carry -1.
    ASSERT_EQ(m.setOutputMontage(false, schemaFolder(),
                                 definition("<AverageReference name=\"AVG\">C, D, P</AverageReference>"
                                            "<AverageReference name=\"AVG\">C</AverageReference>"
                                            "<Group Type=\"Referential\" Reference=\"AVG\" Color=\"1,2,3\">P,D</Group>"),
                                 "average", error),
              0)
        << error.toStdString();
    ASSERT_EQ(m.getOutputMontageMatrix("average", M, error), 0);
    expectRow(*M, 0, {-1.0 / 3, -1.0 / 3, 2.0 / 3});
    expectRow(*M, 1, {-1.0 / 3, 2.0 / 3, -1.0 / 3});
    ASSERT_EQ(m.getOutputChannels("average", pos, ref, error), 0);
    EXPECT_EQ(ref[0], "AVG(C;D;P)");

    // A priority reference takes the first listed electrode that exists: X is unknown, so D is
    // used and C is not reached. The upper-case group type is accepted as well.
    ASSERT_EQ(m.setOutputMontage(false, schemaFolder(),
                                 definition("<PriorityReference name=\"PR\">X, D, C</PriorityReference>"
                                            "<Group Type=\"REFERENTIAL\" Reference=\"PR\" Color=\"1,2,3\">P</Group>"),
                                 "priority", error),
              0)
        << error.toStdString();
    ASSERT_EQ(m.getOutputMontageMatrix("priority", M, error), 0);
    expectRow(*M, 0, {0, -1, 1});
    ASSERT_EQ(m.getOutputChannels("priority", pos, ref, error), 0);
    EXPECT_EQ(ref[0], "D");
}

TEST_F(MontageTest, UnresolvedReferencesAndShortChainsMakeNoChannels)
{
    Montage m;
    setImplant(m);
    QString error;
    // Two of the three groups yield nothing: NOPE names no reference, and a chain of one electrode
    // has no neighbour. The call still succeeds because P-C remains.
    ASSERT_EQ(m.setOutputMontage(false, schemaFolder(),
                                 definition("<Group Type=\"referential\" Reference=\"NOPE\" Color=\"0,0,0\">P,D</Group>"
                                            "<Group Type=\"bipolar\" Color=\"0,0,0\">P</Group>"
                                            "<Group Type=\"bipolar\" Color=\"0,0,0\">P,C</Group>"),
                                 "mixed", error),
              0)
        << error.toStdString();
    std::vector<QString> pos, ref;
    ASSERT_EQ(m.getOutputChannels("mixed", pos, ref, error), 0);
    EXPECT_EQ(pos, (std::vector<QString>{"P"}));
    // Groups without channels keep their place, so the third group is still at index 2, while its
    // row number counts just the rows that exist.
    EXPECT_EQ(m.getOutputMontages().at("mixed").vGroupInfo[2].rows, (std::vector<int>{0}));

    vx::test::LogCapture log;
    EXPECT_EQ(m.setOutputMontage(false, schemaFolder(),
                                 definition("<Group Type=\"referential\" Reference=\"NOPE\" Color=\"0,0,0\">P,D</Group>"),
                                 "none", error),
              -3);
    EXPECT_EQ(error.toStdString(), "setOutputMontage(): applying montage defined in file  \"none\" failed. Error: "
                                   "fillOutputMontage(): applying this montage removes all channels");
    // After this failure the montage is stored all the same, with zero rows. Finding a name in the
    // map therefore does not prove that it has channels.
    ASSERT_TRUE(m.getOutputMontages().count("none"));
    EXPECT_EQ(m.getOutputMontages().at("none").Mout.rows(), 0);
}

TEST_F(MontageTest, GroupTypeAndColourErrors)
{
    Montage m;
    setImplant(m);
    struct Case
    {
        QString group;
        std::string error;
    };
    // Colours need exactly three components, so both two and four are refused.
    const std::vector<Case> cases{
        {"<Group Type=\"chain\" Color=\"0,0,0\">P,D</Group>",
         "setOutputMontage(): parsing montage file  \"bad\" failed. Error: fillMontageGroupArray(): unknown montage group type: \"chain"},
        {"<Group Type=\"bipolar\" Color=\"0,0\">P,D</Group>",
         "setOutputMontage(): parsing montage file  \"bad\" failed. Error: fillMontageGroupArray(): Error - found invalid RGB Color Value in XML file."},
        {"<Group Type=\"bipolar\" Color=\"0,0,0,0\">P,D</Group>",
         "setOutputMontage(): parsing montage file  \"bad\" failed. Error: fillMontageGroupArray(): Error - found invalid RGB Color Value in XML file."},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(m.setOutputMontage(true, schemaFolder(), definition(c.group), "bad", error), -1);
        EXPECT_EQ(error.toStdString(), c.error);
        // A parsing failure (-1) leaves no entry behind, unlike the case above in which applying
        // the montage removed every channel.
        EXPECT_FALSE(m.getOutputMontages().count("bad"));
    }
}

TEST_F(MontageTest, InvalidChannelsAreRemovedAndGroupRowsRenumbered)
{
    Montage implant;
    setImplant(implant);
    QString error;
    // A lone electrode: W = 1/3 for the implant, kept.
    ASSERT_EQ(implant.setOutputMontage(false, schemaFolder(),
                                       definition("<Group Type=\"referential\" Color=\"0,0,0\">P</Group>"), "lone", error),
              0)
        << error.toStdString();

    // With P-C as the sole channel, a lone P is half undetermined: projecting it gives {-1/2, 1/2}
    // over C and P, a remainder of 1/2 per electrode against 1/3 for the implant. This one is
    // dropped.
    Montage one;
    std::vector<QString> labels{"P"};
    std::vector<QString> refs{"C"};
    one.setRecordedMontage(labels, refs);
    EXPECT_EQ(one.setOutputMontage(false, schemaFolder(),
                                   definition("<Group Type=\"referential\" Color=\"0,0,0\">P</Group>"), "lone", error),
              -3);
    EXPECT_EQ(error.toStdString(), "setOutputMontage(): removing invalid channels (applying montage: \"lone\") failed. "
                                   "Error: Montage::removeInvalidChannels(): all channels removed.");
    // When the removal of invalid channels leaves nothing, the montage is not stored.
    EXPECT_FALSE(one.getOutputMontages().count("lone"));

    // The lone P is dropped again, but P-C and C-P follow from the recorded difference and stay.
    // Their rows move up from 1 and 2 to 0 and 1, and the group infos must follow or they would
    // point at the wrong channels.
    ASSERT_EQ(one.setOutputMontage(false, schemaFolder(),
                                   definition("<Group Type=\"referential\" Color=\"0,0,0\">P</Group>"
                                              "<Group Type=\"bipolar\" Color=\"0,0,0\">P,C</Group>"
                                              "<Group Type=\"bipolar\" Color=\"0,0,0\">C,P</Group>"),
                                   "partly", error),
              0)
        << error.toStdString();
    const Montage::s_OutputMontage& out = one.getOutputMontages().at("partly");
    EXPECT_EQ(out.Mout.rows(), 2);
    EXPECT_EQ(out.vLabelsPos_out, (std::vector<QString>{"P", "C"}));
    EXPECT_TRUE(out.vGroupInfo[0].rows.empty());
    EXPECT_EQ(out.vGroupInfo[1].rows, (std::vector<int>{0}));
    EXPECT_EQ(out.vGroupInfo[2].rows, (std::vector<int>{1}));
    EXPECT_EQ(out.vGroupInfo[1].type, QLatin1Char('b'));
}

TEST_F(MontageTest, ReplaceFlagAndRecordingName)
{
    Montage m;
    setImplant(m);
    QString error;
    ASSERT_EQ(m.setOutputMontage(false, schemaFolder(), definition("<Group Type=\"bipolar\" Color=\"0,0,0\">P,D</Group>"),
                                 "x", error),
              0);
    // Without the replace flag an existing name keeps its old definition and the call still
    // returns 0. The matrix stays at the one row of P-D, so 0 does not tell the caller that the
    // new definition was taken.
    EXPECT_EQ(m.setOutputMontage(false, schemaFolder(), definition("<Group Type=\"bipolar\" Color=\"0,0,0\">P,D,C</Group>"),
                                 "x", error),
              0);
    EXPECT_EQ(m.getOutputMontages().at("x").Mout.rows(), 1);
    EXPECT_EQ(m.setOutputMontage(true, schemaFolder(), definition("<Group Type=\"bipolar\" Color=\"0,0,0\">P,D,C</Group>"),
                                 "x", error),
              0);
    EXPECT_EQ(m.getOutputMontages().at("x").Mout.rows(), 2);

    // The recorded montage needs no definition, and its name is matched without regard to case: it
    // is set as "Recording" and read back as "RECORDING" and "recording".
    EXPECT_EQ(m.setOutputMontage(false, schemaFolder(), QString(), "Recording", error), 0);
    const Eigen::MatrixXd* M = nullptr;
    ASSERT_EQ(m.getOutputMontageMatrix("RECORDING", M, error), 0);
    expectRow(*M, 0, {-1, 0, 1});
    std::vector<QString> pos, ref;
    ASSERT_EQ(m.getOutputChannels("recording", pos, ref, error), 0);
    EXPECT_EQ(pos, (std::vector<QString>{"P", "D"}));

    vx::test::LogCapture log;
    // M and pos still hold results of the lookups above, so these checks show that a failed lookup
    // clears its outputs instead of leaving stale ones.
    EXPECT_EQ(m.getOutputMontageMatrix("unknown", M, error), -1);
    EXPECT_EQ(M, nullptr);
    EXPECT_EQ(error.toStdString(), "getOutputMontageMatrix(): internal error: output montage \"unknown\" could not be found.");
    EXPECT_EQ(m.getOutputChannels("unknown", pos, ref, error), -1);
    EXPECT_TRUE(pos.empty());
    EXPECT_EQ(error.toStdString(), "getOutputChannels(): internal error: output montage \"unknown\" could not be found.");
}

TEST_F(MontageTest, DefinitionSourcesAndTheirFailures)
{
    Montage m;
    setImplant(m);
    QString error;
    const QString montages = folder.filePath("montages");
    // When the source is a folder, the montage name plus ".xml" selects the file in it.
    ASSERT_TRUE(vx::test::writeFile(montages + "/Chain.xml",
                                    definition("<Group Type=\"bipolar\" Color=\"0,0,0\">P,D,C</Group>").toUtf8()));
    ASSERT_TRUE(vx::test::writeFile(montages + "/Empty.xml", QByteArray()));
    // Trailing slashes and backslashes on the folder are tolerated.
    EXPECT_EQ(m.setOutputMontage(false, schemaFolder(), montages + "//\\", "Chain", error), 0) << error.toStdString();
    // Leading white space must not make the engine take a definition text for a folder path.
    EXPECT_EQ(m.setOutputMontage(false, schemaFolder(), "  \n" + definition("<Group Type=\"bipolar\" Color=\"0,0,0\">P,D</Group>"),
                                 "FromString", error),
              0)
        << error.toStdString();

    struct Case
    {
        QString xsdFolder;
        QString source;
        QString name;
        QString error;
        // Tells whether the reason itself is expected in the log as critical; the general "Failed
        // to call" line is expected in every case.
        bool logged;
    };
    // At 136 characters the text exceeds the 80 that the message quotes, so the cut and the " ..."
    // are covered too.
    const QString longInvalid = "<?xml version=\"1.0\"?><Wrong>" + QString(100, QLatin1Char('x')) + "</Wrong>";
    // The first two cases use the existing Chain.xml, so the missing schema is the sole reason to
    // fail. The name "../montages/Chain" would lead back to that same existing file, which shows
    // that the name is refused for its form and not because the file is missing.
    const std::vector<Case> cases{
        {folder.filePath("nothing"), montages, "Chain", "readMontageFile(): could not find \"" + folder.filePath("nothing") + "/Montage.xsd\".", true},
        {QString(), montages, "Chain", "readMontageFile(): could not find \"./Montage.xsd\".", true},
        {schemaFolder(), montages, "Missing", "readMontageFile(): could not find montage file  \"" + montages + "/Missing.xml\".", true},
        {schemaFolder(), montages, "Empty", "readMontageFile(): montage file  \"" + montages + "/Empty.xml\" is empty.", true},
        {schemaFolder(), montages, "../montages/Chain",
         "readMontageFile(): invalid montage name \"../montages/Chain\": a montage name must not contain \"/\", \"\\\" or \"..\".", true},
        {schemaFolder(), longInvalid, "long",
         "readMontageFile(): validation of montage string \"" + longInvalid.left(80) + " ...\" by \"" + schemaFolder() + "/Montage.xsd\" failed.",
         false},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        // Replacement is requested because "Chain" is already stored by the load above, and an
        // existing name is otherwise kept with result 0.
        EXPECT_EQ(m.setOutputMontage(true, c.xsdFolder, c.source, c.name, error), -2) << c.name.toStdString();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(log.contains(c.error, QtCriticalMsg), c.logged) << log.joined().toStdString();
        EXPECT_TRUE(log.contains("Failed to call Montage::readMontageFile() from Montage::setOutputMontage()."));
    }
}

TEST_F(MontageTest, DBRMontagesFromLeftAndRightLeads)
{
    Montage m;
    std::vector<QString> labels{"L0", "L1", "L2", "L3", "R0", "R1", "R2", "R3"};
    // Eight empty references: each contact is recorded on its own, without a minus entry.
    std::vector<QString> refs(8);
    m.setRecordedMontage(labels, refs);
    QString error;
    // The name alone selects a generated definition, here with an empty source. Left and right
    // leads form separate chains, so eight contacts give 3 + 3 channels and no L3-R0.
    ASSERT_EQ(m.setOutputMontage(false, schemaFolder(), QString(), "DBRbipolar", error), 0) << error.toStdString();
    std::vector<QString> pos, ref;
    ASSERT_EQ(m.getOutputChannels("DBRbipolar", pos, ref, error), 0);
    EXPECT_EQ(pos, (std::vector<QString>{"L0", "L1", "L2", "R0", "R1", "R2"}));
    EXPECT_EQ(ref, (std::vector<QString>{"L1", "L2", "L3", "R1", "R2", "R3"}));

    ASSERT_EQ(m.setOutputMontage(false, schemaFolder(), QString(), "dbrCAVG", error), 0) << error.toStdString();
    ASSERT_EQ(m.getOutputChannels("dbrCAVG", pos, ref, error), 0);
    ASSERT_EQ(pos.size(), 8u);
    EXPECT_EQ(ref[0], "CAVG(L0;L1;L2;L3;R0;R1;R2;R3)");
    const Eigen::MatrixXd* M = nullptr;
    ASSERT_EQ(m.getOutputMontageMatrix("dbrCAVG", M, error), 0);
    // The average runs over all eight contacts of both leads, the channel's own included: 1 - 1/8
    // = 0.875 for L0 and -0.125 for L1.
    EXPECT_NEAR((*M)(0, 0), 1.0 - 1.0 / 8, 1e-12);
    EXPECT_NEAR((*M)(0, 1), -1.0 / 8, 1e-12);

    QString xml;
    // Contacts are ordered by number, so L9 precedes L10, and a gap in the numbers starts a new
    // group; otherwise L2 and L4 would be paired as if they were neighbours. L4 alone still gets a
    // group, though a chain of one makes no channel.
    ASSERT_EQ(m.makeDBRmontage({"L10", "L9", "L1", "L2", "L4", "Lx", "C3"}, Montage::DBRbipolar, xml), 0);
    // Sorted L1, L2, L4, L9, L10, Lx: runs L1,L2 and L4 and L9,L10; Lx has no digits.
    EXPECT_TRUE(xml.contains(">L1,L2</Group>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains(">L4</Group>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains(">L9,L10</Group>")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("C3"));

    Montage implant;
    setImplant(implant);
    // P, D and C offer no left or right contacts, so both generated montages end without channels.
    EXPECT_EQ(implant.setOutputMontage(false, schemaFolder(), QString(), "DBRbipolar", error), -3);
    EXPECT_EQ(implant.setOutputMontage(false, schemaFolder(), QString(), "DBRcavg", error), -3);
}

} // namespace
