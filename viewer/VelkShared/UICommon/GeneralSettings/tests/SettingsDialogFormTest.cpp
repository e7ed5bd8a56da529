/*
 * Fixes what the settings dialog looks like right after construction, before stored settings have
 * filled it. The first test walks through the dialog part by part: widget tree, tabs, tables,
 * value ranges, input masks, layout numbers, arrow buttons and focus chain. Expected values stand
 * in local tables, and the two helpers reduce a widget to its named parent and its text so that
 * rows can be compared in one loop. The second test shows the dialog and sends Return to focused
 * buttons, which depends on the default and autoDefault flags checked in the first.
 */
#include "SettingsDialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

// Shared by three notice labels on different pages, so one constant keeps their expected wording
// the same.
const char kNotice[] = "<html><head/><body><p><br/>Notice: <br/>Changes in these settings will only be applied when "
                       "restarting Corvane.</p></body></html>";

// The nearest ancestor with an object name of the form (not one of Qt's own helpers).
QString namedParent(const QWidget* widget)
{
    // A page of a QTabWidget is really a child of an inner stacked widget whose name starts with
    // "qt_". Skipping such names and unnamed widgets makes a page report "tabWidget", the parent
    // meant in the form.
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith("qt_"))
            return p->objectName();
    // Without a named ancestor the result is empty, which matches no parent in the rows below.
    return {};
}

// Widgets keep their text under different getters. Buttons, check boxes and radio buttons share
// QAbstractButton; a class not listed here gives an empty string, which is why rows for such
// widgets carry a null text.
QString shownText(const QWidget* w)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return {};
}

struct Row
{
    const char* name;
    const char* className;
    // The nearest named ancestor as found by namedParent(), not necessarily the direct parent
    // widget.
    const char* parent;
    const char* text; // null: not checked
};

} // namespace

