/*
 * Checks the marker type page of the settings dialog on two levels. The first tests put a delegate
 * or a TableColorButton on a bare QTableWidget and call it directly, so cell rules are checked
 * without a dialog. The fixture tests write the viewer defaults, create a database, add extra
 * settings where needed and then open the dialog, since the tables are filled from what is stored
 * at that moment. Message boxes and colour dialogs are met by helper objects that have to be alive
 * before the click or commit that opens them. Table cells carry hidden state in Qt::UserRole, such
 * as the loaded name or the deletion mark, and the tests read it beside the visible text.
 */
#include "SettingsDialogTestSupport.h"

#include <generalsettings/MarkerTypeEditor.h>

#include <testsupport/LogCapture.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

// A one-column table of names with a delegate on it, over the viewer file's defaults.
struct NameTable
{
    // Declared first, so it is constructed before the table and the delegate and destroyed after
    // them. The constructor body can therefore write the defaults into it.
    TempDataFolder folder;
    // Starts with no rows and one column; the constructor appends the rows.
    QTableWidget table{0, 1};
    RegExLineEditDelegate delegate;

    explicit NameTable(bool letters)
    {
        writeViewerDefaults();
        delegate.settingsName = kViewerName;
        // The letter pattern has no anchors and its one letter is optional, so a mere search would
        // find a match in "ab" or "1" as well. Those texts must be refused, which needs the whole
        // text to match. The name pattern accepts an empty text, so "" has to be caught by the
        // length check instead.
        delegate.regExPattern = letters ? QStringLiteral("[a-zA-Z]?") : QStringLiteral("^[a-zA-Z0-9_-]*$");
        delegate.letterMode = letters;
        // The order matters: "Edited" lands in row 2, the row that commit() writes to. Rows 0 and
        // 1 are the neighbours that a duplicate check has to compare with.
        for (const char* name : {"Spike", "Artefact", "Edited"}) {
            // Read before the insertion, the row count is the index of the row about to be added.
            const int row = table.rowCount();
            table.insertRow(row);
            // The table takes ownership of the item, so nothing here deletes it.
            table.setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(name)));
        }
    }
    // Commits `text` into row 2 through the delegate; the boxes shown.
    QList<SeenBox> commit(const QString& text, QString* editorText = nullptr)
    {
        // This editor has no parent and is not opened by the table. Calling setModelData()
        // directly tests the commit rules alone, without focus or key handling.
        QLineEdit edit;
        edit.setText(text);
        // Has to exist before the commit, because a box is opened from inside setModelData().
        MessageBoxAnswerer answerer;
        delegate.setModelData(&edit, table.model(), table.model()->index(2, 0));
        // Read after the commit: a refused text may have been replaced in the line edit by the old
        // cell value, and that is what the callers compare.
        if (editorText)
            *editorText = edit.text();
        return answerer.boxes;
    }
};

} // namespace

