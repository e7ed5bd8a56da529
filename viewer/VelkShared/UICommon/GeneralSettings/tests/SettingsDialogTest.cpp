/*
 * Drives the settings dialog through its widgets, much as a user would, and checks what it leaves
 * behind in the viewer file, the common configuration, the database, its signals, its message
 * boxes and the log. A test first gets a temporary data folder, then the viewer defaults, then a
 * database, and opens a dialog only after that, because opening already reads all three. Spies,
 * box answerers and log captures have to exist before the click on Save, since the click runs the
 * whole save, modal boxes included, before it returns. Files are compared partly as raw bytes and
 * lines, to notice rewrites and number formats that parsed values would hide. The parameterised
 * fixture repeats the database-dependent saves on Firebird and MariaDB.
 */
#include "SettingsDialogTestSupport.h"

#include <generalsettings/DatabaseSettings.h>

#include <commonconfig/StoredPassword.h>
#include <dbwatcher/DBMarkerTypesWatcher.h>
#include <dbwatcher/ThreadObject.h>
#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/WaitFor.h>
#include <transactionlogger/TransactionLogger.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vx::test;

namespace {

// Raw bytes instead of parsed values: comparing them before and after a step also reveals a
// rewrite that leaves the values equal but changes their order or format.
QByteArray configBytes()
{
    return readFile(commonConfigFilePath());
}

// The line of the viewer file that holds `key` (inside its group), e.g. "sessionCheckBox=true".
QString fileLine(const QString& group, const QString& key)
{
    // The text is searched as stored, which lets a test tell 2 from 2.0 and see quotes. In an INI
    // file QSettings uses only the first part of a key as the section, so
    // UserSettings/General/sessionCheckBox is found with group "UserSettings" and key
    // "General\sessionCheckBox".
    const QStringList lines = QString::fromUtf8(viewerFileBytes()).split('\n');
    bool inGroup = false;
    for (const QString& line : lines) {
        // Each section header switches the search on or off, so an equal key in another section is
        // not returned. The "=" in the comparison below keeps a key from matching a longer one
        // that begins with it.
        if (line.startsWith('['))
            inGroup = line == "[" + group + "]";
        else if (inGroup && line.startsWith(key + "="))
            return line;
    }
    // A null string, which fails the comparison with the expected line and so reports a missing
    // key as well.
    return {};
}

// Commits a text into a cell through the cell's delegate, as the user's Return would.
void commitCell(QTableWidget* table, int row, int column, const QString& text)
{
    // The line edit is never shown. Handing it straight to setModelData() runs the delegate's
    // commit without an open cell editor or keyboard focus.
    QLineEdit edit;
    edit.setText(text);
    table->itemDelegateForColumn(column)->setModelData(&edit, table->model(), table->model()->index(row, column));
}

// Common ground of the tests that run on the database made with create(false, ...). The tests
// differ in what they change in the two settings files before the dialog is opened.
class SettingsDialogTest : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp() makes googletest skip the test body, so no test runs a dialog
    // against a database that could not be made.
    void SetUp() override
    {
        writeViewerDefaults();
        QString error;
        ASSERT_TRUE(db.create(false, error)) << error.toStdString();
    }
    // Applies a change to the common configuration and syncs it, so that the change is in the file
    // on return, for a dialog as well as for configBytes().
    void setConfig(const std::function<void(QSettings&)>& change)
    {
        auto s = openCommonSettings();
        change(*s);
        s->sync();
    }
    // The local QSettings object writes its pending change when it is destroyed, so the viewer
    // file is up to date once this returns.
    void setViewer(const QString& key, const QVariant& value)
    {
        QSettings s(viewerFilePath(), QSettings::IniFormat);
        s.setValue(key, value);
    }
    // Declared before the database and therefore constructed first and destroyed last: the folder
    // exists for the whole life of the database object.
    TempDataFolder folder;
    SettingsDatabase db;
};

} // namespace

namespace {

// The main window's two receivers of the dialog's signals.
class WindowStandIn : public QWidget
{
    Q_OBJECT

public:
    int terminations = 0;
    int databaseChanges = 0;

public slots:
    // The test connects these by name through SLOT(), so a renamed or changed signature is found
    // only at run time, when connect() returns false. The Q_OBJECT macro in a source file also
    // needs the .moc include at the end.
    void slot_terminateApplicationDueCriticalError() { ++terminations; }
    void slot_databaseSettingsChanged() { ++databaseChanges; }
};

} // namespace

TEST_F(SettingsDialogTest, MainWindowSequenceRunsTheDialogModally)
{
    WindowStandIn window;
    {
        // The inner block destroys the dialog before the counters are read, so the sequence covers
        // its destruction while the parent window is still alive.
        SettingsDialog dialog(&window, kViewerName, QString::fromLatin1(kCommonConfigName));
        ASSERT_TRUE(dialog.init("VireonixDefaultMontages.xml"));
        ASSERT_TRUE(dialog.initFromUserSettings());
        dialog.hide();
        dialog.setWindowIcon(QIcon(":/generalsettings/logo.png"));
        // String-based connections report a mismatch only through their return value, hence the
        // ASSERT around each of them.
        ASSERT_TRUE(QObject::connect(&dialog, SIGNAL(sig_terminateApplicationDueCriticalError()), &window,
                                     SLOT(slot_terminateApplicationDueCriticalError())));
        ASSERT_TRUE(QObject::connect(&dialog, SIGNAL(sig_databaseSettingsChanged()), &window,
                                     SLOT(slot_databaseSettingsChanged())));
        // Both timers are queued before exec(), which blocks, and fire inside its event loop:
        // first the slider moves, then 10 ms later Save is clicked. exec() returns because that
        // save closes the dialog; a save that left it open would keep the test waiting here.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.eegAreaPMSlider->setValue(55); });
        QTimer::singleShot(10, &dialog, [&dialog] { QTest::mouseClick(dialog.saveUserSettingsBtn, Qt::LeftButton); });
        MessageBoxAnswerer answerer;
        dialog.exec();
        EXPECT_TRUE(answerer.empty()) << answerer.describeAll();
        EXPECT_FALSE(dialog.isVisible());
        // A critical failure of the editor reaches the window through the dialog.
        emit dialog.markerTypeEditor->sig_terminateApplicationDueCriticalError();
    }
    // Exactly one, from the editor's signal emitted by hand. A failing save in the modal loop
    // would have added another.
    EXPECT_EQ(window.terminations, 1);
    EXPECT_EQ(window.databaseChanges, 0);
    EXPECT_EQ(viewerValue("UserSettings/PageMovementSettings/eegAreaPercentMovementValue").toString(), "55");
}

