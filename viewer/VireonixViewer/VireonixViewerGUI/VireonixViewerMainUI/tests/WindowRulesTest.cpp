/*
 * Checks the window's rules by calling them directly, without creating a window. The rules cover
 * missing recording files, the consequence of an error value, the showing of repeated errors and
 * the patient title. The file check works on real files in a temporary folder, while the others
 * compare plain values. The error suppression carries state from call to call, so the order of its
 * checks matters.
 */
#include <vireonixviewermainuicore/WindowRules.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(CheckFilesExist, MissingFilesByPathMissingFoldersOnceCaseSensitive)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    QDir().mkpath(a);
    QFile(a + "/one.edf").open(QIODevice::WriteOnly);
    QFile(a + "/Two.edf").open(QIODevice::WriteOnly);
    QString list;
    QString text;
    EXPECT_TRUE(checkFilesExist({}, list, text));
    EXPECT_TRUE(list.isEmpty() && text.isEmpty());
    EXPECT_TRUE(checkFilesExist({a + "/one.edf", a + "/Two.edf"}, list, text));

    const QString gone = dir.filePath("gone");
    // Both results start with two.edf although the input starts with x.edf, so the order is not
    // that of the input. two.edf is missing because the file on disk is Two.edf.
    EXPECT_FALSE(checkFilesExist({gone + "/x.edf", a + "/two.edf", gone + "/y.edf", a + "/one.edf"}, list, text));
    EXPECT_EQ(text, a + "/two.edf\n" + gone);
    EXPECT_EQ(list, a + "/two.edf, " + gone + "/x.edf, " + gone + "/y.edf");
}

TEST(ErrorRules, ConsequencesByValue)
{
    struct Case
    {
        int value;
        ErrorConsequence consequence;
    } cases[] = {
        {100, ErrorConsequence::ReturnToPatientManager}, {104, ErrorConsequence::ReturnToPatientManager},
        {820, ErrorConsequence::ReturnToPatientManager}, {822, ErrorConsequence::ReturnToPatientManager},
        {840, ErrorConsequence::ReturnToPatientManager}, {900, ErrorConsequence::ReturnToPatientManager},
        {300, ErrorConsequence::EndViewer},              {-1, ErrorConsequence::EndViewer},
        {799, ErrorConsequence::EndViewer},              {800, ErrorConsequence::Nothing},
        {850, ErrorConsequence::Nothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorConsequence(c.value), c.consequence) << c.value;
}

TEST(ErrorRules, SameValueOrSameIdIsShownOnceUntilReset)
{
    ErrorSuppression sink;
    // The first error without id is shown (an empty id matches nothing).
    EXPECT_TRUE(sink.admit(850, QString()));
    // Refused for its value alone, as the id is new; the 300 further down is refused for its id
    // alone.
    EXPECT_FALSE(sink.admit(850, "other"));
    EXPECT_TRUE(sink.admit(851, QString()));
    EXPECT_TRUE(sink.admit(852, "id"));
    EXPECT_FALSE(sink.admit(300, "id"));
    sink.reset();
    EXPECT_TRUE(sink.admit(852, "id"));
}

TEST(WindowTitle, PatientMarkersReplaced)
{
    // The marker is replaced and the rest kept as it is, including its leading space, which is why
    // two spaces follow the colon.
    EXPECT_EQ(patientTitleText("__PATID__ P-7", "Patient: ", "Patient ID: "), "Patient ID:  P-7");
    EXPECT_EQ(patientTitleText("__PATN__Doe, Jane", "Patient: ", "Patient ID: "), "Patient: Doe, Jane");
}

} // namespace
