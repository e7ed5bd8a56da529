/*
 * Drives the display calibration dialog with mouse clicks and checks what it shows, signals and
 * stores. The dialog draws a square of 250 pixels; the user types its measured height and width,
 * and Apply turns them into pixel densities in an ini file. The Dialog struct opens and
 * initialises a dialog with spies on its two signals, click() presses its buttons, and stored()
 * reads a density back from the file. The tests share that file's path, and several of them check
 * that it is absent, so they need a data folder in which no calibration has been saved yet.
 */
#include "SettingsTestSupport.h"

#include <generalsettings/DisplayCalibration.h>
#include <generalsettings/GeneralSettingsCore.h>

#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

using vx::test::LogCapture;
using vx::test::MessageBoxAnswerer;

namespace {

// Clicks near the left edge instead of the centre: a radio button reacts only over its indicator
// and label, which the centre of a button stretched by its layout can miss.
void click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

QString calibrationFile()
{
    return machineSettingsFilePath("ScreenCalibration");
}

// Gives -1 for a missing key as well as for a text that is not a number, since the empty string of
// a missing key fails the conversion too. A real density is positive, so the two cannot be
// confused.
float stored(const char* key)
{
    QSettings s(calibrationFile(), QSettings::IniFormat);
    bool ok = false;
    const float value = s.value(QString("UserSettings/ScreenCalibration/") + key).toString().toFloat(&ok);
    return ok ? value : -1.0f;
}

// The member order matters: the spies connect to the dialog, so it has to be constructed before
// them and is destroyed after them. They are connected before init() runs, so signals sent during
// init() count as well.
struct Dialog
{
    DisplayCalibration dialog{nullptr};
    QSignalSpy updated{&dialog, &DisplayCalibration::sig_updateScrenCalibration};
    QSignalSpy errors{&dialog, &DisplayCalibration::sig_sendError};

