// The marker edit dialog with the marker types of the real watcher: its form, the type lookup,
// the sleep stage, every check of the entered times with its warning, and comment completion.

#include "ModelTestSupport.h"
#include "WidgetTestSupport.h"

#include <globalmarkerlist/MarkerEditDialog.h>
#include <vireonixviewereegwidget/TextEdit.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <ctime>

namespace pt = boost::posix_time;
using namespace vx::test;

namespace {

// Names both the settings file written in SetUp() and the connection passed to init(); the two
// have to agree for the dialog to find the plug-in type.
const char* kConnection = "MarkerEditDialogTest";

// Runs a dialog against marker types that come from a real database, extended by a few made-up
// ones. Signal spies record what saving sends out, so the tests judge the dialog by its fields,
// its message boxes and its signals.
class MarkerEditDialogTest : public ModelDatabaseTest
{
protected:
    void SetUp() override
    {
        ModelDatabaseTest::SetUp();
        // A skip or a fatal failure in the base class only leaves the base SetUp(), so it has to
        // be checked here before the rest builds on it.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Plug-in types of the user's settings keep their type.
        ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kConnection)),
                              "[MarkerTypes]\nPluginMarkerTypes\\Spike-Quillon\\Color=1,2,3\n"));
        start(0);
        ASSERT_FALSE(HasFatalFailure());
        // The marker types arrive through their own watcher, independently of the (empty) marker list.
        ASSERT_TRUE(waitUntil([&] {
            // Assigned to the fixture's member, so the result of the last poll remains as the map
            // that the types below are added to.
            types = watchers->markers()->getMarkerTypes();
            return types.count(QStringLiteral("Pattern-Rhythmic-Theta")) == 1
                   && types.count(QStringLiteral("User seizure marker")) == 1;
        }));
        ASSERT_EQ(types.count(QStringLiteral("Pattern-Rhythmic-Theta")), 1u);
        ASSERT_EQ(types.count(QStringLiteral("User seizure marker")), 1u);
        // One type for each way of sorting them: "Spike-Quillon" is also named in the settings
        // file and so becomes fixed, "Artifact" is a default type, "Alpha user" an ordinary one,
        // and "Annotation" a file-format type that the combo box must not offer.
        addType(QStringLiteral("Spike-Quillon"), false, false);
        addType(QStringLiteral("Artifact"), true, false);
        addType(QStringLiteral("Alpha user"), false, false);
        addType(QStringLiteral("Annotation"), false, true);

        dialog = std::make_unique<MarkerEditDialog>();
        ASSERT_EQ(dialog->init(QString::fromLatin1(kConnection)), 0);
        // The recording runs from 08:00 on the first day to 12:00 on the second; the times in the
        // tests below are chosen around these two limits.
        dialog->setValidBeginAndEndTime(pt::time_from_string("2026-01-01 08:00:00"),
                                        pt::time_from_string("2026-01-02 12:00:00"));
        dialog->setMarkerTypes(types);
        // The text form of SIGNAL is resolved at run time, so the argument types have to match the
        // dialog's signal exactly. Argument 0 is the marker id, followed by the five texts that
        // lastEdit() returns.
        edited = std::make_unique<QSignalSpy>(dialog.get(), SIGNAL(sig_editMarker(int, QString, QString, QString,
                                                                                  QString, QString)));
        jumped = std::make_unique<QSignalSpy>(dialog.get(), SIGNAL(sig_jumpToEEG(QString)));
    }
    void TearDown() override
    {
        // The dialog goes before the base class clears up the database side. GoogleTest calls this
        // even after SetUp() stopped early, and resetting an empty pointer does nothing.
        edited.reset();
        jumped.reset();
        dialog.reset();
        ModelDatabaseTest::TearDown();
    }
    void addType(const QString& name, bool isDefault, bool fileFormat)
    {
        s_markerType t;
        t.name = name;
        t.isDefaultUndefined = isDefault;
        t.isFileFormatType = fileFormat;
        t.color = QColor(1, 2, 3);
        types[name] = t;
    }

    // Gives null when no child of that type and name exists. Most callers use the result directly,
    // so a renamed form object ends the test run with a crash and not with a failed check.
    template <typename T>
    T* child(const char* name) const
    {
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* beginField() const { return child<QLineEdit>("beginTimeLineEdit"); }
    QLineEdit* endField() const { return child<QLineEdit>("endTimeLineEdit"); }
    QComboBox* typeBox() const { return child<QComboBox>("markerTypeComboBox"); }
    QComboBox* stageBox() const { return child<QComboBox>("sleepStageComboBox"); }
    TextEdit* commentField() const { return child<TextEdit>("markerCommentTextEdit"); }
    QStringList items(QComboBox* box) const
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

    // The defaults lie well inside the recording, so a test only spells out what it is about. The
    // marker id is always 7. show() is used instead of exec(), so that control returns to the test
    // at once.
    void open(const QString& type, const QString& begin = QStringLiteral("2026-01-01 09:00:00.000"),
              const QString& end = QStringLiteral("2026-01-01 09:01:00.000"), const QString& stage = QString(),
              const QString& comment = QStringLiteral("a comment"))
    {
        dialog->setInitEditInformation(7, type, comment, begin, end, stage);
        dialog->show();
    }
    // click() runs the connected slots before it returns, so the spies can be read on the next
    // line.
    void save() { child<QPushButton>("editMarkerBtn")->click(); }
    // The arguments of the last sig_editMarker: type, comment, begin, end, sleep stage.
    QStringList lastEdit() const
    {
        // last() needs at least one recorded signal, so a test should have checked the count or be
        // sure that the save went through. The loop starts at 1 to leave out the id.
        const QList<QVariant> args = edited->last();
        QStringList out;
        for (int i = 1; i < args.size(); ++i)
            out << args.at(i).toString();
        return out;
    }

    MarkerTypeMap types;
    std::unique_ptr<MarkerEditDialog> dialog;
    std::unique_ptr<QSignalSpy> edited;
    std::unique_ptr<QSignalSpy> jumped;
};