TEST_F(SettingsDialogTest, ControlsShowTheStoredTextsAndMissingKeysReadAsZero)
{
    // Stored texts are chosen so that display and slider position differ: 0.55 lies between two
    // slider steps of a tenth.
    setViewer("UserSettings/PageMovementSettings/autoScrollSecondsValue", "0.55");
    setViewer("UserSettings/PageMovementSettings/trendingAreaPercentMovementValue", "37");
    setViewer("UserSettings/EEGPlayerSettings/EEGPlayerBtnInSeconds", 1.5);
    setViewer("UserSettings/General/xAxisResolutionIndex", "7");
    setViewer("UserSettings/General/sessionCheckBox", "true");
    {
        // The defaults contain these two keys, so they have to be removed explicitly to get the
        // case of a missing key.
        QSettings s(viewerFilePath(), QSettings::IniFormat);
        s.remove("UserSettings/PageMovementSettings/globalAreaPercentMovementValue");
        s.remove("UserSettings/General/yAxisResolutionIndex");
    }
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    // The slider counts tenths and 0.55 is cut to 5, not rounded up to 6. The label keeps the
    // stored text until the slider moves; position 6 then gives "0.6".
    EXPECT_EQ(d->autoScrollSlider->value(), 5);
    EXPECT_EQ(d->scrollingSecondLbl->text(), "0.55");
    d->autoScrollSlider->setValue(6);
    EXPECT_EQ(d->scrollingSecondLbl->text(), "0.6");
    EXPECT_EQ(d->trendingAreaPMSlider->value(), 37);
    EXPECT_EQ(d->trendingAreaPercentLbl->text(), "37");
    // A missing percentage reads as zero, which the slider limits to its minimum of 1. The label
    // shows the stored text, and there is none.
    EXPECT_EQ(d->globalAreaPMSlider->value(), 1);
    EXPECT_EQ(d->globalAreaPercentLbl->text(), "");
    EXPECT_EQ(d->adjustplayerbtnSlider->value(), 15);
    EXPECT_DOUBLE_EQ(d->adjustplayerbtnSpinbox->value(), 1.5);
    EXPECT_EQ(d->xAxisResolutionCmb->currentText(), "2.000");
    EXPECT_EQ(d->yAxisResolutionCmb->currentIndex(), 0);
    EXPECT_TRUE(d->sessionCheckBox->isChecked());
    // Slider and spin box drive each other, with a factor of ten between them: 2.3 in the box puts
    // the slider at 23, and 7 on the slider puts 0.7 in the box.
    d->adjustplayerbtnSpinbox->setValue(2.3);
    EXPECT_EQ(d->adjustplayerbtnSlider->value(), 23);
    d->adjustplayerbtnSlider->setValue(7);
    EXPECT_DOUBLE_EQ(d->adjustplayerbtnSpinbox->value(), 0.7);

    // No player key: the slider's minimum and the spin box with it.
    {
        QSettings s(viewerFilePath(), QSettings::IniFormat);
        s.remove("UserSettings/EEGPlayerSettings/EEGPlayerBtnInSeconds");
        s.setValue("UserSettings/PageMovementSettings/autoScrollSecondsValue", "2.3");
    }
    OpenedDialog again;
    ASSERT_TRUE(again.initialised);
    // Zero lies below the range of this slider, which starts at 3, so the spin box follows with
    // 0.3.
    EXPECT_EQ(again->adjustplayerbtnSlider->value(), 3);
    EXPECT_DOUBLE_EQ(again->adjustplayerbtnSpinbox->value(), 0.3);
    EXPECT_EQ(again->autoScrollSlider->value(), 23); // a stored tenth stays that tenth

    // A player delay kept as a single-precision number (0.7 is 0.69999999 there) still reads as
    // its tenth.
    setViewer("UserSettings/EEGPlayerSettings/EEGPlayerBtnInSeconds", QVariant(0.7f));
    OpenedDialog third;
    ASSERT_TRUE(third.initialised);
    // Cutting 0.69999999 times ten would give 6. The expected 7 requires rounding to the nearest
    // tenth for a single-precision value.
    EXPECT_EQ(third->adjustplayerbtnSlider->value(), 7);
}

TEST_F(SettingsDialogTest, ArrowButtonsMoveOneStepWithinTheBounds)
{
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    d.show();
    // One row per slider with its two arrow buttons, which are looked up by object name. The
    // maximum also tells the unit: 100 for percentages, 30 for the auto scroll delay in tenths of
    // a second.
    struct Case
    {
        const char* down;
        const char* up;
        QSlider* slider;
        QLabel* label;
        int maximum;
    };
    for (const Case& c : {Case{"globalAreaDownBtn", "globalAreaUpBtn", d->globalAreaPMSlider, d->globalAreaPercentLbl, 100},
                          Case{"trendingAreaDownBtn", "trendingAreaUpBtn", d->trendingAreaPMSlider,
                               d->trendingAreaPercentLbl, 100},
                          Case{"eegAreaDownBtn", "eegAreaUpBtn", d->eegAreaPMSlider, d->eegAreaPercentLbl, 100},
                          Case{"autoScrollDownBtn", "autoScrollUpBtn", d->autoScrollSlider, d->scrollingSecondLbl, 30}}) {
        SCOPED_TRACE(c.down);
        auto* down = d->findChild<QPushButton*>(c.down);
        auto* up = d->findChild<QPushButton*>(c.up);
        // The arrows sit on this page, and simulated clicks are meant for visible widgets, so the
        // page is brought to the front first.
        d->tabWidget->setCurrentWidget(d->scrollMovementTab);
        // 1 is the lowest position, so the click on the down arrow has to leave it there, while
        // the following click up gives 2.
        c.slider->setValue(1);
        QTest::mouseClick(down, Qt::LeftButton);
        EXPECT_EQ(c.slider->value(), 1);
        QTest::mouseClick(up, Qt::LeftButton);
        EXPECT_EQ(c.slider->value(), 2);
        // The same at the upper end: one click up changes nothing, one click down gives 99 or 29.
        c.slider->setValue(c.maximum);
        QTest::mouseClick(up, Qt::LeftButton);
        EXPECT_EQ(c.slider->value(), c.maximum);
        QTest::mouseClick(down, Qt::LeftButton);
        EXPECT_EQ(c.slider->value(), c.maximum - 1);
        // The label is checked as well as the slider, in its own unit: position 29 of the delay
        // slider reads "2.9", position 99 of the others reads "99".
        EXPECT_EQ(c.label->text(), c.maximum == 30 ? "2.9" : "99");
    }
}

TEST_F(SettingsDialogTest, DatabasePageAndNoticesFollowTheMachineRole)
{
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server);
        // The flag is stored as text. "TRUE" in capitals has to count as true, just as "false"
        // counts as false.
        setConfig([server](QSettings& s) { s.setValue("VireonixServer/IsThisMachineServer", server ? "TRUE" : "false"); });
        OpenedDialog d;
        ASSERT_TRUE(d.initialised);
        // isVisible() is false for widgets on a page that is not in front or in a dialog that is
        // not shown. Without these two steps the check for the visible database page would fail.
        d->tabWidget->setCurrentWidget(d->databasetab);
        d.show();
        auto* grid = d->findChild<QGridLayout*>("databaseSettingsLayout");
        const QString restart = "Notice:\nChanges in these settings will only be applied when restarting Vireonix.";
        EXPECT_EQ(d->noticeglobalsettingsLbl_2->text(), restart);
        EXPECT_EQ(d->noticeglobalsettingsLbl_3->text(), restart);
        EXPECT_EQ(d->startDistributorCheckBox->text(), "Automatic start of Distributor on startup of Vireonix");
        EXPECT_EQ(d->databaseSettings->singleuserdescLbl->text(),
                  "Select where Vireonix should store your markers and the results of Vireonix analysis. ");
        EXPECT_FALSE(d->windowFlags() & Qt::WindowContextHelpButtonHint);
        if (server) {
            // On a server machine the page hides the database settings and the notice gives the
            // reason instead of the hint to restart. The other notices are the same in both roles.
            EXPECT_FALSE(d->databaseSettings->isVisible());
            EXPECT_EQ(d->noticeglobalsettingsLbl->text(),
                      "Notice:\nDatabase can not be changed as this machine is configured to run a Vireonix Server. Ask "
                      "your administrator for further information.");
            saveScreenshot(*d, "SettingsDialog-database-server");
        } else {
            EXPECT_TRUE(d->databaseSettings->isVisible());
            EXPECT_EQ(d->noticeglobalsettingsLbl->text(), restart);
            // The settings belong above their notice: row 0 and row 1 of the same grid column.
            EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), d->databaseSettings);
            EXPECT_EQ(grid->itemAtPosition(1, 0)->widget(), d->noticeglobalsettingsLbl);
            saveScreenshot(*d, "SettingsDialog-database");
        }
    }
}