TEST(MarkerTypeCellEditors, NamesAreCheckedForSystemTypesPatternLengthAndDuplicates)
{
    struct Case
    {
        const char* text;
        const char* title; // empty: written
    };
    // The cases mark the borders of the rules. "Ab" passes and "A" fails, so two characters are
    // the minimum. "Spik" passes although "Spike" exists, so names are compared as a whole, while
    // "spike" fails, so case is ignored. "undefined" and "SEIZURE-TONIC" stand in no row of this
    // table, so their refusal cannot come from comparing rows.
    const Case cases[] = {
        {"Ab", ""},
        {"Edited", ""}, // the cell's own name
        {"Spik", ""},   // only the beginning of another row's name
        {"New_type-2", ""},
        {"A", "Name of marker type is too short"},
        {"", "Name of marker type is too short"},
        {"two words", "Marker type name contains invalid characters."},
        {"dot.name", "Marker type name contains invalid characters."},
        {"Grüße", "Marker type name contains invalid characters."},
        {"spike", "Marker type already present"},
        {"undefined", "Name of marker type not valid"},
        {"SEIZURE-TONIC", "Name of marker type not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh table for each case; otherwise a name accepted in one pass would stay in row 2
        // and be the old value of the next.
        NameTable t(false);
        QString editorText;
        const QList<SeenBox> boxes = t.commit(QString::fromUtf8(c.text), &editorText);
        const QString title = QString::fromUtf8(c.title);
        // An accepted name shows no box and reaches the cell unchanged, so the checks for a
        // refusal below are skipped.
        if (title.isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty());
            EXPECT_EQ(t.table.item(2, 0)->text(), QString::fromUtf8(c.text));
            continue;
        }
        // Ends the test when there is no box, because first() must not be called on an empty list.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.first().title, title);
        EXPECT_EQ(boxes.first().icon, QMessageBox::Information);
        EXPECT_EQ(boxes.first().buttons, QMessageBox::Ok);
        // A refused text must not reach the model; the cell keeps its old name.
        EXPECT_EQ(t.table.item(2, 0)->text(), "Edited");
        // For a system type name just the cell is compared, not the text left in the line edit.
        if (title != "Name of marker type not valid") {
            EXPECT_EQ(editorText, "Edited"); // the line edit is set back
        }
    }
    // The loop compares titles; this extra commit also fixes the full message for a duplicate,
    // again with different case.
    NameTable t(false);
    const QList<SeenBox> boxes = t.commit("SPIKE");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().text, "A marker type with the same name is already present in the user settings. Please "
                                  "specify a different marker type name.");
}

TEST(MarkerTypeCellEditors, LettersAreOneLetterOrNothing)
{
    // The empty text is a valid value here, unlike for names: it leaves the marker type without a
    // letter.
    for (const char* text : {"", "q", "Z"}) {
        NameTable t(true);
        EXPECT_TRUE(t.commit(QString::fromLatin1(text)).isEmpty()) << text;
        EXPECT_EQ(t.table.item(2, 0)->text(), QString::fromLatin1(text));
    }
    // One text for each way to fail: too long though made of letters, a digit, and a blank, which
    // must not be taken for an empty text.
    for (const char* text : {"ab", "1", " "}) {
        NameTable t(true);
        QString editorText;
        const QList<SeenBox> boxes = t.commit(QString::fromLatin1(text), &editorText);
        ASSERT_EQ(boxes.size(), 1) << text;
        EXPECT_EQ(boxes.first().title, "Custom Letter.");
        EXPECT_EQ(boxes.first().text, "The custom letter can be a single letter and may only contain the letters "
                                      "a-z, A-Z.\n \nPlease enter a valid custom letter.");
        // After a refusal both the cell and the line edit hold the old value, even though "Edited"
        // would not itself pass the letter pattern.
        EXPECT_EQ(t.table.item(2, 0)->text(), "Edited");
        EXPECT_EQ(editorText, "Edited");
    }
}