TEST_P(MarkerEditDialogTest, FormObjectsTextsAndTabOrder)
{
    EXPECT_EQ(dialog->objectName(), QStringLiteral("markerEditDialog"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit marker"));
    // Apart from the window bit, only the customize hint may be set, so an added title bar button
    // would show up here.
    EXPECT_EQ(dialog->windowFlags() & ~Qt::Window, Qt::CustomizeWindowHint);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->minimumSize(), QSize(220, 200));
    EXPECT_EQ(dialog->focusPolicy(), Qt::TabFocus);
    EXPECT_FALSE(dialog->windowIcon().isNull());
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"markerTypeLbl", "Marker type"}, {"sleepStageLbl", "Sleep Stage"}, {"begintimeLbl", "Begin time"},
        {"endtimeLbl", "End time"},       {"commentMarkerLbl", "Comment"}};
    for (const auto& l : labels)
        EXPECT_EQ(child<QLabel>(l.first)->text(), QString::fromLatin1(l.second)) << l.first;
    EXPECT_EQ(child<QPushButton>("editMarkerBtn")->text(), QStringLiteral("Save marker"));
    EXPECT_EQ(child<QPushButton>("aboutInsertMarkerBtn")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(items(stageBox()), (QStringList{"Wake", "REM", "N1", "N2", "N3", "Automatic"}));
    // The mask allows digits only at fixed places but does not check their range: month 13 can be
    // typed and has to be caught when saving.
    EXPECT_EQ(beginField()->inputMask(), QStringLiteral("9999-99-99 99:99:99.999"));
    EXPECT_EQ(endField()->inputMask(), QStringLiteral("9999-99-99 99:99:99.999"));
    auto* grid = child<QGridLayout>("editMarkergridLayout");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->itemAtPosition(4, 1)->widget(), commentField());
    EXPECT_EQ(grid->spacing(), 4);
    // The type label sits in the combo box's grid cell.
    int row = -1, column = -1, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(dialog->getTypeLabel()), &row, &column, &rs, &cs);
    EXPECT_EQ(std::make_pair(row, column), std::make_pair(0, 1));
    const std::vector<QWidget*> order = {child<QPushButton>("editMarkerBtn"), child<QPushButton>("aboutInsertMarkerBtn"),
                                         typeBox(), beginField(), endField(), commentField()};
    // Compares direct neighbours in the focus chain, so the test fails on a changed order and also
    // on a widget slipped in between two of these.
    for (size_t i = 0; i + 1 < order.size(); ++i)
        EXPECT_EQ(order[i]->nextInFocusChain(), order[i + 1]) << i;
}