TEST_F(SettingsDialogTest, DistributorPanelsFollowTheRecordAndTheRadioButtons)
{
    setConfig([](QSettings& s) {
        setDistributorIsLocal(s, false);
        setDistributorHostname(s, "10.1.2.3");
        setDistributorPort(s, "7171");
    });
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    d.show();
    // isVisibleTo() asks whether the panel would be seen if its page were in front, so the test
    // need not switch to the distributor page.
    EXPECT_TRUE(d->networkDistributor->isVisibleTo(d->velkdistributortab));
    EXPECT_FALSE(d->localDistributor->isVisibleTo(d->velkdistributortab));
    EXPECT_EQ(d->distributorIPLineEdit->text(), "10.1.2.3");
    EXPECT_EQ(d->distributorPortLineEdit->text(), "7171");
    // The form's buttons cannot be checked; a configuration that offers the choice makes them so.
    EXPECT_FALSE(d->networkDistributorRadioBtn->isChecked());
    // setChecked() has no effect on a button that is not checkable, so without this step the
    // choices below would be ignored.
    for (QRadioButton* b : {d->localDistributorRadioBtn, d->networkDistributorRadioBtn})
        b->setCheckable(true);
    d->localDistributorRadioBtn->setChecked(true);
    EXPECT_TRUE(d->localDistributor->isVisibleTo(d->velkdistributortab));
    EXPECT_FALSE(d->networkDistributor->isVisibleTo(d->velkdistributortab));
    // The record in globalSettings follows the radio button at once, without a save.
    EXPECT_TRUE(d->globalSettings.distributorIsLocal);
    d->startDistributorCheckBox->setChecked(true);
    EXPECT_TRUE(d->globalSettings.distributorAutoStartUp);
    d->networkDistributorRadioBtn->setChecked(true);
    // Choosing a distributor on another PC clears the automatic start in the record, although the
    // check box keeps its tick. The record, not the box, tells which start setting is in force.
    EXPECT_FALSE(d->globalSettings.distributorAutoStartUp);
    EXPECT_FALSE(d->globalSettings.distributorIsLocal);
    EXPECT_TRUE(d->startDistributorCheckBox->isChecked());
    EXPECT_TRUE(d->networkDistributor->isVisibleTo(d->velkdistributortab));
}

