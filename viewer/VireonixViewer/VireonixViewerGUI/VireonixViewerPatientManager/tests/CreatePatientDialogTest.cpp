/*
 * Tests the dialog that creates a patient, against a Firebird database that already holds one
 * patient. Each test fills in the dialog's fields, clicks the create button and compares the
 * database rows, the emitted signals and the message boxes with what is expected. BoxAnswers
 * supplies the answers to the questions and records the boxes, so it has to exist before the
 * click.
 */
#include "WidgetTestSupport.h"

#include <vireonixviewerpatientmanager/CreatePatientDialog.h>
#include <vireonixviewerpatientmanager/ImplantLocationWidget.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace vx::test;

namespace {

class CreatePatientDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure here keeps the test body from running without a database.
        ASSERT_TRUE(db.create(Backend::Firebird, error)) << error.toStdString();
        existing = db.addPatient("X1", "2026-01-01 10:00:00"); // names "First X1", "Last X1"
    }
    std::unique_ptr<CreatePatientDialog> dialog()
    {
        // The connection arguments have to be set before init. The check is an EXPECT because the
        // ASSERT macros cannot be used in a function that returns a value.
        auto d = std::make_unique<CreatePatientDialog>();
        d->dbConnectionArgs = db.args();
        EXPECT_TRUE(d->init());
        return d;
    }
    // Counts the seeded patient as well, so a fresh fixture gives 1.
    int patients() { return db.value("SELECT COUNT(*) FROM vireonix_patients").toInt(); }

    TempDataFolder folder;
    WatchedDatabase db;
    int existing = 0;
};

} // namespace

// With Focal set the text keeps three places divided by semicolons, empty for a choice not made,
// as in "Focal;;Unknown". Without Focal there is no empty place in front: Generalized alone gives
// "Generalized;", not ";Generalized;".
TEST(CreatePatientDialogText, SeizureTypesOfTheEightChoices)
{
    struct Case { bool f, g, u; const char* text; };
    for (const Case& c : {Case{false, false, false, ""}, Case{true, false, false, "Focal;;"},
                          Case{false, true, false, "Generalized;"}, Case{false, false, true, "Unknown"},
                          Case{true, true, false, "Focal;Generalized;"}, Case{true, false, true, "Focal;;Unknown"},
                          Case{false, true, true, "Generalized;Unknown"},
                          Case{true, true, true, "Focal;Generalized;Unknown"}})
        EXPECT_EQ(CreatePatientDialog::seizureTypesText(c.f, c.g, c.u), QString(c.text));
}

TEST_F(CreatePatientDialogTest, RefusesMissingIdentificationAndDuplicates)
{
    BoxAnswers boxes;
    struct Case { const char* id; const char* last; const char* first; bool created; const char* box; };
    // The cases share one database and run in order. Names and ID are compared without regard to
    // case, and blanks around the ID are ignored, so " x1 " meets the seeded "X1". The same ID
    // with another name is still accepted. A null box means that the box text is not checked.
    const Case cases[] = {
        {"", "", "", false, "minimum specify"},
        {"", "", "Anna", false, "minimum specify"},
        {"", "last x1", "FIRST X1", false, "A patient with the same name already exists."},
        {" x1 ", "Last X1", "First X1", false, "A patient with the same patient ID or name already exists."},
        {"X1", "Other", "Name", true, nullptr},
        {"  ID-7  ", "", "", true, nullptr},
    };
    for (const Case& c : cases) {
        boxes.boxes.clear();
        // These entries contain no implant location, and the Yes answers the question about it
        // that would otherwise stop the creation.
        boxes.answers = {true};
        auto d = dialog();
        QSignalSpy created(d.get(), &CreatePatientDialog::sig_selectNewPatient);
        d->patientIDLineEdit->setText(c.id);
        d->lastNameLineEdit->setText(c.last);
        d->firstNameLineEdit->setText(c.first);
        const int before = patients();
        d->createBtn->click();
        EXPECT_EQ(patients(), before + (c.created ? 1 : 0)) << c.id << "/" << c.last;
        EXPECT_EQ(created.count(), c.created ? 1 : 0);
        if (c.box)
            EXPECT_TRUE(boxes.any(c.box)) << boxes.boxes.join("; ").toStdString();
    }
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_patients WHERE patientLabel = 'ID-7' AND firstName = ''").toInt(), 1)
        << "trimmed, names empty";
    // First name without last name: the focus goes to the last name.
    auto d = dialog();
    d->show();
    d->firstNameLineEdit->setText("Anna");
    d->createBtn->click();
    // The missing field is marked in red and focused, while the patient ID stays unmarked although
    // it is empty too.
    EXPECT_EQ(d->focusWidget(), d->lastNameLineEdit);
    EXPECT_EQ(d->lastNameLineEdit->styleSheet(), "QLineEdit {border: 1px solid red;}");
    EXPECT_TRUE(d->patientIDLineEdit->styleSheet().isEmpty());
}