TEST_P(MarkerEditDialogTest, TypesSplitIntoFixedAndEditable)
{
    // Database types (with "*") and file-format types are not offered; the default type is chosen.
    EXPECT_EQ(items(typeBox()), (QStringList{"Alpha user", "Artifact", "User seizure marker"}));
    // The last listed default type is chosen.
    ASSERT_TRUE(types[QStringLiteral("User seizure marker")].isDefaultUndefined);
    EXPECT_EQ(typeBox()->currentText(), QStringLiteral("User seizure marker"));
    for (const char* fixed : {"Spike-Quillon", "Sleep-nocturnal", "Sleep-daytime", "Sleep-backup", "Seizure-rhythmic",
                              "Seizure-rhythmic +", "Seizure-tonic"})
        EXPECT_EQ(dialog->getFixedTypes().count(QString::fromLatin1(fixed)), 1u) << fixed;
    // Editable and offered are different things: both of these types count as editable although
    // the plain list of the combo box leaves them out.
    EXPECT_EQ(dialog->getEditableTypes().count(QStringLiteral("Pattern-Rhythmic-Theta")), 1u);
    EXPECT_EQ(dialog->getEditableTypes().count(QStringLiteral("Annotation")), 1u);
    // Without a default type nothing is selected.
    types[QStringLiteral("Artifact")].isDefaultUndefined = false;
    types[QStringLiteral("User seizure marker")].isDefaultUndefined = false;
    // Changes to the fixture's map do not reach the dialog by themselves; it has to be given the
    // types again.
    dialog->setMarkerTypes(types);
    EXPECT_EQ(typeBox()->currentIndex(), -1);
}

TEST_P(MarkerEditDialogTest, ADatabaseTypeGetsItsStarItemAndIsSavedWithoutIt)
{
    // The begin is passed without milliseconds on purpose; the field has to show it with ".000"
    // added, since its mask expects three decimals.
    open(QStringLiteral("Pattern-Rhythmic-Theta"), QStringLiteral("2026-01-01 09:00:00"));
    EXPECT_TRUE(dialog->isTypeEditable());
    EXPECT_EQ(typeBox()->currentText(), QStringLiteral("Pattern-Rhythmic-Theta*"));
    EXPECT_EQ(beginField()->text(), QStringLiteral("2026-01-01 09:00:00.000"));
    // An empty stage is shown as "Automatic" and saved as an empty text again, so simply opening
    // and saving a marker does not give it a stage.
    EXPECT_EQ(stageBox()->currentText(), QStringLiteral("Automatic"));
    save();
    ASSERT_EQ(edited->count(), 1);
    EXPECT_EQ(edited->last().at(0).toInt(), 7);
    // The star belongs to the display only. If it were saved with the name, the marker would carry
    // a type that does not exist.
    EXPECT_EQ(lastEdit(), (QStringList{"Pattern-Rhythmic-Theta", "a comment", "2026-01-01 09:00:00.000",
                                       "2026-01-01 09:01:00.000", ""}));
    // Saving also asks the EEG view to go to the marker, using the begin that was saved.
    ASSERT_EQ(jumped->count(), 1);
    EXPECT_EQ(jumped->last().at(0).toString(), QStringLiteral("2026-01-01 09:00:00.000"));
    EXPECT_FALSE(dialog->isVisible());
    // Chosen from the combo box: another editable type.
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-01-01 09:00:00"), QStringLiteral("2026-01-01 09:01:00"),
         QStringLiteral("N2"));
    EXPECT_EQ(stageBox()->currentText(), QStringLiteral("N2"));
    typeBox()->setCurrentText(QStringLiteral("User seizure marker"));
    save();
    EXPECT_EQ(lastEdit().at(0), QStringLiteral("User seizure marker"));
    EXPECT_EQ(lastEdit().at(4), QStringLiteral("N2"));
}