TEST_F(SettingsDialogTest, LeavingWithoutSavingWritesNothingAndRestores)
{
    enum Way { Cancel, Close, Escape };
    // Every way gets a dialog of its own, so what one way restores or keeps cannot influence the
    // next.
    for (const Way way : {Cancel, Close, Escape}) {
        SCOPED_TRACE(int(way));
        OpenedDialog d;
        ASSERT_TRUE(d.initialised);
        // Read after opening, because opening may itself add marker types to the viewer file. Only
        // what happens from here on counts as writing.
        const QByteArray viewerBefore = viewerFileBytes();
        const QByteArray configBefore = configBytes();
        d.show();
        QSignalSpy paused(d.dialog.get(), &SettingsDialog::sig_setPausedAndSaveState);
        // One edit for each kind of state: a slider, a language button, a table cell and the
        // distributor record, so a restore that forgets one of them is noticed.
        d->eegAreaPMSlider->setValue(42);
        d->languageIsGerman->setChecked(true);
        d.userTable()->item(0, 0)->setText("Edited");
        d->networkDistributorRadioBtn->setCheckable(true);
        d->networkDistributorRadioBtn->setChecked(true); // the record follows at once
        if (way == Cancel)
            QTest::mouseClick(d->abortUserSettingsBtn, Qt::LeftButton);
        else if (way == Close)
            d->close();
        else
            QTest::keyClick(d.dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(viewerFileBytes(), viewerBefore);
        EXPECT_EQ(configBytes(), configBefore);
        // Back at the loaded values: 90 instead of 42, the label with it, and the cell reads
        // "User" again.
        EXPECT_EQ(d->eegAreaPMSlider->value(), 90);
        EXPECT_EQ(d->eegAreaPercentLbl->text(), "90");
        EXPECT_EQ(d.userTable()->item(0, 0)->text(), "User");
        EXPECT_TRUE(d->languageIsEnglish->isChecked());
        // Cancel and close announce the end of the pause once, with false. Esc leaves the dialog
        // without that signal.
        EXPECT_EQ(paused.count(), way == Escape ? 0 : 1);
        // first() must not be called on an empty list, and for Esc the spy has recorded nothing.
        if (way != Escape)
            EXPECT_FALSE(paused.first().at(0).toBool());
        // Cancel and close keep this opening's distributor choice, Esc restores the loaded one.
        EXPECT_EQ(d->globalSettings.distributorIsLocal, way == Escape);
        EXPECT_EQ(d->networkDistributor->isVisibleTo(d->velkdistributortab), way != Escape);
    }
}

TEST_F(SettingsDialogTest, SaveWritesTheUserSettingsWithoutTouchingAnUnchangedConfiguration)
{
    // Slider positions in tenths and the text each has to give in the file: 15 becomes 1.5, 3
    // becomes 0.3, and whole numbers such as 20 or 30 are written without decimals, as 2 and 3.
    struct Case
    {
        int player, autoScroll;
        const char* playerLine;
        const char* autoLine;
    };
    for (const Case& c : {Case{15, 20, "EEGPlayerBtnInSeconds=1.5", "autoScrollSecondsValue=2"},
                          Case{3, 5, "EEGPlayerBtnInSeconds=0.3", "autoScrollSecondsValue=0.5"},
                          Case{30, 23, "EEGPlayerBtnInSeconds=3", "autoScrollSecondsValue=2.3"}}) {
        SCOPED_TRACE(c.playerLine);
        // Taken before the dialog is opened, unlike in the test on leaving without saving, so it
        // also shows that opening does not rewrite the configuration.
        const QByteArray configBefore = configBytes();
        OpenedDialog d;
        ASSERT_TRUE(d.initialised);
        d.show();
        QSignalSpy changed(d.dialog.get(), &SettingsDialog::sig_databaseSettingsChanged);
        QSignalSpy paused(d.dialog.get(), &SettingsDialog::sig_setPausedAndSaveState);
        QSignalSpy terminate(d.dialog.get(), &SettingsDialog::sig_terminateApplicationDueCriticalError);
        d->adjustplayerbtnSlider->setValue(c.player);
        d->autoScrollSlider->setValue(c.autoScroll);
        d->globalAreaPMSlider->setValue(12);
        // Together with the 1 below this covers both ends of the percentage range.
        d->trendingAreaPMSlider->setValue(100);
        d->eegAreaPMSlider->setValue(1);
        d->xAxisResolutionCmb->setCurrentIndex(10);
        d->yAxisResolutionCmb->setCurrentIndex(17);
        // Ticked only in the first case, so that both written forms, true and false, are seen.
        d->sessionCheckBox->setChecked(c.player == 15);
        MessageBoxAnswerer answerer;
        LogCapture log;
        QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
        EXPECT_TRUE(answerer.empty()) << answerer.describeAll();
        EXPECT_EQ(terminate.count(), 0) << log.joined().toStdString();
        // User settings alone concern neither the database nor the restart, hence no signal and no
        // message box.
        EXPECT_EQ(changed.count(), 0);
        ASSERT_EQ(paused.count(), 1);
        EXPECT_FALSE(paused.first().at(0).toBool());
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(configBytes(), configBefore);
        EXPECT_EQ(fileLine("UserSettings", "EEGPlayerSettings\\EEGPlayerBtnInSeconds"),
                  QString("EEGPlayerSettings\\") + c.playerLine);
        EXPECT_EQ(fileLine("UserSettings", "PageMovementSettings\\autoScrollSecondsValue"),
                  QString("PageMovementSettings\\") + c.autoLine);
        EXPECT_EQ(fileLine("UserSettings", "PageMovementSettings\\globalAreaPercentMovementValue"),
                  "PageMovementSettings\\globalAreaPercentMovementValue=12");
        EXPECT_EQ(fileLine("UserSettings", "PageMovementSettings\\trendingAreaPercentMovementValue"),
                  "PageMovementSettings\\trendingAreaPercentMovementValue=100");
        EXPECT_EQ(fileLine("UserSettings", "PageMovementSettings\\eegAreaPercentMovementValue"),
                  "PageMovementSettings\\eegAreaPercentMovementValue=1");
        EXPECT_EQ(fileLine("UserSettings", "General\\xAxisResolutionIndex"), "General\\xAxisResolutionIndex=10");
        EXPECT_EQ(fileLine("UserSettings", "General\\yAxisResolutionIndex"), "General\\yAxisResolutionIndex=17");
        EXPECT_EQ(fileLine("UserSettings", "General\\sessionCheckBox"),
                  QString("General\\sessionCheckBox=") + (c.player == 15 ? "true" : "false"));
        // Completes the round trip: the text written above has to bring the sliders back to the
        // same positions, for instance 23 to "2.3" and back to 23.
        OpenedDialog reopened;
        ASSERT_TRUE(reopened.initialised);
        EXPECT_EQ(reopened->adjustplayerbtnSlider->value(), c.player);
        EXPECT_EQ(reopened->autoScrollSlider->value(), c.autoScroll);
    }
}

TEST_F(SettingsDialogTest, SaveWritesTheMarkerTypeTables)
{
    // Two more user types beside the default "User". The part after "__;__" is the shortcut shown
    // in column 3; Spike has to survive the save and Gone is to be deleted.
    setViewer("MarkerTypes/UserMarkerTypes/Spike/SelectionType", "allChannels__;__S");
    setViewer("MarkerTypes/UserMarkerTypes/Spike/Color", "1,1,1");
    setViewer("MarkerTypes/UserMarkerTypes/Gone/SelectionType", "allChannels__;__G");
    setViewer("MarkerTypes/UserMarkerTypes/Gone/Color", "2,2,2");
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    d->tabWidget->setCurrentIndex(0);
    d.show();
    QTableWidget* user = d.userTable();
    QTableWidget* system = d.systemTable();
    MarkerTypeEditor* editor = d->markerTypeEditor;

    // Rows are found by the text they show, so after this rename the row has to be looked up as
    // "UserA".
    commitCell(user, rowOf(user, "User"), 0, "UserA"); // renamed
    commitCell(user, rowOf(user, "UserA"), 3, "q");
    commitCell(user, rowOf(user, "Spike"), 0, "spike"); // only the letter case: unchanged
    // Column 4 holds the delete button of each row.
    QTest::mouseClick(user->cellWidget(rowOf(user, "Gone"), 4), Qt::LeftButton);
    editor->slot_addNewMarkerTypePressed();
    // Ends the editing of the new row before the table is changed further.
    closeOpenEditor(user);
    editor->slot_addNewMarkerTypePressed(); // NewType1, deleted before it was ever saved
    QTest::mouseClick(user->cellWidget(user->rowCount() - 1, 4), Qt::LeftButton);
    // The table shows one row "Sleep" for stored types with names such as Sleep-nocturnal. The
    // checks below expect the new colour in Sleep-nocturnal while Sleep-daytime keeps its own.
    system->item(rowOf(system, "Sleep"), 2)->setText("9,9,9");
    system->item(rowOf(system, "Seizure-tonic"), 2)->setText("8,8,8");
    // An emptied shortcut is a case of its own: the separator stays in the stored text with
    // nothing behind it, "allChannels__;__".
    editor->dicomFileMarkersTableWidget->item(0, 3)->setText("");
    editor->xmlFileMarkersTableWidget->item(0, 2)->setText("7,7,7");
    editor->eventMarkersTableWidget->item(0, 3)->setText("Z");

    MessageBoxAnswerer answerer;
    LogCapture log;
    QSignalSpy terminate(d.dialog.get(), &SettingsDialog::sig_terminateApplicationDueCriticalError);
    QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
    // ASSERT, because after a failed save each of the following checks would fail as well; the
    // collected log then gives the reason.
    ASSERT_EQ(terminate.count(), 0) << log.joined().toStdString();
    EXPECT_TRUE(answerer.empty()) << answerer.describeAll();

    QSettings file(viewerFilePath(), QSettings::IniFormat);
    file.beginGroup("MarkerTypes/UserMarkerTypes");
    // UserA has replaced User, Gone is no longer there, and Spike keeps its capital since a change
    // of letter case alone does not rename a type.
    EXPECT_EQ(file.childGroups(), QStringList({"NewType0", "Spike", "UserA"}));
    // Renaming and the new shortcut are stored together, and the colour of the old entry moves to
    // the new name.
    EXPECT_EQ(file.value("UserA/SelectionType").toString(), "allChannels__;__q");
    EXPECT_EQ(file.value("UserA/Color").toString(), "0,0,255");
    EXPECT_EQ(file.value("Spike/SelectionType").toString(), "allChannels__;__S");
    EXPECT_EQ(file.value("NewType0/SelectionType").toString(), "allChannels__;__N");
    EXPECT_EQ(file.value("NewType0/Color").toString(), "125,0,17");
    file.endGroup();
    // Checked in the raw file because a semicolon starts a comment in INI files. Without the
    // quotes another reader could lose the shortcut.
    EXPECT_EQ(fileLine("MarkerTypes", "UserMarkerTypes\\NewType0\\SelectionType"),
              "UserMarkerTypes\\NewType0\\SelectionType=\"allChannels__;__N\"");
    EXPECT_EQ(file.value("MarkerTypes/PreDefinedMarker/Sleep-nocturnal/Color").toString(), "9,9,9");
    EXPECT_EQ(file.value("MarkerTypes/PreDefinedMarker/Sleep-daytime/Color").toString(), "255,255,0");
    EXPECT_EQ(file.value("MarkerTypes/PluginMarkerTypes/Seizure-tonic/Color").toString(), "8,8,8");
    EXPECT_EQ(file.value("MarkerTypes/DICOM/Dicom-event/SelectionType").toString(), "allChannels__;__");
    EXPECT_EQ(file.value("MarkerTypes/EDF/EDF Annotation/SelectionType").toString(), "allChannels__;__Z");
    // Only the colour of this row was edited, so its selection type stays without separator and
    // shortcut.
    EXPECT_EQ(file.value("MarkerTypes/XML/External XML/SelectionType").toString(), "allChannels");
    EXPECT_EQ(file.value("MarkerTypes/XML/External XML/Color").toString(), "7,7,7");
    EXPECT_EQ(file.value("MarkerTypes/XLTEK/Spike/SelectionType").toString(), "allChannels__;__S");
    // The table follows the file: the deleted row is gone, the stored names are the new ones.
    EXPECT_EQ(columnTexts(user, 0), QStringList({"spike", "UserA", "NewType0", "NewType1"}));
    // The user role of column 0 carries the name under which the type is stored. It still says
    // "Spike" while the cell shows "spike"; for the renamed row it has moved on to "UserA".
    EXPECT_EQ(user->item(0, 0)->data(Qt::UserRole).toString(), "Spike");
    EXPECT_EQ(user->item(1, 0)->data(Qt::UserRole).toString(), "UserA");
    EXPECT_EQ(user->item(2, 0)->data(Qt::UserRole).toString(), "NewType0");
    EXPECT_EQ(user->item(3, 0)->data(Qt::UserRole).toString(), "NewType");
}

TEST_F(SettingsDialogTest, DeadDatabaseAtSaveEndsTheApplicationAfterTheColours)
{
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    d.show();
    d.systemTable()->item(rowOf(d.systemTable(), "Seizure-tonic"), 2)->setText("8,8,8");
    // The location is broken only after the dialog has opened, so init() succeeds and the save is
    // the first to meet the dead database.
    setConfig([](QSettings& s) { s.setValue("DatabaseConfig/DatabaseLocation", "/nonexistent/folder/"); });
    QSignalSpy terminate(d.dialog.get(), &SettingsDialog::sig_terminateApplicationDueCriticalError);
    LogCapture log;
    MessageBoxAnswerer answerer;
    QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_TRUE(log.contains("SettingsDialog::saveUserSettings() - Can not open database", QtCriticalMsg));
    // Two lines are expected: one from the function that could not open the database and one from
    // the button slot that received its error.
    EXPECT_TRUE(log.contains("SettingsDialog::slot_saveUserSettingsBtnPressed() - Function saveUserSettings() "
                             "returned with error.",
                             QtCriticalMsg));
    // The colour is written before the database is opened and stays in the file despite the error.
    EXPECT_EQ(viewerValue("MarkerTypes/PluginMarkerTypes/Seizure-tonic/Color").toString(), "8,8,8");
    EXPECT_TRUE(answerer.empty());
    // The dialog does not close itself after the critical error. It only sends the signal and
    // leaves the ending to whoever receives it.
    EXPECT_TRUE(d->isVisible());
}

TEST_F(SettingsDialogTest, ChangedGlobalValuesAreWrittenWithTheirNotice)
{
    // Each case changes one kind of global value: either the distributor becomes local or the
    // language becomes German.
    struct Case
    {
        const char* what;
        bool local;
        bool german;
    };
    for (const Case& c : {Case{"distributor port", true, false}, Case{"language", false, true}}) {
        SCOPED_TRACE(c.what);
        // Both cases share one configuration file. Resetting it keeps the port 7070 written by the
        // first case out of the second.
        setConfig([](QSettings& s) {
            setDistributorPort(s, "7000");
            setIsGerman(s, false);
            setIsEnglish(s, true);
        });
        OpenedDialog d;
        ASSERT_TRUE(d.initialised);
        d.show();
        if (c.local) {
            // Choosing the local distributor replaces the stored port 7000 by 7070. This
            // difference is what makes the save write the configuration and show the notice.
            d->localDistributorRadioBtn->setCheckable(true);
            d->localDistributorRadioBtn->setChecked(true);
        }
        d->languageIsGerman->setChecked(c.german);
        QSignalSpy changed(d.dialog.get(), &SettingsDialog::sig_databaseSettingsChanged);
        MessageBoxAnswerer answerer;
        QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
        ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
        EXPECT_EQ(answerer.last().icon, QMessageBox::Information);
        EXPECT_EQ(answerer.last().title, "Restart Vireonix");
        EXPECT_EQ(answerer.last().text, "Notice:\nWhen changing the database or localisation settings, you have to "
                                        "restart Vireonix.\nAll changes will be applied only after restart.");
        // The notice speaks of the database too, but the signal is reserved for a change of the
        // database itself.
        EXPECT_EQ(changed.count(), 0);
        auto s = openCommonSettings();
        // In the language case the port has to be 7000 still: saving one global value must not
        // alter another.
        EXPECT_EQ(getDistributorPort(*s), c.local ? "7070" : "7000");
        EXPECT_EQ(getIsGerman(*s), c.german);
        // German and English are two separate flags, so the save has to switch both.
        EXPECT_EQ(getIsEnglish(*s), !c.german);
        EXPECT_FALSE(d->isVisible());
    }
}

TEST_F(SettingsDialogTest, DistributorOnAnotherPcNeedsAMultiUserDatabase)
{
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    d.show();
    d->networkDistributorRadioBtn->setCheckable(true);
    d->networkDistributorRadioBtn->setChecked(true);
    // Address and port are acceptable, which leaves the kind of database as the only reason for
    // the refusal.
    d->distributorIPLineEdit->setText("10.0.0.5");
    d->distributorPortLineEdit->setText("7070");
    d->sessionCheckBox->setChecked(true);
    const QByteArray configBefore = configBytes();
    MessageBoxAnswerer answerer;
    QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.last().icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.last().title, "Distributor remote");
    EXPECT_EQ(answerer.last().text, "Running Distributor remote requires a multi user database as MySQL or SQL Server "
                                    "over ODBC.\nPlease configure a network database");
    // A refusal leaves the dialog open for correction and the configuration unwritten, unlike the
    // user settings checked last.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(configBytes(), configBefore);
    EXPECT_EQ(viewerValue("UserSettings/General/sessionCheckBox").toString(), "true"); // written before the refusal
}