TEST(MarkerTypeCellEditors, ComboOffersItsListInColumnOneAndStoresWithoutAsterisks)
{
    // Column 1 gets an item and the offered list; column 2 serves as the counterexample further
    // down.
    QTableWidget table(1, 3);
    table.setItem(0, 1, new QTableWidgetItem("unknown"));
    ComboBoxSelectDelegate delegate;
    delegate.setItemList({"allChannels", "some*"});
    QStyleOptionViewItem option;
    // The editor becomes a child of the viewport, yet the unique_ptr owns it too. This works
    // because locals are destroyed in reverse order: the editor goes first and removes itself from
    // its parent, so the table does not delete it again.
    std::unique_ptr<QWidget> editor(delegate.createEditor(table.viewport(), option, table.model()->index(0, 1)));
    auto* box = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 2);
    delegate.setEditorData(box, table.model()->index(0, 1));
    // The cell says "unknown", which is neither "allChannels" nor "some*". The box must then show
    // no choice rather than silently preselect the first entry.
    EXPECT_EQ(box->currentIndex(), -1); // no entry matches the cell
    box->setCurrentIndex(1);
    delegate.setModelData(box, table.model(), table.model()->index(0, 1));
    // Entry 1 reads "some*" in the box, but the cell receives "some" without the asterisk.
    EXPECT_EQ(table.item(0, 1)->text(), "some");
    // In another column the delegate still returns a combo box, but an empty one.
    std::unique_ptr<QWidget> other(delegate.createEditor(table.viewport(), option, table.model()->index(0, 2)));
    EXPECT_EQ(qobject_cast<QComboBox*>(other.get())->count(), 0);

    // A choice is committed as soon as it is activated.
    QSignalSpy commits(&delegate, &QAbstractItemDelegate::commitData);
    // Emitted by hand because QComboBox sends activated() for a choice made by the user, not for
    // setCurrentIndex(). The earlier setCurrentIndex(1) therefore does not stand in for it.
    emit box->activated(0);
    EXPECT_EQ(commits.count(), 1);

    LogCapture log;
    QSignalSpy terminate(&delegate, &ComboBoxSelectDelegate::sig_terminateApplicationDueCriticalError);
    // An editor of the wrong class makes the conversion to a combo box fail. The delegate has to
    // report this through its signal and the log, and leave the cell at "some".
    QLineEdit notABox;
    delegate.setModelData(&notABox, table.model(), table.model()->index(0, 1));
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_TRUE(log.contains("ComboBoxSelectDelegate::setModelData - delegate could not obtained."));
    EXPECT_EQ(table.item(0, 1)->text(), "some");
}

TEST(MarkerTypeCellEditors, CheckableButtonReportsToggleAndPressWithItsItem)
{
    QTableWidget table(1, 1);
    // The same item goes to the table, which owns it, and to the button, which hands it back in
    // its signals so that a receiver can find the row.
    auto* item = new QTableWidgetItem;
    table.setItem(0, 0, item);
    auto* button = new TableColorButton(item, nullptr);
    // From here on the table owns the button, so it is created without a parent and not deleted
    // here.
    table.setCellWidget(0, 0, button);
    // Without this a click would not change the checked state, and no toggle could be expected.
    button->setCheckable(true);
    QSignalSpy pressed(button, &TableColorButton::sig_pressed);
    QSignalSpy toggled(button, &TableColorButton::sig_toggled);
    // Shown first, so that the button is visible and laid out in its cell when the click is sent.
    table.show();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(toggled.count(), 1);
    // The toggle signal carries the new checked state, then the button, then the item. The first
    // click turns the state on, hence true.
    EXPECT_TRUE(toggled.first().at(0).toBool());
    EXPECT_EQ(toggled.first().at(1).value<TableColorButton*>(), button);
    EXPECT_EQ(toggled.first().at(2).value<QTableWidgetItem*>(), item);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed.first().at(1).value<QTableWidgetItem*>(), item);
    EXPECT_TRUE(button->isFlat());
}

// --- the editor inside the dialog -------------------------------------------------------------

class MarkerTypeEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order of preparation is defaults, then database, then the dialog in the test body.
        // The tests write their extra settings after this, so they add to the defaults.
        writeViewerDefaults();
        QString error;
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no dialog is opened
        // on a database that could not be created.
        ASSERT_TRUE(db.create(false, error)) << error.toStdString();
    }
    TempDataFolder folder;
    SettingsDatabase db;
};