// For a sleep marker a label replaces the combo box, and the text shown differs from the stored
// type, so a save has to take the name from the marker and not from the label.
TEST_P(MarkerEditDialogTest, SleepMarkersShowSleepWithoutTheStageRowAndKeepTheirType)
{
    open(QStringLiteral("Sleep-nocturnal"), QStringLiteral("2026-01-01 09:00:00.000"),
         QStringLiteral("2026-01-01 09:01:00.000"), QStringLiteral("REM"));
    EXPECT_FALSE(dialog->isTypeEditable());
    EXPECT_FALSE(typeBox()->isVisible());
    EXPECT_TRUE(dialog->getTypeLabel()->isVisible());
    EXPECT_EQ(dialog->getTypeLabel()->text(), QStringLiteral("Sleep"));
    EXPECT_FALSE(stageBox()->isVisible());
    EXPECT_FALSE(child<QLabel>("sleepStageLbl")->isVisible());
    save();
    // The exact type goes out; "Sleep" would lose the difference between nocturnal and daytime.
    EXPECT_EQ(lastEdit().at(0), QStringLiteral("Sleep-nocturnal"));
    // The next marker shows the stage row again; an unknown stage keeps the selection.
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-01-01 09:00:00.000"),
         QStringLiteral("2026-01-01 09:01:00.000"), QStringLiteral("N3"));
    EXPECT_TRUE(stageBox()->isVisible());
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-01-01 09:00:00.000"),
         QStringLiteral("2026-01-01 09:01:00.000"), QStringLiteral("deep"));
    // "N3" is left from the opening before, as "deep" matches no entry of the box.
    EXPECT_EQ(stageBox()->currentText(), QStringLiteral("N3"));
    // Index 0 is "Wake". Saving it shows that only "Automatic" is turned into an empty text, and
    // not simply the first entry.
    stageBox()->setCurrentIndex(0);
    save();
    EXPECT_EQ(lastEdit().at(4), QStringLiteral("Wake"));
}

TEST_P(MarkerEditDialogTest, ATypeFoundNowhereAsksToTerminateAndLeavesTheFields)
{
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-01-01 09:00:00.000"),
         QStringLiteral("2026-01-01 09:01:00.000"), QString(), QStringLiteral("first"));
    // The spy and the log are set up after the first opening, so they contain only what the second
    // one, with the unknown type, causes.
    QSignalSpy terminate(dialog.get(), SIGNAL(sig_terminateApplicationDueCriticalError()));
    LogCapture log;
    open(QStringLiteral("No such type"), QStringLiteral("2026-01-01 10:00:00.000"),
         QStringLiteral("2026-01-01 10:01:00.000"), QString(), QStringLiteral("second"));
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerEditDialog::setInitEditInformation() - type not found in markertypes"),
                             QtCriticalMsg));
    // The type is looked up before any field is filled; a failed opening must not leave a mixture
    // of two markers on screen.
    EXPECT_EQ(commentField()->toPlainText(), QStringLiteral("first"));
    EXPECT_EQ(beginField()->text(), QStringLiteral("2026-01-01 09:00:00.000"));
    EXPECT_EQ(endField()->text(), QStringLiteral("2026-01-01 09:01:00.000"));
    // The fields left over from the first marker are never written as the second one.
    const int before = edited->count();
    // Save still hides the dialog but sends nothing. Otherwise the first marker's times and
    // comment could be written to a different marker.
    save();
    EXPECT_EQ(edited->count(), before);
    EXPECT_FALSE(dialog->isVisible());
}

// Opened without a marker (the first opening failed on its type), Save writes no time at all.
TEST_P(MarkerEditDialogTest, SaveWithoutAMarkerWritesNothing)
{
    QSignalSpy terminate(dialog.get(), SIGNAL(sig_terminateApplicationDueCriticalError()));
    // Called directly instead of through open(), because the return value matters here: false
    // tells the caller that no marker was loaded.
    EXPECT_FALSE(dialog->setInitEditInformation(7, QStringLiteral("No such type"), QString(),
                                                QStringLiteral("2026-01-01 10:00:00.000"),
                                                QStringLiteral("2026-01-01 10:01:00.000"), QString()));
    EXPECT_EQ(terminate.count(), 1);
    dialog->show();
    save();
    EXPECT_EQ(edited->count(), 0);
    EXPECT_EQ(jumped->count(), 0);
}