TEST_F(SettingsDialogTest, DeadDatabaseAtInitLeavesTheSettingsAlone)
{
    // Broken before the dialog exists, in contrast to the test of a dead database at save: here
    // the failure falls into init().
    setConfig([](QSettings& s) { s.setValue("DatabaseConfig/DatabaseLocation", "/nonexistent/folder/"); });
    const QByteArray before = viewerFileBytes();
    LogCapture log;
    SettingsDialog dialog(nullptr, kViewerName, QString::fromLatin1(kCommonConfigName));
    EXPECT_FALSE(dialog.init("VireonixDefaultMontages.xml"));
    EXPECT_TRUE(log.contains("SettingsDialog::initSystemMarkers() - failed.", QtCriticalMsg));
    // The marker types of the database could not be read, so the viewer file must stay byte for
    // byte as it was.
    EXPECT_EQ(viewerFileBytes(), before);
}

TEST_F(SettingsDialogTest, MarkerListsAreCopiedFromTheProgramFolder)
{
    // A working folder with a list file of its own is not consulted.
    QTemporaryDir work;
    ASSERT_TRUE(writeFile(work.filePath("Resources/MarkerList.ini"), "[FromTheWorkingFolder]\nA\\Color=1,2,3\n"));
    // The current folder belongs to the whole process, so it is put back after the block. The
    // checks inside are EXPECTs, which do not return from the test, so the restoring line is
    // reached even when one of them fails.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    {
        OpenedDialog d;
        EXPECT_TRUE(d.initialised);
        // Opening the dialog creates the machine's list file as an exact copy of the one in the
        // program folder.
        EXPECT_EQ(readFile(machineSettingsFilePath("MarkerList")),
                  readFile(vx::programFilePath("Resources/MarkerList.ini")));
        // Both lists of the program folder are offered; the decoy in the working folder has only
        // one, which would give another count.
        EXPECT_EQ(d->markerListsCmb->count(), 2);
    }
    QDir::setCurrent(previous);

    // A damaged file gives what can be read, with a log line; nothing crashes.
    ASSERT_TRUE(writeFile(machineSettingsFilePath("MarkerList"), QByteArray("[Good]\nA\\Color=1,2,3\n[Broken\n\xff\xfe\0=", 26)));
    {
        LogCapture log;
        OpenedDialog d;
        EXPECT_TRUE(d.initialised);
        EXPECT_TRUE(log.contains("the marker lists file cannot be read")) << log.joined().toStdString();
        // The group before the damage can still be chosen, and loading it puts its type "A" into
        // the system table.
        EXPECT_GE(d->markerListsCmb->findText("Good"), 0);
        d->markerListsCmb->setCurrentText("Good");
        d->markerTypeEditor->slot_loadDefinedTypesPressed();
        EXPECT_GE(rowOf(d.systemTable(), "A"), 0);
    }

    // No list file and none can be made: the dialog reports the failure.
    QFile::remove(machineSettingsFilePath("MarkerList"));
    // A link to a target in a missing folder: the path can be neither read nor created through it,
    // so both the lookup and the copy fail. The old file had to go first, as link() does not
    // replace an existing one.
    ASSERT_TRUE(QFile::link("/nonexistent/folder/MarkerList.ini", machineSettingsFilePath("MarkerList")));
    SettingsDialog dialog(nullptr, kViewerName, QString::fromLatin1(kCommonConfigName));
    // Connected before init(), which sends the signal itself.
    QSignalSpy terminate(&dialog, &SettingsDialog::sig_terminateApplicationDueCriticalError);
    EXPECT_FALSE(dialog.init("VireonixDefaultMontages.xml"));
    EXPECT_EQ(terminate.count(), 1);
}