    // A constructor cannot use the ASSERT macros, so a wrong init() result marks the test as
    // failed but lets it run on. The events are processed so that the shown dialog is laid out
    // before anything is clicked.
    explicit Dialog(bool expectInit = true)
    {
        EXPECT_EQ(dialog.init(), expectInit);
        dialog.show();
        QApplication::processEvents();
    }
    // The height goes to the amplitude field, the width to the time resolution field. A "." leaves
    // a field without digits, which is how the tests get a text that does not convert to a number.
    void enter(const QString& height, const QString& width)
    {
        dialog.amplitudeLineEdit->setText(height);
        dialog.timeResolutionLineEdit->setText(width);
    }
    QString height() const { return dialog.amplitudeLineEdit->text(); }
    QString width() const { return dialog.timeResolutionLineEdit->text(); }
};

TEST(DisplayCalibration, WithoutAFileTheScreensOwnDensityShowsTheSquaresSize)
{
    ASSERT_FALSE(QFile::exists(calibrationFile()));
    Dialog d;
    EXPECT_EQ(d.dialog.windowTitle(), "Display calibration");
    EXPECT_FALSE(d.dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(d.dialog.rectangle->size(), QSize(290, 290));
    EXPECT_TRUE(d.dialog.metricSystemRadioBtn->isChecked());
    EXPECT_EQ(d.dialog.amplitudeUnitLbl->text(), "cm");
    EXPECT_EQ(d.dialog.timeResolutionUnitLbl->text(), "cm");
    // Pixels per inch divided by 2.54 gives pixels per centimetre. At 96 dpi that is about 37.8,
    // so the 250 pixels would show as 6.6 cm.
    const double perCmY = d.dialog.rectangle->physicalDpiY() / 2.54;
    const double perCmX = d.dialog.rectangle->physicalDpiX() / 2.54;
    EXPECT_EQ(d.height(), QString::number(250 / perCmY, 'f', 1));
    EXPECT_EQ(d.width(), QString::number(250 / perCmX, 'f', 1));
    EXPECT_EQ(d.dialog.amplitudeLineEdit->inputMask(), "00.0");
    EXPECT_TRUE(d.dialog.applyBtn->isDefault());
    // The square to measure: 250 pixels inside the rectangle, its edges 20 pixels in.
    const QImage picture = d.dialog.rectangle->grab().toImage();
    // The pixel positions below hold only if the picture has one pixel per widget unit, hence the
    // size check first.
    ASSERT_EQ(picture.size(), QSize(290, 290));
    // The square starts at 20 and is 250 pixels long, so its last pixel is 20 + 250 - 1 = 269.
    // With the same 20 pixels left over on the far side, this makes up the 290 of the rectangle.
    EXPECT_EQ(picture.pixelColor(20, 145), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(269, 145), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(145, 20), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(145, 269), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(145, 145), QColor(Qt::white));
    // Positions 10 and 280 lie in the margins, so the square must not reach beyond its edges.
    EXPECT_NE(picture.pixelColor(10, 145), QColor(Qt::black));
    EXPECT_NE(picture.pixelColor(280, 145), QColor(Qt::black));
    EXPECT_FALSE(d.dialog.windowIcon().isNull());
    // The offscreen screen (800 x 600) is lower than the dialog with this font: the picture is
    // taken unshown, at a height that holds every row.
    DisplayCalibration unshown(nullptr);
    ASSERT_TRUE(unshown.init());
    unshown.resize(570, 760);
    // A hidden widget does not get its layout updated by resize() alone, so the layout is
    // activated by hand before positions are read.
    unshown.layout()->activate();
    // The description under the square must not overlap it.
    EXPECT_GE(unshown.timeResolutionDescLbl->mapTo(&unshown, QPoint(0, 0)).y(),
              unshown.rectangle->geometry().bottom());
    vx::test::saveScreenshot(unshown, "DisplayCalibration");
}

TEST(DisplayCalibration, ApplyStoresPixelsPerCentimetreAndInchForBothAxes)
{
    Dialog d;
    // 250 / 6.6 = 37.88 pixels per centimetre, and 37.88 * 2.54 = 96.21 pixels per inch. Both
    // units are stored, whichever one the lengths were entered in.
    d.enter("6.6", "6.6");
    click(d.dialog.applyBtn);
    EXPECT_EQ(d.updated.count(), 1);
    EXPECT_FALSE(d.dialog.isVisible());
    EXPECT_NEAR(stored("dotsPerCm_Y"), 37.88f, 0.01f);
    EXPECT_NEAR(stored("dotsPerCm_X"), 37.88f, 0.01f);
    EXPECT_NEAR(stored("dotsPerInch_Y"), 96.21f, 0.01f);
    EXPECT_NEAR(stored("dotsPerInch_X"), 96.21f, 0.01f);
    QSettings s(calibrationFile(), QSettings::IniFormat);
    EXPECT_EQ(s.value("UserSettings/ScreenCalibration/isMetricSystem").toString(), "true");

    // An EEG plot made now draws at the stored density.
    VireonixEEGPlot plot;
    // The plot is given nothing from the dialog, so equal densities show that it picks up the
    // stored calibration by itself.
    plot.updateScrenCalibration();
    EXPECT_FLOAT_EQ(static_cast<float>(plot.dotsPerCmY), stored("dotsPerCm_Y"));
    EXPECT_FLOAT_EQ(static_cast<float>(plot.dotsPerCmX), stored("dotsPerCm_X"));

    // Reopened, the dialog shows the lengths it was given.
    Dialog again;
    EXPECT_EQ(again.height(), "6.6");
    EXPECT_EQ(again.width(), "6.6");
}

TEST(DisplayCalibration, SwitchingUnitsConvertsTheShownLengths)
{
    Dialog d;
    // 10.0 / 2.54 = 3.94 shows as 3.9, and 5.0 / 2.54 = 1.97 shows as 2.0.
    d.enter("10.0", "5.0");
    click(d.dialog.imperialRadioBtn);
    EXPECT_EQ(d.height(), "3.9");
    EXPECT_EQ(d.width(), "2.0");
    EXPECT_EQ(d.dialog.amplitudeUnitLbl->text(), "inch");
    EXPECT_EQ(d.dialog.timeResolutionUnitLbl->text(), "inch");
    // Converting again on this click would turn 3.9 into 1.5.
    click(d.dialog.imperialRadioBtn); // already chosen
    EXPECT_EQ(d.height(), "3.9");
    // The conversion starts from the rounded text, so the first lengths do not come back: 3.9 *
    // 2.54 = 9.9 and 2.0 * 2.54 = 5.1.
    click(d.dialog.metricSystemRadioBtn);
    EXPECT_EQ(d.height(), "9.9");
    EXPECT_EQ(d.width(), "5.1");
    EXPECT_EQ(d.dialog.amplitudeUnitLbl->text(), "cm");
    EXPECT_EQ(d.errors.count(), 0);

    // A field without digits: the unit switches, the texts stay.
    d.enter(".", "5.0");
    LogCapture log;
    click(d.dialog.imperialRadioBtn);
    EXPECT_EQ(d.errors.count(), 1);
    EXPECT_TRUE(log.contains("DisplayCalibration::slot_imperialSystemRadioBtnClicked - could not convert text to "
                             "floating point number."));
    EXPECT_EQ(d.dialog.amplitudeUnitLbl->text(), "inch");
    EXPECT_EQ(d.width(), "5.0");
    // The same with the width unreadable. The unit is inch by now, so this click is a real switch,
    // and the error count carries on from the one above.
    d.enter("1.0", ".");
    click(d.dialog.metricSystemRadioBtn);
    EXPECT_EQ(d.errors.count(), 2);
    EXPECT_TRUE(log.contains("DisplayCalibration::slot_metricSystemRadioBtnClicked - could not convert text to "
                             "floating point number."));
}

TEST(DisplayCalibration, ACalibrationInInchesReopensInInches)
{
    {
        Dialog d;
        // The unit is chosen before the lengths are entered, because switching afterwards would
        // convert them.
        click(d.dialog.imperialRadioBtn);
        d.enter("2.6", "2.5");
        click(d.dialog.applyBtn);
        ASSERT_EQ(d.updated.count(), 1);
    }
    // 250 / 2.6 = 96.15 and 250 / 2.5 = 100 pixels per inch; the latter is 39.37 per centimetre.
    EXPECT_NEAR(stored("dotsPerInch_Y"), 250 / 2.6f, 0.001f);
    EXPECT_NEAR(stored("dotsPerInch_X"), 100.0f, 0.001f);
    EXPECT_NEAR(stored("dotsPerCm_X"), 250 / (2.5f * 2.54f), 0.001f);
    Dialog d;
    EXPECT_TRUE(d.dialog.imperialRadioBtn->isChecked());
    EXPECT_FALSE(d.dialog.isMetricSystem);
    EXPECT_EQ(d.dialog.amplitudeUnitLbl->text(), "inch");
    EXPECT_EQ(d.height(), "2.6");
    EXPECT_EQ(d.width(), "2.5");
}

TEST(DisplayCalibration, LengthsThatAreTooSmallOrNotNumbersAreNotStored)
{
    struct Case
    {
        const char* height;
        const char* width;
        bool warning; // else a conversion failure
    };
    // The limit itself is refused: 0.1 is already too small, and one bad field is enough. Nothing
    // is stored in any case, so the check for a missing file holds from one case to the next.
    for (const Case& c : {Case{"0.0", "6.6", true}, Case{"6.6", "0.1", true}, Case{"0.1", "0.1", true},
                          Case{".", "6.6", false}, Case{"6.6", ".", false}}) {
        SCOPED_TRACE(std::string(c.height) + " x " + c.width);
        Dialog d;
        d.enter(c.height, c.width);
        // A modal message box would hold up the click until it is answered, so the answerer is in
        // place first.
        MessageBoxAnswerer answerer;
        LogCapture log;
        click(d.dialog.applyBtn);
        EXPECT_EQ(d.updated.count(), 0);
        EXPECT_TRUE(d.dialog.isVisible());
        EXPECT_FALSE(QFile::exists(calibrationFile()));
        if (c.warning) {
            ASSERT_EQ(answerer.boxes.size(), 1);
            EXPECT_EQ(answerer.last().icon, QMessageBox::Warning);
            EXPECT_EQ(answerer.last().title, "Display calibration");
            EXPECT_EQ(answerer.last().text, "The values you chose are too small. Please use values higher than 0.1.");
            EXPECT_EQ(d.errors.count(), 0);
        } else {
            // A text that is not a number is reported through the error signal and the log,
            // without a message box.
            EXPECT_TRUE(answerer.empty());
            EXPECT_EQ(d.errors.count(), 1);
            EXPECT_TRUE(log.contains("DisplayCalibration::slot_applyBtnPressed - could not convert text to floating "
                                     "point number.",
                                     QtCriticalMsg));
        }
    }
}

TEST(DisplayCalibration, CancelStoresNothing)
{
    Dialog d;
    d.enter("9.0", "9.0");
    click(d.dialog.cancelBtn);
    EXPECT_FALSE(d.dialog.isVisible());
    EXPECT_EQ(d.updated.count(), 0);
    EXPECT_FALSE(QFile::exists(calibrationFile()));
}

// The unit flag decides which densities init() reads: the centimetre keys for "true", the inch
// keys for "false". In the second case only the X key is stored and the message still names
// timeResolutionVal, so a missing Y key is not what fails there.
TEST(DisplayCalibration, StoredValuesThatAreNotNumbersFailTheInit)
{
    struct Case
    {
        const char* metric;
        const char* key;
        const char* log;
    };
    for (const Case& c :
         {Case{"true", "dotsPerCm_Y", "DisplayCalibration::init() - amplitudeVal seems not to be a floating point number."},
          Case{"true", "dotsPerCm_X",
               "DisplayCalibration::init() - timeResolutionVal seems not to be a floating point number."},
          Case{"false", "dotsPerInch_Y",
               "DisplayCalibration::init() - amplitudeVal seems not to be a floating point number."}}) {
        SCOPED_TRACE(c.key);
        // Each case gets its own data folder, so the bad key of the case before cannot cause the
        // failure.
        vx::test::TempDataFolder fresh;
        QDir().mkpath(dataFolder("ScreenCalibration"));
        {
            // The settings object is destroyed at the end of this block, which writes the file
            // before its bytes are read for the comparison.
            QSettings s(calibrationFile(), QSettings::IniFormat);
            s.setValue("UserSettings/ScreenCalibration/isMetricSystem", c.metric);
            s.setValue(QString("UserSettings/ScreenCalibration/") + c.key, "abc");
        }
        const QByteArray before = vx::test::readFile(calibrationFile());
        LogCapture log;
        DisplayCalibration dialog(nullptr);
        EXPECT_FALSE(dialog.init());
        EXPECT_TRUE(log.contains(c.log, QtCriticalMsg));
        // A failed init() must not replace the file with defaults.
        EXPECT_EQ(vx::test::readFile(calibrationFile()), before);
    }
}

TEST(DisplayCalibration, AFileThatCannotBeWrittenIsReportedAndTheDialogStaysOpen)
{
    Dialog d;
    // A folder at this path makes writing fail whatever rights the user has. It is made after
    // init(), so the dialog itself starts normally.
    ASSERT_TRUE(QDir().mkpath(calibrationFile())); // a folder in the file's place
    d.enter("6.6", "6.6");
    MessageBoxAnswerer answerer;
    click(d.dialog.applyBtn);
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.last().title, "Display calibration");
    EXPECT_TRUE(answerer.last().text.contains(calibrationFile())) << answerer.describeAll();
    EXPECT_EQ(d.updated.count(), 0);
    EXPECT_TRUE(d.dialog.isVisible());
}

} // namespace