TEST_P(MarkerEditDialogTest, MarkersOutsideTheRecordingWarnOnOpeningAndAreClamped)
{
    // Has to exist before open(), because the warnings already appear while the fields are being
    // filled.
    BoxAnswerer boxes;
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-01-01 07:00:00.000"),
         QStringLiteral("2026-01-02 13:00:00.000"));
    // Begin and end are checked separately, so a marker that sticks out on both sides gives two
    // warnings, the one for the begin first.
    ASSERT_EQ(boxes.titles, (QStringList{"Marker outside recording", "Marker outside recording"}));
    EXPECT_TRUE(boxes.texts.at(0).startsWith(
        QStringLiteral("It seems that the marker you are trying to edit is lying before the beginning")));
    EXPECT_TRUE(boxes.texts.at(1).startsWith(
        QStringLiteral("It seems that the marker you are trying to edit is lying after the ending")));
    EXPECT_EQ(boxes.icons.at(0), QMessageBox::Warning);
    EXPECT_EQ(boxes.buttons.at(0), QMessageBox::Ok);
    // The begin moves from 07:00 to the recording's start at 08:00, and the end from 13:00 on the
    // second day to 12:00.
    EXPECT_EQ(beginField()->text(), QStringLiteral("2026-01-01 08:00:00.000"));
    EXPECT_EQ(endField()->text(), QStringLiteral("2026-01-02 12:00:00.000"));
}

// Each entry typed before saving: the warning it gives (none: saved) and what is saved.
TEST_P(MarkerEditDialogTest, SaveChecksTheEnteredTimes)
{
    struct Case
    {
        const char* name;
        QString begin, end;
        QString title, text; // empty: saved
        QString savedBegin, savedEnd;
    };
    const QString outside = QStringLiteral("Marker outside recording");
    // The limits are exact to the millisecond: 07:59:59.999 is refused, 08:00:00.000 is saved, and
    // an end of 12:00:00.001 is refused. An unusable begin falls back to the opened marker's
    // 09:00:00.000, which is why an end of 08:30 then lies before it. An unusable end resets both
    // fields, so even the valid begin of 08:10 gives way to 09:00.
    const std::vector<Case> cases = {
        {"a millisecond early", "2026-01-01 07:59:59.999", "2026-01-01 09:00:00.000", outside,
         "The time you entered is before the begin of the recording.", {}, {}},
        {"at the recording's begin", "2026-01-01 08:00:00.000", "2026-01-01 09:00:00.000", {}, {},
         "2026-01-01 08:00:00.000", "2026-01-01 09:00:00.000"},
        {"end before begin", "2026-01-01 10:00:00.000", "2026-01-01 09:00:00.000", "Marker begin after marker end",
         "The time you have entered is over the end time. \n \n Please enter a valid begin time.", {}, {}},
        {"end after the recording", "2026-01-01 10:00:00.000", "2026-01-02 12:00:00.001", outside,
         "The edited time lies after the end of the recording.", {}, {}},
        {"implausible begin, end before the kept begin", "1499-01-01 10:00:00.000", "2026-01-01 08:30:00.000",
         "Marker end before marker begin",
         "The time you entered is before the corresponding begin time. \n \n Please enter a valid end time.", {}, {}},
        {"unreadable begin is reset", "2026-13-45 10:00:00.000", "2026-01-01 09:30:00.000", {}, {},
         "2026-01-01 09:00:00.000", "2026-01-01 09:30:00.000"},
        {"unreadable end resets both", "2026-01-01 08:10:00.000", "2026-01-01 25:00:00.000", {}, {},
         "2026-01-01 09:00:00.000", "2026-01-01 09:01:00.000"},
        {"year 1500 end resets both", "2026-01-01 08:10:00.000", "1500-06-01 09:00:00.000", {}, {},
         "2026-01-01 09:00:00.000", "2026-01-01 09:01:00.000"},
    };
    BoxAnswerer boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One answerer serves all the cases, so the boxes of the case before have to be dropped
        // first.
        boxes.clear();
        const int before = edited->count();
        // Opening again restores 09:00 and 09:01, even when the last case was refused and left the
        // dialog open with its typed values.
        open(QStringLiteral("Alpha user"));
        beginField()->setText(c.begin);
        endField()->setText(c.end);
        save();
        if (c.title.isEmpty()) {
            EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.titles.join(QLatin1Char('|')).toStdString();
            ASSERT_EQ(edited->count(), before + 1);
            EXPECT_EQ(lastEdit().at(2), c.savedBegin);
            EXPECT_EQ(lastEdit().at(3), c.savedEnd);
            EXPECT_FALSE(dialog->isVisible());
        } else {
            EXPECT_EQ(boxes.titles, QStringList{c.title});
            EXPECT_EQ(boxes.texts, QStringList{c.text});
            EXPECT_EQ(edited->count(), before);
            EXPECT_TRUE(dialog->isVisible());
            // A refused end stays in the field as typed, so the user can correct it instead of
            // entering it again.
            EXPECT_EQ(endField()->text(), c.end);
        }
    }
}