TEST_F(SettingsDialogTest, ScreenshotsOfTheVisibleTabs)
{
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    // A fixed size keeps the pictures of different runs comparable.
    d->resize(620, 760);
    d.show();
    const char* const names[] = {"markertypes", "database", "language", "pagescrolling", "general"};
    // The names above are in tab order. This ASSERT keeps the loop inside the array and asks for a
    // new name when a tab is added.
    ASSERT_EQ(d->tabWidget->count(), 5);
    for (int i = 0; i < 5; ++i) {
        d->tabWidget->setCurrentIndex(i);
        // Lets the newly selected page finish its layout and painting before the picture is taken.
        QApplication::processEvents();
        const QImage picture = d->grab().toImage();
        EXPECT_FALSE(picture.isNull());
        saveScreenshot(*d, QString("SettingsDialog-tab-") + names[i]);
    }
}

// --- the saves on both back ends ----------------------------------------------------------------

class SettingsDialogBackendTest : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter selects the back end: false for Firebird, true for MariaDB. A filled skip text
    // means that the back end is not available here, and the test is skipped; a failure without
    // that text is a real one. Either outcome set in SetUp() keeps the body from running.
    void SetUp() override
    {
        writeViewerDefaults();
        QString error, skip;
        if (!db.create(GetParam(), error, &skip)) {
            if (!skip.isEmpty())
                GTEST_SKIP() << skip.toStdString();
            FAIL() << error.toStdString();
        }
    }
    TempDataFolder folder;
    SettingsDatabase db;
};

TEST_P(SettingsDialogBackendTest, TakenOverTypesAreStoredAndInsertedOnce)
{
    // "Wake" is in the database beforehand with a colour of its own, so the save meets one
    // existing type and several new ones from the list.
    ASSERT_TRUE(db.insertType("Wake", 0, "1,1,1"));
    {
        OpenedDialog d;
        ASSERT_TRUE(d.initialised);
        d.show();
        d->markerListsCmb->setCurrentText("SleepStaging");
        d->markerTypeEditor->slot_loadDefinedTypesPressed();
        QTableWidget* system = d.systemTable();
        // Edited after loading and before saving, so the insert has to take the colour from the
        // table and not from the list.
        system->item(rowOf(system, "Stage-N1"), 2)->setText("3,3,3");
        MessageBoxAnswerer answerer;
        LogCapture log;
        QSignalSpy terminate(d.dialog.get(), &SettingsDialog::sig_terminateApplicationDueCriticalError);
        QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
        ASSERT_EQ(terminate.count(), 0) << log.joined().toStdString();
        // After the save the row carries its stored name, which marks it as a type that has been
        // written.
        EXPECT_EQ(system->item(rowOf(system, "Wake"), 0)->data(Qt::UserRole).toString(), "Wake");
        // Saving again inserts nothing more.
        d->saveUserSettings();
    }
    EXPECT_EQ(db.countType("Wake"), 1);
    // The existing row is left as it was, with 0 and 1,1,1, while the viewer file gets the colour
    // of the list, 255,200,0. New types such as Stage-N1 are inserted with 1 and the edited
    // colour.
    EXPECT_EQ(db.columnsOf("Wake"), QStringList({"0", "1,1,1", "allChannels"}));
    for (const char* name : {"Stage-N1", "Stage-N2", "Stage-N3", "Stage-REM"})
        EXPECT_EQ(db.countType(name), 1) << name;
    EXPECT_EQ(db.columnsOf("Stage-N1"), QStringList({"1", "3,3,3", "allChannels"}));
    EXPECT_EQ(viewerValue("MarkerTypes/PreDefinedMarker/Wake/Color").toString(), "255,200,0");
    EXPECT_EQ(viewerValue("MarkerTypes/PreDefinedMarker/Stage-N1/SelectionType").toString(), "allChannels");

    // The next opening shows them as stored system types.
    OpenedDialog again;
    ASSERT_TRUE(again.initialised);
    const int row = rowOf(again.systemTable(), "Stage-N1");
    ASSERT_GE(row, 0);
    // No stored name in the user role any more: the type now comes from the viewer file like other
    // system types, not from a list that was just loaded.
    EXPECT_FALSE(again.systemTable()->item(row, 0)->data(Qt::UserRole).isValid());
    EXPECT_EQ(again.systemTable()->item(row, 2)->text(), "3,3,3");
}