TEST_F(CreatePatientDialogTest, StoresTheEntriesWithUnselectedUntranslatedAndWarnsOfAnUnknownImplant)
{
    BoxAnswers boxes;
    auto d = dialog();
    EXPECT_EQ(d->treatmentPhysicianCmb->currentText(), "unselected");
    d->patientIDLineEdit->setText("N-1");
    d->focalCPCheckBox->setChecked(true);
    d->unknownCPCheckBox->setChecked(true);
    d->sexCmb->setCurrentIndex(2);
    d->implantLocationWidget->implantloc_3_Btn->setChecked(true); // side unknown
    boxes.answers = {false};
    d->createBtn->click();
    // The first click is answered with No and has to leave both the database and the entries
    // untouched; the second click stores the same entries after a Yes.
    EXPECT_EQ(boxes.questions.size(), 1);
    EXPECT_TRUE(boxes.any("No Implant Location known|Warning: The patient profile does not contain"));
    EXPECT_EQ(patients(), 1) << "No keeps the dialog open, nothing written";
    EXPECT_EQ(d->patientIDLineEdit->text(), "N-1");
    boxes.answers = {true};
    d->createBtn->click();
    // Fatal, because the queries below need the id of the new row.
    ASSERT_EQ(patients(), 2);
    const int id = db.value("SELECT patientID FROM vireonix_patients WHERE patientLabel = 'N-1'").toInt();
    EXPECT_EQ(db.value("SELECT seizureTypes FROM vireonix_patients WHERE patientID = ?", {id}).toString(), "Focal;;Unknown");
    EXPECT_EQ(db.value("SELECT connectionState FROM vireonix_patients WHERE patientID = ?", {id}).toInt(), 5);
    EXPECT_EQ(db.value("SELECT sex FROM vireonix_patients WHERE patientID = ?", {id}).toInt(), 2);
    // The birth date was not touched in the dialog, so this is its default.
    EXPECT_EQ(db.value("SELECT birthDate FROM vireonix_patients WHERE patientID = ?", {id}).toString(), "1970-01-01");
    EXPECT_EQ(db.value("SELECT t.treatingPhysicianName FROM vireonix_patients p JOIN vireonix_treatingPhysicians t ON "
                       "t.treatingPhysicianID = p.treatingPhysicianID WHERE p.patientID = ?",
                       {id})
                  .toString(),
              "unselected");

    // A known position: no warning.
    boxes.questions.clear();
    // The first dialog is destroyed before the second one opens on the same database.
    d.reset();
    auto known = dialog();
    known->patientIDLineEdit->setText("N-2");
    known->implantLocationWidget->rightRadioBtn->setChecked(true);
    known->implantLocationWidget->implantloc_5_Btn->setChecked(true);
    known->createBtn->click();
    EXPECT_TRUE(boxes.questions.isEmpty());
    // Packs both columns into one number to check them together: 25 stands for location 2, the
    // right side, and orientation 5, the fifth position button.
    EXPECT_EQ(db.value("SELECT i.implantLocation * 10 + i.implantOrientation FROM vireonix_implants i JOIN "
                       "vireonix_patients p ON p.implantID = i.implantID WHERE p.patientLabel = 'N-2'")
                  .toInt(),
              25);
    known->grab().save(folder.filePath("create-dialog.png"));
}

// A patient stored with an explicit id that the id generator has not passed (as a database
// filled by hand leaves it): the insert is refused, the box says why, nothing of the patient is
// stored, the dialog keeps its entries and nothing reports an error that ends the viewer. Once
// the generator has passed the id, the same entries create the patient.
TEST_F(CreatePatientDialogTest, ARefusedInsertSaysWhyAndKeepsTheDialogOpen)
{
    BoxAnswers boxes;
    // GEN_ID with step 0 reads the generator without advancing it, so adding 1 gives the id that
    // the next insert would take. From a generator at 1, ids 2 and 3 get occupied and both
    // attempts fail.
    const int next = db.value("SELECT GEN_ID(VIREONIX_PATIENTID_GEN, 0) + 1 FROM RDB$DATABASE").toInt();
    // Two ids: the connector tries an insert twice.
    for (int id : {next, next + 1})
        ASSERT_TRUE(db.exec("INSERT INTO vireonix_patients (patientID, patientLabel) VALUES (?, ?)",
                            {id, QStringLiteral("Seeded %1").arg(id)}));
    auto d = dialog();
    d->show();
    QSignalSpy created(d.get(), &CreatePatientDialog::sig_selectNewPatient);
    QSignalSpy guiError(d.get(), SIGNAL(sig_sendGUIError()));
    d->patientIDLineEdit->setText("New-1");
    d->implantLocationWidget->rightRadioBtn->setChecked(true);
    d->implantLocationWidget->implantloc_5_Btn->setChecked(true);
    // Taken after the rows were seeded, so it includes them.
    const int before = patients();
    d->createBtn->click();
    EXPECT_EQ(patients(), before);
    // An implant row left over from the refused patient would raise this count to 2.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_implants").toInt(), 1) << "the seeded patient's only";
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(guiError.count(), 0);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->patientIDLineEdit->text(), "New-1");
    EXPECT_TRUE(boxes.any("Create Patient|The patient could not be created in the database.\n\nReason: "))
        << boxes.boxes.join("; ").toStdString();
    EXPECT_TRUE(boxes.any("PRIMARY or UNIQUE KEY")) << boxes.boxes.join("; ").toStdString();

    // The generator now stands at the last occupied id, so the next one it hands out is free.
    ASSERT_TRUE(db.exec("SET GENERATOR VIREONIX_PATIENTID_GEN TO " + QString::number(next + 1)));
    d->createBtn->click();
    EXPECT_EQ(patients(), before + 1);
    EXPECT_EQ(created.count(), 1);
}