TEST_P(MarkerEditDialogTest, WithoutARangeEveryBeginIsTooEarly)
{
    // A separate dialog, because the fixture's one already has a valid range. The helpers of the
    // fixture would reach the wrong dialog, so this test looks up the button itself.
    MarkerEditDialog fresh;
    ASSERT_EQ(fresh.init(QString::fromLatin1(kConnection)), 0);
    LogCapture log;
    // One unusable limit makes the dialog refuse the pair: the valid end is not taken over either,
    // which is why the marker ending in 2099 below is not reported as too late.
    fresh.setValidBeginAndEndTime(pt::ptime(pt::not_a_date_time), pt::time_from_string("2026-01-02 12:00:00"));
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerEditDialog::setValidBeginAndEndTime - overgiven parameters begin "
                                            "and end time are not date times."),
                             QtCriticalMsg));
    fresh.setMarkerTypes(types);
    BoxAnswerer boxes;
    fresh.setInitEditInformation(1, QStringLiteral("Alpha user"), QString(), QStringLiteral("2026-01-01 09:00:00.000"),
                                 QStringLiteral("2099-01-01 09:00:00.000"), QString());
    // Too early on opening; never too late.
    EXPECT_EQ(boxes.texts.size(), 1);
    // value(0) gives an empty text if no box appeared, so the check fails cleanly where at(0)
    // would abort.
    EXPECT_TRUE(boxes.texts.value(0).contains(QStringLiteral("before the beginning")));
    QSignalSpy saved(&fresh, SIGNAL(sig_editMarker(int, QString, QString, QString, QString, QString)));
    fresh.show();
    boxes.clear();
    fresh.findChild<QPushButton*>(QStringLiteral("editMarkerBtn"))->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("The time you entered is before the begin of the recording.")});
    // Without a range nothing can be saved: the begin counts as too early again, however plausible
    // it looks.
    EXPECT_EQ(saved.count(), 0);
}

TEST_P(MarkerEditDialogTest, AMarkerInTheSpringForwardGapIsShownAndSavedAsItStands)
{
    const QByteArray previous = qgetenv("TZ");
    // In Berlin the clocks go from 02:00 straight to 03:00 on 2026-03-29, so 02:30 does not exist
    // as local time. Code that reads the texts as local time would shift or reject them.
    qputenv("TZ", "Europe/Berlin");
    // The C library takes over a changed TZ for certain only after tzset(); the same call follows
    // once the old value is back.
    tzset();
    // The fixture's range lies in January, so the recording is moved to this night; otherwise the
    // marker would be clamped when it opens.
    dialog->setValidBeginAndEndTime(pt::time_from_string("2026-03-28 20:00:00"),
                                    pt::time_from_string("2026-03-29 08:00:00"));
    BoxAnswerer boxes;
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-03-29 02:30:00.000"),
         QStringLiteral("2026-03-29 02:31:00.000"));
    EXPECT_EQ(beginField()->text(), QStringLiteral("2026-03-29 02:30:00.000"));
    save();
    EXPECT_TRUE(boxes.titles.isEmpty());
    ASSERT_EQ(edited->count(), 1);
    EXPECT_EQ(lastEdit().at(2), QStringLiteral("2026-03-29 02:30:00.000"));
    EXPECT_EQ(lastEdit().at(3), QStringLiteral("2026-03-29 02:31:00.000"));
    // qgetenv() gives an empty array for a variable that is not set, so an empty result means
    // removing TZ again instead of setting it to nothing.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