TEST_P(SettingsDialogBackendTest, MarkerTypesWatcherSeesWhatTheDialogSaved)
{
    ThreadObject<DBMarkerTypesWatcher> thread(nullptr, QStringLiteral("DBMarkerTypesWatcher"));
    DBMarkerTypesWatcher* watcher = thread.getObject();
    ASSERT_NE(watcher, nullptr);
    // Atomic because the direct connection below runs the lambda in the thread that emits the
    // signal, while the test reads the count from its own.
    std::atomic<int> catalogues{0};
    QObject::connect(watcher, &DBMarkerTypesWatcher::sig_markerTypesChanged, watcher, [&catalogues] { ++catalogues; },
                     Qt::DirectConnection);
    emit watcher->sig_connectToDatabase(db.args());
    // The first catalogue has to arrive before the save. Otherwise it could be mistaken for the
    // reaction to the save.
    ASSERT_TRUE(waitFor([&] { return catalogues.load() >= 1; }));
    const int before = catalogues.load();
    {
        OpenedDialog d;
        ASSERT_TRUE(d.initialised);
        d->tabWidget->setCurrentIndex(0);
        d.show();
        QTableWidget* system = d.systemTable();
        // Three kinds of change in one save: a new colour for a system type, types taken from a
        // list and a new user type.
        system->item(rowOf(system, "Seizure-Vireonix"), 2)->setText("1,2,3");
        d->markerListsCmb->setCurrentText("Artefacts");
        d->markerTypeEditor->slot_loadDefinedTypesPressed();
        d->markerTypeEditor->slot_addNewMarkerTypePressed();
        closeOpenEditor(d.userTable());
        QSignalSpy terminate(d.dialog.get(), &SettingsDialog::sig_terminateApplicationDueCriticalError);
        MessageBoxAnswerer answerer;
        QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
        ASSERT_EQ(terminate.count(), 0);
    }
    // Waiting for the next signal alone would not do, since a catalogue may be built while the
    // save is still partly written. The condition therefore asks for a newer catalogue that
    // contains both a new user type and a type from the list.
    ASSERT_TRUE(waitFor([&] {
        if (catalogues.load() <= before)
            return false;
        const MarkerTypeMap types = watcher->getMarkerTypes();
        return types.count("NewType0") == 1 && types.count("Chewing") == 1;
    }));
    const MarkerTypeMap types = watcher->getMarkerTypes();
    EXPECT_EQ(types.at("Seizure-Vireonix").color, QColor(1, 2, 3));
    EXPECT_EQ(types.at("NewType0").color, QColor(125, 0, 17));
    EXPECT_EQ(types.at("NewType0").selectionType, "allChannels__;__N");
    // An id above 0 comes from the database, so this proves the insert and not just the entry in
    // the viewer file.
    EXPECT_GT(types.at("Chewing").markerTypeId, 0); // in the table as well
    EXPECT_EQ(types.at("Chewing").color, QColor(0, 150, 120));
    emit watcher->sig_disconnectFromDatabase();
}

TEST_P(SettingsDialogBackendTest, SystemMarkerTypesComeFromTheDatabaseOnceWithTheExclusions)
{
    {
        // Names already present in other groups of the viewer file, which the import from the
        // database has to leave out. One has an underscore and one an apostrophe, both of which
        // have a meaning in SQL.
        QSettings s(viewerFilePath(), QSettings::IniFormat);
        s.setValue("MarkerTypes/UserMarkerTypes/Ab_c/Color", "1,1,1");
        s.setValue("MarkerTypes/UserMarkerTypes/O'Neil/Color", "1,1,1");
        s.setValue("MarkerTypes/EDF/EdfOnly/Color", "1,1,1");
        s.remove("MarkerTypes/PluginMarkerTypes/Seizure-tonic");
    }
    // Each excluded name has a near neighbour. Ab_c acts like an SQL LIKE pattern, in which the
    // underscore stands for any one character, so it excludes Abxc as well as itself but not Abxd.
    // O'Neil excludes only the exact name, so O'Neilx is imported.
    for (const char* name : {"Abxc", "Ab_c", "Abxd", "O'Neil", "O'Neilx", "EdfOnly", "Spike", "Note"})
        ASSERT_TRUE(db.insertType(name, 1, "4,5,6")) << name;
    // Inserted with 0 instead of 1, and absent from the expected list: only types with 1 are taken
    // over.
    ASSERT_TRUE(db.insertType("NotDefault", 0));
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    QSettings file(viewerFilePath(), QSettings::IniFormat);
    file.beginGroup("MarkerTypes/PreDefinedMarker");
    const QStringList added = file.childGroups();
    EXPECT_EQ(added, QStringList({"Abxd", "Note", "O'Neilx", "Pattern-Rhythmic-Alpha", "Pattern-Rhythmic-Delta-SW",
                                  "Pattern-Rhythmic-Theta", "Sleep-backup", "Sleep-daytime", "Sleep-nocturnal", "Spike",
                                  "Undefined", "User patient-reported event", "User seizure marker"}));
    // The colour comes from the database row; the selection type is the plain "allChannels"
    // without a shortcut.
    EXPECT_EQ(file.value("Abxd/Color").toString(), "4,5,6");
    EXPECT_EQ(file.value("Abxd/SelectionType").toString(), "allChannels");
    EXPECT_EQ(file.value("Pattern-Rhythmic-Alpha/Color").toString(), "172,212,119");
    file.endGroup();
    // The second opening finds all types in the file already. Equal bytes show that the import can
    // be repeated without duplicates or rewrites.
    const QByteArray once = viewerFileBytes();
    OpenedDialog second;
    ASSERT_TRUE(second.initialised);
    EXPECT_EQ(viewerFileBytes(), once);
}

INSTANTIATE_TEST_SUITE_P(Backends, SettingsDialogBackendTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Puts the name of the back end into the test name in place of a bare
                             // index, which helps in filters and reports.
                             return std::string(info.param ? "MariaDB" : "Firebird");
                         });

// --- choices that need a multi-user database ------------------------------------------------------