TEST_F(MarkerTypeEditorTest, SystemTableShowsPluginAndPredefinedTypesWithOneSleepRow)
{
    {
        // The inner scope matters: the QSettings destructor writes pending changes to the file, so
        // they are there when the dialog is opened below.
        QSettings s(viewerFilePath(), QSettings::IniFormat);
        s.setValue("MarkerTypes/PreDefinedMarker/Seizure/Color", "1,1,1"); // beginning of a plug-in type
        // Two parts joined by "__;__" are a selection type and a letter. This type gets no row of
        // its own, being covered by the common "Sleep" row.
        s.setValue("MarkerTypes/PreDefinedMarker/Sleep-nocturnal/SelectionType", "allChannels__;__X");
        // A selection type without the separator means that there is no letter, so the letter cell
        // of "Plain" is expected to be empty.
        s.setValue("MarkerTypes/UserMarkerTypes/Plain/SelectionType", "allChannels");
        s.setValue("MarkerTypes/UserMarkerTypes/Plain/Color", "5,5,5");
    }
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    QTableWidget* system = d.systemTable();
    // Plug-in types first, then the predefined ones (with the database defaults that the dialog
    // took over), "Sleep" last in place of both sleep types.
    EXPECT_EQ(columnTexts(system, 0),
              QStringList({"Seizure-Vireonix", "Seizure-rhythmic", "Seizure-rhythmic +", "Seizure-tonic",
                           "Pattern-Rhythmic-Alpha", "Pattern-Rhythmic-Delta-SW", "Pattern-Rhythmic-Theta",
                           "Sleep-backup", "Undefined", "User patient-reported event", "User seizure marker", "Sleep"}));
    // Looked up by name, so the checks below do not depend on how many types come before it.
    const int sleep = rowOf(system, "Sleep");
    EXPECT_EQ(system->item(sleep, 1)->text(), "allChannels");
    EXPECT_EQ(system->item(sleep, 2)->text(), "64,0,191");
    EXPECT_FALSE(system->item(sleep, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(system->item(sleep, 1)->flags() & Qt::ItemIsEditable);
    // The sleep row stands for two stored types, and its name cell carries no stored name, unlike
    // the name cells of the user table.
    EXPECT_FALSE(system->item(sleep, 0)->data(Qt::UserRole).isValid());
    auto* swatch = qobject_cast<TableColorButton*>(system->cellWidget(0, 2));
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->objectName(), "preMarkerColorBtn");
    // The style names the button's object here, while the sleep swatch below uses the plain class
    // selector. The numbers inside rgb() are the text of the row's colour cell.
    EXPECT_EQ(swatch->styleSheet(), "QPushButton#preMarkerColorBtn{background-color: rgb(210,0,0); border: none; "
                                    "border-radius: 0px; border-image: ;}");
    EXPECT_EQ(qobject_cast<TableColorButton*>(system->cellWidget(sleep, 2))->styleSheet(),
              "QPushButton{background-color: rgb(64,0,191); border: none; border-radius: 0px; border-image: ;}");

    QTableWidget* user = d.userTable();
    EXPECT_EQ(columnTexts(user, 0), QStringList({"Plain", "User"}));
    EXPECT_EQ(columnTexts(user, 1), QStringList({"allChannels", "allChannels"}));
    EXPECT_EQ(columnTexts(user, 3), QStringList({"", "U"}));
    // The name and letter cells keep the loaded value in Qt::UserRole, so it stays known after the
    // visible text is edited. In column 4 the same role holds the deletion mark, "0" for a row
    // that stays.
    EXPECT_EQ(user->item(1, 0)->data(Qt::UserRole).toString(), "User");
    EXPECT_EQ(user->item(1, 3)->data(Qt::UserRole).toString(), "U");
    EXPECT_EQ(user->item(1, 4)->data(Qt::UserRole).toString(), "0");
    EXPECT_EQ(user->cellWidget(1, 2)->objectName(), "userMarkerColorBtn");
    auto* remove = qobject_cast<TableColorButton*>(user->cellWidget(1, 4));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isCheckable());
    // The Off and On states of the icon are both requested, since the button is checkable and
    // shows either one.
    EXPECT_FALSE(remove->icon().pixmap(QSize(24, 24), QIcon::Active, QIcon::Off).isNull());
    EXPECT_FALSE(remove->icon().pixmap(QSize(24, 24), QIcon::Active, QIcon::On).isNull());
    EXPECT_NE(dynamic_cast<RegExLineEditDelegate*>(user->itemDelegateForColumn(0)), nullptr);
    EXPECT_TRUE(dynamic_cast<RegExLineEditDelegate*>(user->itemDelegateForColumn(3))->letterMode);
    EXPECT_EQ(dynamic_cast<ComboBoxSelectDelegate*>(user->itemDelegateForColumn(1))->itemList(),
              QStringList({"allChannels"}));

    // Reloading rebuilds the tables: the same rows, edits gone.
    user->item(0, 0)->setText("Changed");
    ASSERT_TRUE(d->initFromUserSettings());
    EXPECT_EQ(columnTexts(d.userTable(), 0), QStringList({"Plain", "User"}));
    // Twelve rows as in the list above: the reload replaces the rows and does not append a second
    // set.
    EXPECT_EQ(d.systemTable()->rowCount(), 12);
}

