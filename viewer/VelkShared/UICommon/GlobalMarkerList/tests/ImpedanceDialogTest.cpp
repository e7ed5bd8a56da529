// The impedance dialog: its form, a measurement in the read-only table, and unequal lists.

#include "WidgetTestSupport.h"

#include <globalmarkerlist/ImpedanceDialog.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace pt = boost::posix_time;
using namespace vx::test;

namespace {

s_impedanceMeasurement measurement(const QStringList& electrodes, const QStringList& values, const char* time)
{
    s_impedanceMeasurement m;
    m.electrodes = electrodes;
    m.values = values;
    for (int i = 0; i < values.size(); ++i)
        m.numericValues << values.at(i).toDouble();
    m.time = pt::time_from_string(time);
    return m;
}

// GoogleTest builds a new fixture for each test, so each one starts with a dialog on which init()
// has not run. The look-ups use the form's object names exactly as spelled there, including
// "impdanceMeasurementTimeLbl".
struct ImpedanceDialogTest : ::testing::Test
{
    ImpedanceDialog dialog;
    QTableWidget* table() const { return dialog.findChild<QTableWidget*>(QStringLiteral("impedanceTableWidget")); }
    QLabel* timeLabel() const { return dialog.findChild<QLabel*>(QStringLiteral("impdanceMeasurementTimeLbl")); }
};

TEST_F(ImpedanceDialogTest, Form)
{
    EXPECT_EQ(dialog.objectName(), QStringLiteral("impadanceDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Impedance"));
    EXPECT_EQ(dialog.size(), QSize(319, 361));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("impedanceAtDescLbl"))->text(),
              QStringLiteral("Impedance values at"));
    // The form's own text, visible until init() succeeds; the test with unequal lists uses it to
    // show that nothing was written.
    EXPECT_EQ(timeLabel()->text(), QStringLiteral("2018-12-07 11:11:11.000"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("closeBtn"))->text(), QStringLiteral("Close"));
    ASSERT_NE(table(), nullptr);
    EXPECT_EQ(table()->columnCount(), 2);
    EXPECT_EQ(table()->horizontalHeaderItem(0)->text(), QStringLiteral("Electrode"));
    EXPECT_EQ(table()->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
    EXPECT_EQ(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(table()->showDropIndicator());
    EXPECT_TRUE(table()->horizontalHeader()->stretchLastSection());
    EXPECT_TRUE(table()->verticalHeader()->isHidden());
    EXPECT_FALSE(table()->verticalHeader()->stretchLastSection());
}

TEST_F(ImpedanceDialogTest, FillsReadOnlyRowsAndTheTime)
{
    ASSERT_TRUE(dialog.init(measurement({"E1", "E2", "REF"}, {"4.2 kOhm", "5.0 kOhm", "12 kOhm"},
                                        "2024-05-07 10:15:30.250")));
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_EQ(table()->item(2, 0)->text(), QStringLiteral("REF"));
    EXPECT_EQ(table()->item(2, 1)->text(), QStringLiteral("12 kOhm"));
    // The item flags are checked in addition to the table's edit triggers, so the cells stay
    // read-only even if the triggers are changed.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_FALSE(table()->item(r, c)->flags() & Qt::ItemIsEditable) << r << "," << c;
    EXPECT_EQ(timeLabel()->text(), QStringLiteral("2024-05-07 10:15:30.250"));
    // Double-clicking a cell opens no editor.
    dialog.show();
    // The cell's rectangle is only dependable once the window is shown and laid out; the double
    // click is aimed at its centre.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    saveScreenshot(&dialog, QStringLiteral("impedancedialog"));
    const QRect cell = table()->visualItemRect(table()->item(0, 1));
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // The default editor for a text cell is a QLineEdit below the table, so finding none means
    // that no editing began.
    EXPECT_EQ(table()->findChild<QLineEdit*>(), nullptr);
    // Close ends the dialog.
    dialog.findChild<QPushButton*>(QStringLiteral("closeBtn"))->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ImpedanceDialogTest, EmptyMeasurementAndWholeSecond)
{
    ASSERT_TRUE(dialog.init(measurement({}, {}, "2024-05-07 10:15:30")));
    EXPECT_EQ(table()->rowCount(), 0);
    // The dialog shows a whole second without decimals; timeTextFromPtime() would add ".000" here.
    EXPECT_EQ(timeLabel()->text(), QStringLiteral("2024-05-07 10:15:30"));
}

// Three electrodes against two values: init() has to refuse before it touches the table or the
// time label, so no partly filled measurement is ever shown.
TEST_F(ImpedanceDialogTest, UnequalListsFailWithoutARow)
{
    LogCapture log;
    EXPECT_FALSE(dialog.init(measurement({"E1", "E2", "E3"}, {"1", "2"}, "2024-05-07 10:15:30")));
    EXPECT_TRUE(log.contains(QStringLiteral("ImpedanceDialog::init() - impedance measurement has not an equal number of "
                                            "electrodes according to available values."),
                             QtCriticalMsg));
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(timeLabel()->text(), QStringLiteral("2018-12-07 11:11:11.000"));
}

// Run modally as the table runs it: closing the window ends the run.
TEST_F(ImpedanceDialogTest, ClosingTheWindowEndsTheModalRun)
{
    ASSERT_TRUE(dialog.init(measurement({"E1"}, {"1"}, "2024-05-07 10:15:30")));
    // The timer can only fire once exec() runs its event loop, so close() meets a dialog that is
    // really running modally. If closing did not end that loop, exec() would not return and the
    // test would hang.
    QTimer::singleShot(0, &dialog, [this] { dialog.close(); });
    dialog.exec();
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