TEST(SettingsDialogMultiUser, DistributorOnAnotherPcIsCheckedStoredAndStarted)
{
    // No fixture here: the distributor on another PC is accepted only with a multi-user database,
    // so the test has no Firebird variant.
    TempDataFolder folder;
    writeViewerDefaults();
    SettingsDatabase db;
    QString error, skip;
    if (!db.create(true, error, &skip)) {
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        FAIL() << error.toStdString();
    }
    const QString record = folder.filePath("distributor-starts.txt");
    // The started program inherits the environment and finds in it the file in which it records
    // its start.
    qputenv("VX_STANDIN_RECORD", record.toLocal8Bit());
    SettingsDialog::setDistributorProgramName("DistributorStandIn");
    // The name must not contain a path. The refused call leaves the earlier name in force, as the
    // next line checks.
    SettingsDialog::setDistributorProgramName("../bin/DistributorStandIn"); // refused: not a plain name
    EXPECT_EQ(SettingsDialog::distributorProgramName(), "DistributorStandIn");

    struct Case
    {
        const char* address;
        const char* port;
        const char* title; // empty: accepted
    };
    const Case cases[] = {
        {"...", "7070", "Specify valid IP"},
        {"300.1.1.1", "7070", "Specify valid IP"},
        {"10. 0. 0. 5", "", "Specify valid port"},
        {"10. 0. 0. 5", " 7 1", ""},
    };
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    d.show();
    d->networkDistributorRadioBtn->setCheckable(true);
    d->networkDistributorRadioBtn->setChecked(true);
    // A descriptor that an exec would pass on: the distributor must not get it.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, so only one from 3 on proves anything about
    // what is passed on.
    ASSERT_GE(inheritable, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        d->distributorIPLineEdit->setText(c.address);
        d->distributorPortLineEdit->setText(c.port);
        const QByteArray configBefore = readFile(commonConfigFilePath());
        MessageBoxAnswerer answerer;
        QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
        if (QString(c.title).isEmpty()) {
            ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
            EXPECT_EQ(answerer.last().title, "Restart Vireonix"); // the distributor values changed
            EXPECT_FALSE(d->isVisible());
        } else {
            ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
            EXPECT_EQ(answerer.last().icon, QMessageBox::Warning);
            EXPECT_EQ(answerer.last().title, c.title);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(readFile(commonConfigFilePath()), configBefore);
            // A refused save must not start the distributor either.
            EXPECT_FALSE(QFile::exists(record));
        }
    }
    auto s = openCommonSettings();
    EXPECT_EQ(getDistributorHostname(*s), "10.0.0.5");
    EXPECT_EQ(getDistributorPort(*s), "71");
    EXPECT_FALSE(getDistributorIsLocal(*s));
    // The automatic start is off for a distributor on another PC, and yet the save itself starts
    // the program, as the record shows next.
    EXPECT_FALSE(getDistributorAutoStartUp(*s));
    ::close(inheritable);
    // The program runs beside the test, so the file may exist before it is complete. The closing
    // line break marks a finished record.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record) && readFile(record).endsWith('\n'); }));
    // Expected are the program folder as working directory, no arguments and an empty list of
    // descriptors, in which the one opened above would appear.
    EXPECT_EQ(QString::fromUtf8(readFile(record)),
              QString("cwd:%1\nargs:0\nfds:\n").arg(QDir(vx::programFolder()).canonicalPath()));

    // Every such save starts it again; a start that fails is only logged.
    d->show();
    {
        MessageBoxAnswerer answerer;
        QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
    }
    // One start writes three lines, so six mean a second start that was appended to the first.
    ASSERT_TRUE(waitFor([&] { return readFile(record).count('\n') == 6; }));
    SettingsDialog::setDistributorProgramName("NoSuchDistributor");
    d->show();
    LogCapture log;
    MessageBoxAnswerer answerer;
    QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
    EXPECT_TRUE(log.contains("SettingsDialog::slot_saveUserSettingsBtnPressed() - automated start up of distributor "
                             "failed. Distributor tried to startup: " + vx::programFilePath("NoSuchDistributor"),
                             QtWarningMsg));
    // The failed start does not hold up the save: the dialog closes as usual and no more than a
    // warning is logged.
    EXPECT_FALSE(d->isVisible());
    // The program name is held outside the single dialog and the variable belongs to the process,
    // so both are put back for the tests that follow.
    SettingsDialog::setDistributorProgramName("VireonixHub");
    qunsetenv("VX_STANDIN_RECORD");
}

TEST(SettingsDialogMultiUser, ChangedDatabaseIsAnnouncedWrittenAndAudited)
{
    // Also declares the variable server, which is used further down to create the target database
    // and to fill in the page.
    VX_REQUIRE_MARIADB(server);
    TempDataFolder folder;
    writeViewerDefaults();
    SettingsDatabase db;
    QString error;
    // The starting point is the database made with create(false, ...), so that choosing the
    // network storage is a real change.
    ASSERT_TRUE(db.create(false, error)) << error.toStdString();
    // The audit trail of this process lies in a database of its own.
    FirebirdTestDatabase audit;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", audit.args(), error), 0) << error.toStdString();
    // The logger is obtained with the audit database before any dialog exists, so the entries
    // counted below come from the dialogs of this test.
    ASSERT_NE(TransactionLogger::getInstance(audit.args()), nullptr);
    DatabaseConn auditConn;
    ASSERT_TRUE(auditConn.openDatabase(audit.args(), "CheckAudit", true));
    // Returns -1 when the query gives no row, so a failed query cannot pass for an empty log.
    const auto auditRows = [&auditConn] {
        QSqlQuery rows(auditConn.database);
        rows.exec("SELECT COUNT(*) FROM vireonix_transactionLog");
        return rows.next() ? rows.value(0).toInt() : -1;
    };

    // A save that changes nothing writes no audit line.
    {
        OpenedDialog d;
        ASSERT_TRUE(d.initialised);
        MessageBoxAnswerer answerer;
        QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
        EXPECT_TRUE(answerer.empty()) << answerer.describeAll();
    }
    EXPECT_EQ(auditRows(), 0);

    // A unique name avoids a clash with databases that other runs left on the same server.
    const QString name = MariaDbServer::uniqueName("switch");
    ASSERT_TRUE(server.createDatabase(name));
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    d.show();
    DatabaseSettings* page = d->databaseSettings;
    // All fields have to be filled with working values, because the save is expected to accept
    // them without a warning.
    page->multiuserRadioBtn->setChecked(true);
    page->databaseName->setText(name);
    page->databaseIP->setText("127.0.0.1");
    page->databasePort->setText(QString::number(server.port()));
    page->databaseUserName->setText(server.user());
    page->databasePassword->setText(server.password());
    QSignalSpy changed(d.dialog.get(), &SettingsDialog::sig_databaseSettingsChanged);
    MessageBoxAnswerer answerer;
    // -2 means that no box has been seen yet, which differs from the -1 of a failed query and from
    // any count. The flag below starts as true for the same reason: if the probe never sees a box,
    // both checks fail.
    int rowsWhenShown = -2;
    bool writtenWhenShown = true;
    // The click on Save does not return while the notice is open, so the state at that moment can
    // be read only from a timer that fires in the event loop of the box.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Only the first sight of the box counts; later ticks must not overwrite it with the state
        // after the save.
        if (rowsWhenShown != -2)
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) {
                rowsWhenShown = auditRows();
                auto s = openCommonSettings();
                writtenWhenShown = getStorageMode(*s) == "multiuser";
            }
    });
    probe.start(1);
    QTest::mouseClick(d->saveUserSettingsBtn, Qt::LeftButton);
    ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
    EXPECT_EQ(answerer.last().title, "Restart Vireonix");
    EXPECT_EQ(answerer.last().text,
              "You have selected the network storage. Please make sure that the database you are using is properly "
              "secured. If you are not sure, ask your database administrator.\n\nNotice:\nWhen changing the database "
              "settings you have to restart Vireonix.\nChanges will be applied only at the next start of Vireonix.");
    // The signal is sent for the changed database, in contrast to the test that changes only port
    // or language.
    EXPECT_EQ(changed.count(), 1);
    // While the notice is shown neither the configuration nor the audit line is written yet.
    EXPECT_EQ(rowsWhenShown, 0);
    EXPECT_FALSE(writtenWhenShown);
    // Opened after the save, so it reads what is now in the file.
    auto s = openCommonSettings();
    EXPECT_EQ(getStorageMode(*s), "multiuser");
    EXPECT_EQ(getDatabaseName(*s), name);
    // The password is stored encrypted, so it can be compared with the plain one only after
    // decryption.
    EXPECT_EQ(decryptStoredPassword(getDatabasePassword(*s)), server.password());
    EXPECT_EQ(auditRows(), 1);
    QSqlQuery rows(auditConn.database);
    ASSERT_TRUE(rows.exec("SELECT logMsg FROM vireonix_transactionLog"));
    ASSERT_TRUE(rows.next());
    // The text of the audit entry is encrypted in the same way as the stored password, hence the
    // same function to read it.
    const QString message = decryptStoredPassword(rows.value(0).toString());
    EXPECT_TRUE(message.contains("Database settings changed to Hostname: 127.0.0.1, Database name: " + name))
        << message.toStdString();
    EXPECT_FALSE(d->isVisible());
}

#include "SettingsDialogTest.moc"