TEST_F(MarkerTypeEditorTest, FileDefinedTablesShowOnlyEventAndXmlButFillAll)
{
    {
        QSettings s(viewerFilePath(), QSettings::IniFormat);
        // Three parts instead of two. The first is still shown as the selection type "a", but none
        // of the others is taken as a letter.
        s.setValue("MarkerTypes/XLTEK/Twice/SelectionType", "a__;__b__;__c");
        // Has a colour and no selection type, so the selection and letter cells are expected to be
        // empty while the row still appears.
        s.setValue("MarkerTypes/XLTEK/Bare/Color", "1,2,3");
    }
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    MarkerTypeEditor* editor = d->markerTypeEditor;
    auto* tabs = editor->findChild<QTabWidget*>("fileMarkerTabWidget");
    // Just two pages are left in the tab widget, but the other tables still exist and are filled.
    // The test reaches them through the editor's members rather than through the tabs.
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Event");
    EXPECT_EQ(tabs->tabText(1), "XML");
    struct Expect
    {
        QTableWidget* table;
        const char* name;
        const char* selection;
        const char* color;
        const char* letter; // null: no letter column
    };
    // An empty letter and a null one differ: the DICOM table has a letter column with nothing in
    // it, the XML table has no such column.
    const Expect expects[] = {
        {editor->micromedFileMarkersTableWidget, "Note", "allChannels", "10,20,30", "M"},
        {editor->itmedFileMarkersTableWidget, "Remark", "allChannels", "11,21,31", "R"},
        {editor->dicomFileMarkersTableWidget, "Dicom-event", "allChannels", "13,23,33", ""},
        {editor->emsFileMarkersTableWidget, "Ems-event", "allChannels", "14,24,34", "E"},
        {editor->eventMarkersTableWidget, "EDF Annotation", "allChannels", "15,25,35", "A"},
        {editor->xmlFileMarkersTableWidget, "External XML", "allChannels", "16,26,36", nullptr},
        {editor->nihonKohdenFileMarkersTableWidget, "Nk-event", "allChannels", "17,27,37", "K"},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(e.table->rowCount(), 1);
        EXPECT_EQ(e.table->item(0, 0)->text(), e.name);
        EXPECT_EQ(e.table->item(0, 1)->text(), e.selection);
        EXPECT_EQ(e.table->item(0, 2)->text(), e.color);
        EXPECT_FALSE(e.table->item(0, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(e.table->item(0, 1)->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(e.table->cellWidget(0, 2)->styleSheet(),
                  QString("QPushButton#preMarkerColorBtn{background-color: rgb(%1); border: none; border-radius: 0px; "
                          "border-image: ;}")
                      .arg(e.color));
        // Tests the pointer, not the text, so the empty letter "" still goes through the column
        // checks.
        if (e.letter) {
            EXPECT_EQ(e.table->item(0, 3)->text(), e.letter);
            // The name and the selection type are fixed in these tables, while the letter can be
            // edited, and through the delegate in letter mode.
            EXPECT_TRUE(e.table->item(0, 3)->flags() & Qt::ItemIsEditable);
            EXPECT_TRUE(dynamic_cast<RegExLineEditDelegate*>(e.table->itemDelegateForColumn(3))->letterMode);
        } else {
            EXPECT_EQ(e.table->columnCount(), 3);
        }
    }
    QTableWidget* xltek = editor->xltekFileMarkersTableWidget;
    // The rows come in alphabetical order, although "Twice" was written before "Bare".
    EXPECT_EQ(columnTexts(xltek, 0), QStringList({"Bare", "Spike", "Twice"}));
    EXPECT_EQ(columnTexts(xltek, 1), QStringList({"", "allChannels", "a"}));
    EXPECT_EQ(columnTexts(xltek, 3), QStringList({"", "S", ""}));
    EXPECT_EQ(xltek->item(0, 2)->text(), "1,2,3");
    // A second load must neither add the rows again nor take further pages out of the tab widget.
    ASSERT_TRUE(d->initFromUserSettings());
    EXPECT_EQ(xltek->rowCount(), 3);
    EXPECT_EQ(tabs->count(), 2);
}

TEST_F(MarkerTypeEditorTest, NewTypesAreNumberedAndOpenTheirNameForEditing)
{
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    // The marker type page has to be the current one, so that its button can be clicked and a cell
    // editor can become visible.
    d->tabWidget->setCurrentIndex(0);
    d.show();
    ASSERT_TRUE(d->initFromUserSettings()); // a reload makes no second button connection
    QTableWidget* user = d.userTable();
    MarkerTypeEditor* editor = d->markerTypeEditor;
    // Taken after the reload. With a doubled connection one click would add two rows, and the
    // comparison with rows + 1 would fail.
    const int rows = user->rowCount();
    QTest::mouseClick(editor->addNewTypeBtn, Qt::LeftButton);
    EXPECT_EQ(user->rowCount(), rows + 1);
    const int row = user->rowCount() - 1;
    EXPECT_EQ(user->item(row, 0)->text(), "NewType0");
    // The visible name carries a number, but the role holds the bare "NewType", which marks the
    // row as one that was not loaded under a stored name.
    EXPECT_EQ(user->item(row, 0)->data(Qt::UserRole).toString(), "NewType");
    EXPECT_EQ(user->item(row, 1)->text(), "allChannels");
    EXPECT_EQ(user->item(row, 2)->text(), "125,0,17");
    EXPECT_EQ(user->item(row, 3)->text(), "N");
    EXPECT_EQ(user->item(row, 4)->data(Qt::UserRole).toString(), "0");
    EXPECT_EQ(user->cellWidget(row, 2)->styleSheet(),
              "QPushButton{background-color: rgb(125,0,17); border: none; border-radius: 0px; border-image: ;}");
    // The table does not hand out its open editor, so it is searched for among the line edits
    // below the viewport; hidden ones are passed over.
    QLineEdit* nameEditor = nullptr;
    for (QLineEdit* edit : user->viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible())
            nameEditor = edit;
    ASSERT_NE(nameEditor, nullptr);
    EXPECT_EQ(nameEditor->text(), "NewType0");
    // The editor's geometry and indexAt() both use viewport coordinates, so the centre of the
    // editor leads straight to the row being edited.
    EXPECT_EQ(user->indexAt(nameEditor->geometry().center()).row(), row);
    // Closed before the rows are cleared below, so that no editor remains open on a row that goes
    // away.
    closeOpenEditor(user);

    struct Case
    {
        QStringList present;
        const char* next;
    };
    // The next number is the highest one in use plus one: 0 and 4 give 5, and the gap is not
    // filled. "NewType" without digits does not count, so numbering starts at 0. "newtype2" counts
    // despite its case and gives 3. "NewTypeX7" is ignored because of the X, which leaves 1 and
    // gives 2.
    const Case cases[] = {
        {{"NewType0", "NewType4"}, "NewType5"},
        {{"NewType"}, "NewType0"},
        {{"newtype2"}, "NewType3"},
        {{"NewTypeX7", "NewType1"}, "NewType2"},
    };
    for (const Case& c : cases) {
        // Clears the table, so that just the names of this case decide the number.
        user->setRowCount(0);
        for (const QString& name : c.present) {
            user->insertRow(user->rowCount());
            user->setItem(user->rowCount() - 1, 0, new QTableWidgetItem(name));
        }
        // Calls the slot directly, since numbering is the point here and not the click.
        editor->slot_addNewMarkerTypePressed();
        EXPECT_EQ(user->item(user->rowCount() - 1, 0)->text(), c.next) << c.present.join(",").toStdString();
    }

    // Closing the dialog while a new name is being typed.
    closeOpenEditor(user);
    QTest::mouseClick(editor->addNewTypeBtn, Qt::LeftButton);
    // No expectation follows. The check is that the dialog can be destroyed with the editor from
    // the click before still open.
    d.dialog.reset();
}

TEST_F(MarkerTypeEditorTest, MarkerListsAreTakenOverOnceAndNeedAChoice)
{
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    MarkerTypeEditor* editor = d->markerTypeEditor;
    auto* lists = editor->findChild<QComboBox*>("markerListsCmb");
    ASSERT_EQ(lists->count(), 2);
    EXPECT_EQ(lists->itemText(0), "Artefacts");
    EXPECT_EQ(lists->itemText(1), "SleepStaging");
    QTableWidget* system = d.systemTable();
    const int before = system->rowCount();

    // Index -1 is the state without a choice, and loading must then show a box and add nothing.
    lists->setCurrentIndex(-1);
    {
        MessageBoxAnswerer answerer;
        QTest::mouseClick(editor->loadDefinedTypesBtn, Qt::LeftButton);
        ASSERT_EQ(answerer.boxes.size(), 1);
        EXPECT_EQ(answerer.last().text, "Please select a predefined marker types list");
        EXPECT_TRUE(answerer.last().title.isEmpty());
    }
    EXPECT_EQ(system->rowCount(), before);

    lists->setCurrentIndex(1);
    // Loaded twice on purpose: the second pass finds the five types already present, and the list
    // below must hold each of them once.
    QTest::mouseClick(editor->loadDefinedTypesBtn, Qt::LeftButton);
    QTest::mouseClick(editor->loadDefinedTypesBtn, Qt::LeftButton);
    // mid(before) cuts off the rows that were there already, so just the added ones are compared.
    EXPECT_EQ(columnTexts(system, 0).mid(before),
              QStringList({"Stage-N1", "Stage-N2", "Stage-N3", "Stage-REM", "Wake"}));
    const int wake = rowOf(system, "Wake");
    // The same mark as on rows from the "Add new marker type" button, although these rows go into
    // the system table.
    EXPECT_EQ(system->item(wake, 0)->data(Qt::UserRole).toString(), "NewType");
    EXPECT_EQ(system->item(wake, 1)->text(), "allChannels");
    EXPECT_TRUE(system->item(wake, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(system->item(wake, 2)->text(), "255,200,0");
    EXPECT_EQ(system->cellWidget(wake, 2)->objectName(), "userMarkerColorBtn");
    // Nothing is written before Save.
    EXPECT_FALSE(viewerValue("MarkerTypes/PreDefinedMarker/Wake/Color").isValid());
}

TEST_F(MarkerTypeEditorTest, ColoursAreChosenThroughTheDialogAndDeletedRowsAreTinted)
{
    {
        QSettings s(viewerFilePath(), QSettings::IniFormat);
        // Has one number out of range, one part that is no number and no third part, so a single
        // value tests three kinds of damage.
        s.setValue("MarkerTypes/UserMarkerTypes/Short/Color", "300,x"); // damaged colour text
        s.setValue("MarkerTypes/UserMarkerTypes/Short/SelectionType", "allChannels__;__S");
    }
    OpenedDialog d;
    ASSERT_TRUE(d.initialised);
    d->tabWidget->setCurrentIndex(0);
    d->resize(700, 800);
    d.show();
    QTableWidget* user = d.userTable();
    // Both rows are looked up by name, so the test does not rely on how the table is sorted.
    const int shortRow = rowOf(user, "Short");
    const int userRow = rowOf(user, "User");
    auto* swatch = qobject_cast<TableColorButton*>(user->cellWidget(userRow, 2));
    {
        // Set up before the click, because the colour dialog is opened within it. It records the
        // initial colour and the title for the checks below.
        ColorDialogAnswerer answer(QColor(10, 200, 30));
        QTest::mouseClick(swatch, Qt::LeftButton);
        EXPECT_EQ(answer.seen, 1);
        EXPECT_EQ(answer.initial, QColor(0, 0, 255));
        EXPECT_EQ(answer.title, "Choose marker color");
    }
    EXPECT_EQ(user->item(userRow, 2)->text(), "10,200,30");
    EXPECT_EQ(swatch->styleSheet(),
              "QPushButton{background-color: rgb(10,200,30); border: none; border-radius: 0px; border-image: ;}");
    {
        // An invalid QColor is what Qt's colour dialog returns when it is cancelled. The cell must
        // keep "10,200,30" and not take over an invalid colour.
        ColorDialogAnswerer cancel{QColor()};
        QTest::mouseClick(swatch, Qt::LeftButton);
        EXPECT_EQ(cancel.seen, 1);
    }
    EXPECT_EQ(user->item(userRow, 2)->text(), "10,200,30");
    {
        // Missing and non-numeric parts count as 0, parts beyond 255 as 255.
        ColorDialogAnswerer cancel{QColor()};
        QTest::mouseClick(user->cellWidget(shortRow, 2), Qt::LeftButton);
        // Traced for "300,x": 300 is limited to 255, "x" gives 0 and the missing third part gives
        // 0, so the dialog starts with pure red.
        EXPECT_EQ(cancel.initial, QColor(255, 0, 0));
    }
    // Cancelling leaves the damaged text as it was; the repaired colour is used for the dialog and
    // not written back.
    EXPECT_EQ(user->item(shortRow, 2)->text(), "300,x");

    auto* remove = qobject_cast<TableColorButton*>(user->cellWidget(shortRow, 4));
    QTest::mouseClick(remove, Qt::LeftButton);
    // The click marks the row as "1" and tints it, but does not remove it.
    EXPECT_EQ(user->item(shortRow, 4)->data(Qt::UserRole).toString(), "1");
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(user->item(shortRow, column)->background().color(), QColor(125, 0, 17, 130)) << column;
    // Lets pending repaints happen before the viewport is grabbed.
    QApplication::processEvents();
    const QImage picture = user->viewport()->grab().toImage();
    const QRect nameCell = user->visualItemRect(user->item(shortRow, 0));
    // Samples 4 pixels inside the right edge of the name cell, away from the short name at its
    // left.
    const QColor tint = picture.pixelColor(nameCell.center() + QPoint(nameCell.width() / 2 - 4, 0));
    // The tint is half transparent, so the test asks for a clear gap rather than one exact colour.
    // Over white, alpha 130 gives about 189 red and 125 green, a gap of 64 against the 40
    // required.
    EXPECT_GT(tint.red(), tint.green() + 40) << tint.name().toStdString();
    const QRect swatchCell = user->visualItemRect(user->item(userRow, 2));
    // The swatch of the row that is not marked shows the chosen colour exactly, as it is painted
    // without transparency.
    EXPECT_EQ(picture.pixelColor(swatchCell.center()), QColor(10, 200, 30));
    saveScreenshot(*d, "SettingsDialog-markertypes");

    // The button is a toggle, so a second click takes the mark back and restores the white
    // background.
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(user->item(shortRow, 4)->data(Qt::UserRole).toString(), "0");
    EXPECT_EQ(user->item(shortRow, 0)->background().color(), QColor(255, 255, 255));
    // Both rows are still there after marking and unmarking.
    EXPECT_EQ(user->rowCount(), 2);
}