TEST_P(MarkerEditDialogTest, CommentsUpToFiftyCharactersAreOffered)
{
    // The two lengths on either side of the limit: 50 characters are still offered, 51 are not.
    const QString fifty(50, QLatin1Char('x'));
    const QString fiftyOne(51, QLatin1Char('y'));
    dialog->setCompleterList({QStringLiteral("spike"), fiftyOne, QStringLiteral("Artefact"), fifty});
    // The sort goes by character code, capitals first, so "Artefact" precedes "spike" and the x
    // entry comes last. The completer is told that the list has this order.
    EXPECT_EQ(dialog->getCommentList(), (QStringList{"Artefact", "spike", fifty}));
    QCompleter* completer = dialog->getCommentCompleter();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(commentField()->completer(), completer);
    EXPECT_EQ(completer->caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_EQ(completer->modelSorting(), QCompleter::CaseSensitivelySortedModel);
    EXPECT_FALSE(completer->wrapAround());

    // A new comment joins the list; one of 51 characters is saved but not offered.
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-01-01 09:00:00.000"),
         QStringLiteral("2026-01-01 09:01:00.000"), QString(), QStringLiteral("burst"));
    save();
    EXPECT_EQ(dialog->getCommentList(), (QStringList{"Artefact", "burst", "spike", fifty}));
    // The completer is fetched again instead of using the pointer from before the save, and its
    // model is compared with the list, so that suggestions and list cannot drift apart.
    const auto* words = qobject_cast<QStringListModel*>(dialog->getCommentCompleter()->model());
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->stringList(), dialog->getCommentList());
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-01-01 09:00:00.000"),
         QStringLiteral("2026-01-01 09:01:00.000"), QString(), fiftyOne);
    save();
    // The length limit concerns the suggestions alone; the marker receives the whole comment.
    EXPECT_EQ(lastEdit().at(1), fiftyOne);
    EXPECT_FALSE(dialog->getCommentList().contains(fiftyOne));
}

// Three ways out: the Cancel button, whose object name is "aboutInsertMarkerBtn", the Escape key,
// and closing the window. The counts at the end cover all of them together, so neither an edit nor
// a jump may come from any one.
TEST_P(MarkerEditDialogTest, CancelAndEscapeHideWithoutSaving)
{
    open(QStringLiteral("Alpha user"));
    child<QPushButton>("aboutInsertMarkerBtn")->click();
    EXPECT_FALSE(dialog->isVisible());
    open(QStringLiteral("Alpha user"));
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    open(QStringLiteral("Alpha user"));
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(edited->count(), 0);
    EXPECT_EQ(jumped->count(), 0);
}

TEST_P(MarkerEditDialogTest, AMarkupCommentStaysText)
{
    open(QStringLiteral("Alpha user"), QStringLiteral("2026-01-01 09:00:00.000"),
         QStringLiteral("2026-01-01 09:01:00.000"), QString(), QStringLiteral("<b>bold</b>"));
    saveScreenshot(dialog.get(), QStringLiteral("markereditdialog"));
    save();
    // If the field took the comment for rich text, its plain text would come back as "bold"
    // without the tags, and the user's entry would be changed by merely saving it.
    EXPECT_EQ(lastEdit().at(1), QStringLiteral("<b>bold</b>"));
}

// The TEST_P cases run only through this instantiation. Another backend would be one more value in
// the list, and the lambda puts the backend's name into the test names instead of an index.
INSTANTIATE_TEST_SUITE_P(Firebird, MarkerEditDialogTest, ::testing::Values(Backend::Firebird),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

} // namespace