TEST(SettingsDialogForm, WidgetTreeNamesClassesParentsAndTexts)
{
    // Declared before the dialog, so that the folder is in place while the dialog is built and is
    // removed after it is gone.
    TempDataFolder folder;
    SettingsDialog dialog(nullptr, kViewerName, QString::fromLatin1(kCommonConfigName));
    // A null text skips the comparison, while "" demands an empty text, as for the check box whose
    // caption is a separate label. The IP field shows "..." because its input mask keeps the three
    // dots even with no digits entered.
    const Row rows[] = {
        {"tabWidget", "QTabWidget", "settingsDialog", nullptr},
        {"saveUserSettingsBtn", "QPushButton", "settingsDialog", "Save"},
        {"abortUserSettingsBtn", "QPushButton", "settingsDialog", "Cancel"},
        {"markertypetab", "MarkerTypeEditor", "tabWidget", nullptr},
        {"systemMarkerTypesGroup", "QGroupBox", "markertypetab", "System marker types"},
        {"predefinedTypesTableWidget", "QTableWidget", "systemMarkerTypesGroup", nullptr},
        {"markerListsCmb", "QComboBox", "systemMarkerTypesGroup", nullptr},
        {"loadDefinedTypesBtn", "QPushButton", "systemMarkerTypesGroup", "Load predefined marker list"},
        {"userMarkerTypesGroup", "QGroupBox", "markertypetab", "User marker types"},
        {"userdefinedTypesTableWidget", "QTableWidget", "userMarkerTypesGroup", nullptr},
        {"addNewTypeBtn", "QPushButton", "userMarkerTypesGroup", "Add new marker type"},
        {"fileMarkerTypesGroup", "QGroupBox", "markertypetab", "External marker types"},
        {"fileMarkerTabWidget", "QTabWidget", "fileMarkerTypesGroup", nullptr},
        {"micromedMarkerTypesTab", "QWidget", "fileMarkerTabWidget", nullptr},
        {"micromedFileMarkersTableWidget", "QTableWidget", "micromedMarkerTypesTab", nullptr},
        {"itmedFileMarkersTableWidget", "QTableWidget", "deltamedMarkerTypesTab", nullptr},
        {"xltekFileMarkersTableWidget", "QTableWidget", "xltekMarkerTypesTab", nullptr},
        {"emsFileMarkersTableWidget", "QTableWidget", "emsMarkerTypesTab", nullptr},
        {"dicomFileMarkersTableWidget", "QTableWidget", "dicomMarkerTypesTab", nullptr},
        {"eventMarkersTableWidget", "QTableWidget", "eventMarkerTypesTab", nullptr},
        {"xmlFileMarkersTableWidget", "QTableWidget", "xmlMarkerTypesTab", nullptr},
        {"nihonKohdenFileMarkersTableWidget", "QTableWidget", "nihonKohdenMarkerTypesTab", nullptr},
        {"eegplayertab", "QWidget", "tabWidget", nullptr},
        {"adjustplayerbtnlbl", "QLabel", "eegplayertab",
         "<html><head/><body><p>Adjust the speed of the player button.<br/>Scroll the EEG automatically for one page "
         "forward after a delay as specified here.</p></body></html>"},
        {"adjustplayerbtnSlider", "QSlider", "eegplayertab", nullptr},
        {"adjustplayerbtnSpinbox", "QDoubleSpinBox", "eegplayertab", nullptr},
        {"databasetab", "QWidget", "tabWidget", nullptr},
        {"noticeglobalsettingsLbl", "QLabel", "databasetab", kNotice},
        {"velkdistributortab", "QWidget", "tabWidget", nullptr},
        {"localDistributorRadioBtn", "QRadioButton", "velkdistributortab", "Distributor is running on this PC"},
        {"networkDistributorRadioBtn", "QRadioButton", "velkdistributortab", "Distributor is running on a different PC"},
        {"localDistributor", "QWidget", "velkdistributortab", nullptr},
        {"startDistributorCheckBox", "QCheckBox", "localDistributor", "Automatic start of Distributor on startup of Corvane"},
        {"networkDistributor", "QWidget", "velkdistributortab", nullptr},
        {"label_7", "QLabel", "networkDistributor", "IP address"},
        {"label_8", "QLabel", "networkDistributor", "Port "},
        {"distributorIPLineEdit", "QLineEdit", "networkDistributor", "..."},
        {"distributorPortLineEdit", "QLineEdit", "networkDistributor", ""},
        {"noticeglobalsettingsLbl_2", "QLabel", "velkdistributortab", kNotice},
        {"localisationtab", "QWidget", "tabWidget", nullptr},
        {"groupBox", "QGroupBox", "localisationtab", "Language"},
        {"languageIsEnglish", "QRadioButton", "groupBox", "English"},
        {"languageIsGerman", "QRadioButton", "groupBox", "German"},
        {"noticeglobalsettingsLbl_3", "QLabel", "localisationtab", kNotice},
        {"scrollMovementTab", "QWidget", "tabWidget", nullptr},
        {"globalAreaPMSlider", "QSlider", "scrollMovementTab", nullptr},
        {"globalAreaPercentLbl", "QLabel", "scrollMovementTab", "90"},
        {"globalAreaPercentDescLbl", "QLabel", "scrollMovementTab", "%"},
        {"trendingAreaPercentLbl", "QLabel", "scrollMovementTab", "90"},
        {"eegAreaPercentLbl", "QLabel", "scrollMovementTab", "90"},
        {"scrollingSecondLbl", "QLabel", "scrollMovementTab", "2"},
        {"scrollingSecondDescLbl", "QLabel", "scrollMovementTab", "s"},
        {"eegAreaDescLbl", "QLabel", "scrollMovementTab",
         "<html><head/><body><p><span style=\" font-weight:600;\">Page scrolling in EEG area </span><span style=\" "
         "font-weight:600;\">(</span><span style=\" font-weight:600;\">in % of page width)</span><span style=\" "
         "font-size:10pt; font-weight:600;\"><br/></span></p><p>Note: The percent value choosen will be rounded to full "
         "second values.<br/></p></body></html>"},
        {"generalTab", "QWidget", "tabWidget", nullptr},
        {"GeneralGroup", "QGroupBox", "generalTab", "General"},
        {"xScalingLbl", "QLabel", "GeneralGroup", "Default EEG scaling in x [sec/cm]:"},
        {"xAxisResolutionCmb", "QComboBox", "GeneralGroup", nullptr},
        {"yScalingLbl", "QLabel", "GeneralGroup", "Default EEG scaling in y [\u00b5V/cm]:"},
        {"line", "QFrame", "GeneralGroup", nullptr},
        {"sessionLabel", "QLabel", "GeneralGroup", "Restore last review session"},
        {"sessionCheckBox", "QCheckBox", "GeneralGroup", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Searches the whole tree below the dialog, so a widget is found however deep it lies, and
        // also on a page that is no longer a tab.
        auto* w = dialog.findChild<QWidget*>(QLatin1String(r.name));
        // Stops at a missing widget, since the next lines would go through a null pointer.
        ASSERT_NE(w, nullptr);
        // The name comes from the object's own class, so a subclass does not pass for its base:
        // the first page has to be a MarkerTypeEditor and not just a QWidget.
        EXPECT_STREQ(w->metaObject()->className(), r.className);
        EXPECT_EQ(namedParent(w), QLatin1String(r.parent));
        // fromUtf8 is needed for the µ in the label of the y scaling.
        if (r.text)
            EXPECT_EQ(shownText(w), QString::fromUtf8(r.text));
    }
    EXPECT_EQ(dialog.objectName(), "settingsDialog");
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_EQ(dialog.size(), QSize(550, 581));
    EXPECT_EQ(dialog.tabWidget->minimumWidth(), 440);
    EXPECT_EQ(dialog.tabWidget->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    // An absolute position can be relied on because this page has no layout that would move the
    // group, as the next check confirms.
    EXPECT_EQ(dialog.GeneralGroup->geometry(), QRect(0, 10, 511, 481));
    EXPECT_EQ(dialog.generalTab->layout(), nullptr);

    // Trimmed tabs: two pages leave the tab widget but stay in the dialog.
    QStringList tabs;
    for (int i = 0; i < dialog.tabWidget->count(); ++i)
        tabs << dialog.tabWidget->tabText(i);
    EXPECT_EQ(tabs, QStringList({"Marker types", "Vireonix database", "Language", "Page scrolling", "General"}));
    // indexOf() gives -1 for a page that is not a tab. Both pages were still found in the tree
    // above, because taking a tab out of a QTabWidget does not delete its page.
    EXPECT_LT(dialog.tabWidget->indexOf(dialog.velkdistributortab), 0);
    EXPECT_LT(dialog.tabWidget->indexOf(dialog.eegplayertab), 0);
    EXPECT_EQ(dialog.tabWidget->currentWidget(), dialog.generalTab);
    QStringList fileTabs;
    for (int i = 0; i < dialog.fileMarkerTabWidget->count(); ++i)
        fileTabs << dialog.fileMarkerTabWidget->tabText(i);
    // A new dialog still has the eight pages. The cut to "Event" and "XML" belongs to the loaded
    // state, which the marker type editor tests check.
    EXPECT_EQ(fileTabs, QStringList({"Micromed", "Deltamed", "Xltek", "EMS", "DICOM", "Event", "XML", "Nihon Kohden"}));
    EXPECT_EQ(dialog.fileMarkerTabWidget->currentIndex(), 0);

    // Tables: columns, headers, no rows.
    struct TableRow
    {
        QTableWidget* table;
        QStringList headers;
        // The smallest column width that the header allows, in pixels.
        int minimumSection;
    };
    // Shared by the tables for file-defined types; the XML table uses the first three, as it has
    // no letter column.
    const QStringList fileHeaders{"Type name", "Selection type", "Color", "Letter"};
    // The rows cover differing cases rather than every table. The header "Selectiontype" of the
    // system table is one word, unlike in the others, and is compared as written. For the last
    // table the expected width is read from a fresh QHeaderView, because Qt's default depends on
    // the style in use.
    const TableRow tables[] = {
        {dialog.predefinedTypesTableWidget, {"Type name", "Selectiontype", "Color"}, 100},
        {dialog.userdefinedTypesTableWidget, {"Type name", "Selection type", "Color", "Letter", "-"}, 30},
        {dialog.micromedFileMarkersTableWidget, fileHeaders, 100},
        {dialog.eventMarkersTableWidget, fileHeaders, 100},
        {dialog.xmlFileMarkersTableWidget, fileHeaders.mid(0, 3), 100},
        {dialog.nihonKohdenFileMarkersTableWidget, fileHeaders, QHeaderView(Qt::Horizontal).minimumSectionSize()},
    };
    for (const TableRow& t : tables) {
        SCOPED_TRACE(t.table->objectName().toStdString());
        QStringList headers;
        for (int c = 0; c < t.table->columnCount(); ++c)
            headers << t.table->horizontalHeaderItem(c)->text();
        EXPECT_EQ(headers, t.headers);
        // Rows come with loading, so a table that has one here was filled too early.
        EXPECT_EQ(t.table->rowCount(), 0);
        EXPECT_FALSE(t.table->verticalHeader()->isVisible() && t.table->isVisible());
        EXPECT_TRUE(t.table->verticalHeader()->isHidden());
        EXPECT_EQ(t.table->horizontalHeader()->minimumSectionSize(), t.minimumSection);
    }
    // Set on the two upper tables; the table checked two lines further down must have no style of
    // its own.
    const QString tableStyle = "QTableWidget\n{\n\tselection-background-color: #55aaff;\n}";
    EXPECT_EQ(dialog.predefinedTypesTableWidget->styleSheet(), tableStyle);
    EXPECT_EQ(dialog.userdefinedTypesTableWidget->styleSheet(), tableStyle);
    EXPECT_TRUE(dialog.micromedFileMarkersTableWidget->styleSheet().isEmpty());
    EXPECT_EQ(dialog.predefinedTypesTableWidget->horizontalHeader()->defaultSectionSize(), 100);
    EXPECT_EQ(dialog.userdefinedTypesTableWidget->horizontalHeader()->defaultSectionSize(), 80);
    EXPECT_EQ(dialog.predefinedTypesTableWidget->gridStyle(), Qt::SolidLine);
    EXPECT_EQ(dialog.predefinedTypesTableWidget->frameShape(), QFrame::StyledPanel);
    // The lists to choose from are not part of the form; they appear once settings have been
    // loaded.
    EXPECT_EQ(dialog.markerListsCmb->count(), 0);
    EXPECT_EQ(dialog.markerListsCmb->minimumHeight(), 21);

    // Ranges, steps and starting values.
    struct SliderRow
    {
        QSlider* slider;
        int minimum, maximum, value, pageStep;
    };
    // The numbers stand in the order minimum, maximum, value, page step. The three area sliders
    // share one set, as they are percentages from 1 to 100 starting at 90.
    for (const SliderRow& s : {SliderRow{dialog.adjustplayerbtnSlider, 3, 30, 10, 5},
                               SliderRow{dialog.globalAreaPMSlider, 1, 100, 90, 10},
                               SliderRow{dialog.trendingAreaPMSlider, 1, 100, 90, 10},
                               SliderRow{dialog.eegAreaPMSlider, 1, 100, 90, 10},
                               SliderRow{dialog.autoScrollSlider, 1, 30, 20, 10}}) {
        SCOPED_TRACE(s.slider->objectName().toStdString());
        EXPECT_EQ(s.slider->minimum(), s.minimum);
        EXPECT_EQ(s.slider->maximum(), s.maximum);
        EXPECT_EQ(s.slider->value(), s.value);
        EXPECT_EQ(s.slider->pageStep(), s.pageStep);
        EXPECT_EQ(s.slider->orientation(), Qt::Horizontal);
    }
    // The spin box has the range of its slider in tenths: 3 to 30 with value 10 there, 0.3 to 3.0
    // with value 1.0 here. One decimal and a step of 0.1 let both name the same positions, so a
    // change of one range needs the other changed too.
    EXPECT_EQ(dialog.adjustplayerbtnSpinbox->decimals(), 1);
    EXPECT_DOUBLE_EQ(dialog.adjustplayerbtnSpinbox->minimum(), 0.3);
    EXPECT_DOUBLE_EQ(dialog.adjustplayerbtnSpinbox->maximum(), 3.0);
    EXPECT_DOUBLE_EQ(dialog.adjustplayerbtnSpinbox->singleStep(), 0.1);
    EXPECT_DOUBLE_EQ(dialog.adjustplayerbtnSpinbox->value(), 1.0);

    QStringList xItems, yItems;
    for (int i = 0; i < dialog.xAxisResolutionCmb->count(); ++i)
        xItems << dialog.xAxisResolutionCmb->itemText(i);
    for (int i = 0; i < dialog.yAxisResolutionCmb->count(); ++i)
        yItems << dialog.yAxisResolutionCmb->itemText(i);
    // Compared as text, so the three decimals count: "1.000" is not the same as "1".
    EXPECT_EQ(xItems, QStringList({"0.080", "0.120", "0.165", "0.245", "0.330", "0.660", "1.000", "2.000", "3.000",
                                   "5.000", "10.000"}));
    EXPECT_EQ(yItems, QStringList({"10", "20", "30", "50", "70", "90", "120", "130", "170", "210", "250", "375", "500",
                                   "750", "1000", "2000", "5000", "10000"}));
    // Checked by text and not by index, so the starting value stays clear if entries are added
    // before it.
    EXPECT_EQ(dialog.xAxisResolutionCmb->currentText(), "0.330");
    EXPECT_EQ(dialog.yAxisResolutionCmb->currentText(), "70");

    // Distributor and language controls.
    for (QRadioButton* radio : {dialog.localDistributorRadioBtn, dialog.networkDistributorRadioBtn}) {
        EXPECT_FALSE(radio->isEnabled());
        EXPECT_FALSE(radio->isCheckable());
        EXPECT_FALSE(radio->isChecked());
        EXPECT_EQ(radio->maximumSize(), QSize(0, 0));
    }
    EXPECT_EQ(dialog.networkDistributorRadioBtn->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(dialog.startDistributorCheckBox->isChecked());
    // The two languages are radio buttons in one group box, so checking one unchecks the other.
    EXPECT_TRUE(dialog.languageIsEnglish->isChecked());
    EXPECT_FALSE(dialog.languageIsGerman->isChecked());
    EXPECT_FALSE(dialog.sessionCheckBox->isChecked());
    EXPECT_EQ(dialog.distributorIPLineEdit->inputMask(), "000.000.000.000");
    EXPECT_EQ(dialog.distributorPortLineEdit->inputMask(), "00000");
    dialog.distributorIPLineEdit->clear();
    // Clearing removes the digits but not the separators of the mask, so an empty address reads
    // "..." and not "". Code that tests for an empty field has to know this.
    EXPECT_EQ(dialog.distributorIPLineEdit->text(), "...");
    // Typing starts at the cursor, so it is put before the first group to have the digits fill the
    // mask from the left.
    dialog.distributorIPLineEdit->setCursorPosition(0);
    // Sixteen digits for twelve places: the surplus must not make a group longer than three
    // digits.
    QTest::keyClicks(dialog.distributorIPLineEdit, "1234567890123456");
    for (const QString& group : dialog.distributorIPLineEdit->text().split('.'))
        EXPECT_LE(group.size(), 3) << dialog.distributorIPLineEdit->text().toStdString();
    QTest::keyClicks(dialog.distributorPortLineEdit, "1234567");
    // The mask has five places, so of the seven digits typed the last two are dropped.
    EXPECT_EQ(dialog.distributorPortLineEdit->text(), "12345");

    // Layout values that differ from Qt's defaults.
    auto* grid7 = dialog.findChild<QGridLayout*>("gridLayout_7");
    ASSERT_NE(grid7, nullptr);
    EXPECT_EQ(grid7->spacing(), 0);
    EXPECT_EQ(grid7->contentsMargins().bottom(), 9);
    EXPECT_EQ(dialog.findChild<QGridLayout*>("gridLayout_6")->contentsMargins().top(), 9);
    EXPECT_EQ(dialog.findChild<QHBoxLayout*>("distributorradiobtnlayout")->contentsMargins(), QMargins(0, 0, 0, 0));
    // QMargins takes left, top, right, bottom, so the 9 is the top margin.
    EXPECT_EQ(dialog.findChild<QGridLayout*>("gridLayout_12")->contentsMargins(), QMargins(0, 9, 0, 0));
    // Filled by getItemPosition() through the pointers and used for both grids below. The starting
    // values are no valid position, so they cannot be mistaken for a result.
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    auto* grid6 = dialog.findChild<QGridLayout*>("gridLayout_6");
    grid6->getItemPosition(grid6->indexOf(dialog.predefinedTypesTableWidget), &row, &column, &rowSpan, &columnSpan);
    // The table starts in row 0, column 0 and covers one row and three columns, the full width
    // above the list controls.
    EXPECT_EQ(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 0, 1, 3}));
    auto* grid5 = dialog.findChild<QGridLayout*>("gridLayout_5");
    grid5->getItemPosition(grid5->indexOf(dialog.autoScrollSlider), &row, &column, &rowSpan, &columnSpan);
    // Just the row and column are compared for the slider; the spans are left open.
    EXPECT_EQ(QList<int>({row, column}), QList<int>({10, 1}));

    // The eight arrow buttons.
    for (const char* name : {"globalAreaDownBtn", "globalAreaUpBtn", "trendingAreaDownBtn", "trendingAreaUpBtn",
                             "eegAreaDownBtn", "eegAreaUpBtn", "autoScrollDownBtn", "autoScrollUpBtn"}) {
        SCOPED_TRACE(name);
        auto* b = dialog.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_TRUE(b->isFlat());
        // With autoDefault on, a focused button in a dialog would take the Return key for itself.
        // It has to be off so that Return reaches the dialog's default button, which the second
        // test relies on.
        EXPECT_FALSE(b->autoDefault());
        EXPECT_EQ(b->iconSize(), QSize(23, 14));
        // A pixmap that is not null shows that the icon's image was found and could be loaded.
        EXPECT_FALSE(b->icon().pixmap(QSize(23, 14)).isNull());
    }
    // The default button is the one that QDialog clicks on Return when the focused widget does not
    // use the key.
    EXPECT_TRUE(dialog.saveUserSettingsBtn->isDefault());
    EXPECT_FALSE(dialog.addNewTypeBtn->autoDefault());

    // Focus chain in the form's order.
    const char* const chain[] = {"saveUserSettingsBtn",        "abortUserSettingsBtn",    "tabWidget",
                                 "predefinedTypesTableWidget", "userdefinedTypesTableWidget", "adjustplayerbtnSlider",
                                 "adjustplayerbtnSpinbox",     "localDistributorRadioBtn", "startDistributorCheckBox",
                                 "networkDistributorRadioBtn", "distributorIPLineEdit",   "distributorPortLineEdit"};
    QWidget* at = dialog.saveUserSettingsBtn;
    // Starts at 1 because the save button, entry 0, is the point of departure.
    for (size_t i = 1; i < std::size(chain); ++i) {
        QWidget* next = at->nextInFocusChain();
        auto* expected = dialog.findChild<QWidget*>(QLatin1String(chain[i]));
        // A widget with a focus proxy stands in the chain through its proxy's children.
        int steps = 0;
        // Walks on until the expected widget, a widget using it as focus proxy or one of its
        // children is reached. The focus chain is a ring, so without the limit of 20 steps a
        // misplaced widget would be passed over and found later, or the search would not end.
        while (next != expected && next->focusProxy() != expected && !expected->isAncestorOf(next) && steps < 20) {
            next = next->nextInFocusChain();
            ++steps;
        }
        // Repeats the condition because the loop may also have stopped at the step limit.
        EXPECT_TRUE(next == expected || next->focusProxy() == expected || expected->isAncestorOf(next))
            << chain[i - 1] << " -> " << chain[i];
        // Goes on from the listed widget and not from the child or proxy that was reached, so the
        // next pair is measured from the right place.
        at = expected;
    }

    // The first page is found as a marker type editor, and its controls among its own children.
    auto* editor = dialog.findChild<MarkerTypeEditor*>("markertypetab");
    // Ends the test if the lookup by name gives another object than the member, since the checks
    // below use the editor.
    ASSERT_EQ(editor, dialog.markertypetab);
    EXPECT_EQ(dialog.tabWidget->widget(0), editor);
    for (const char* name : {"addNewTypeBtn", "loadDefinedTypesBtn", "markerListsCmb"})
        EXPECT_NE(editor->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
}

TEST(SettingsDialogForm, ReturnOnAnyButtonClicksSave)
{
    TempDataFolder folder;
    SettingsDialog dialog(nullptr, kViewerName, QString::fromLatin1(kCommonConfigName));
    // Counters show both that the right button was clicked and how often; a flag would not notice
    // a second click from one key press.
    int saves = 0;
    QObject::connect(dialog.saveUserSettingsBtn, &QPushButton::clicked, [&saves] { ++saves; });
    int adds = 0;
    QObject::connect(dialog.addNewTypeBtn, &QPushButton::clicked, [&adds] { ++adds; });
    // Has to be shown, because a widget in a hidden dialog cannot take the focus, and QDialog
    // looks for a visible default button.
    dialog.show();
    // The page is made current first, so that the button on it is visible and able to take the
    // focus.
    dialog.tabWidget->setCurrentWidget(dialog.markertypetab);
    dialog.activateWindow();
    dialog.addNewTypeBtn->setFocus();
    // The focused button does not act on Return since its autoDefault is off. The key goes on to
    // the dialog, which clicks the save button instead.
    QTest::keyClick(dialog.addNewTypeBtn, Qt::Key_Return);
    // The same again with an arrow button on another page, so the rule is not tied to the marker
    // type page.
    dialog.tabWidget->setCurrentWidget(dialog.scrollMovementTab);
    dialog.findChild<QPushButton*>("eegAreaUpBtn")->setFocus();
    QTest::keyClick(dialog.findChild<QPushButton*>("eegAreaUpBtn"), Qt::Key_Return);
    // Two key presses, one save for each.
    EXPECT_EQ(saves, 2);
    // The button had the focus during the first key press, yet it was not clicked.
    EXPECT_EQ(adds, 0);
}
