/*
 * Turns the on-screen size of a square, measured and typed in by the user, into pixel densities
 * kept in an ini file. init() must follow the constructor: it connects the buttons, reads the
 * stored unit and densities and fills the two fields with the lengths they give. Switching the
 * unit converts the fields in place and stores nothing; Apply writes the densities and then emits
 * the update signal. isMetricSystem says in which unit the field texts are to be read, so both
 * have to change together.
 */
#include <generalsettings/DisplayCalibration.h>

#include <generalsettings/GeneralSettingsCore.h>

#include "GeneralSettingsResources.h"

#include <QDebug>
#include <QMessageBox>
#include <QSettings>

namespace {

const char kGroup[] = "UserSettings/ScreenCalibration/";

QString key(const char* name)
{
    return QLatin1String(kGroup) + QLatin1String(name);
}

QString shown(float value)
{
    return QString::number(static_cast<double>(value), 'f', 1);
}

// Stored as text, so that every reader gets the same single-precision value back.
QString stored(float value)
{
    return QString::number(static_cast<double>(value), 'g', 9);
}

} // namespace

DisplayCalibration::DisplayCalibration(QWidget* parent)
    : QDialog(parent)
{
    initGeneralSettingsResources();
    setupUi(this);
}

DisplayCalibration::~DisplayCalibration() = default;

// The 40 pixels left out do not count as part of the measured length. init() and Apply both rely
// on this value; if one of them used another size, a stored density would no longer give back the
// length that was typed in.
int DisplayCalibration::squareHeight() const
{
    return rectangle->height() - 40;
}

int DisplayCalibration::squareWidth() const
{
    return rectangle->width() - 40;
}

void DisplayCalibration::setUnitLabels()
{
    const QString unit = isMetricSystem ? QStringLiteral("cm") : QStringLiteral("inch");
    amplitudeUnitLbl->setText(unit);
    timeResolutionUnitLbl->setText(unit);
}

bool DisplayCalibration::init()
{
    bool connected = true;
    // With &= the remaining connects are still tried after one has failed; the result is judged
    // once at the end.
    connected &= bool(connect(metricSystemRadioBtn, SIGNAL(clicked(bool)), this,
                              SLOT(slot_metricSystemRadioBtnClicked(bool))));
    connected &= bool(connect(imperialRadioBtn, SIGNAL(clicked(bool)), this,
                              SLOT(slot_imperialSystemRadioBtnClicked(bool))));
    connected &= bool(connect(applyBtn, SIGNAL(clicked()), this, SLOT(slot_applyBtnPressed())));
    connected &= bool(connect(cancelBtn, SIGNAL(clicked()), this, SLOT(slot_cancelBtnPressed())));
    if (!connected) {
        qCritical().noquote() << "DisplayCalibration::init() - not all connects successful.";
        return false;
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The two nested groups lead to the same place as key() does in Apply,
    // UserSettings/ScreenCalibration/. Both spellings have to stay in step, or Apply would write
    // values that are not read here.
    QSettings settings(machineSettingsFilePath(QStringLiteral("ScreenCalibration")), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("UserSettings"));
    settings.beginGroup(QStringLiteral("ScreenCalibration"));
    // The member's present value is the default, so a missing key leaves the unit unchanged.
    isMetricSystem = settings.value(QStringLiteral("isMetricSystem"), isMetricSystem).toBool();

    const float H = static_cast<float>(squareHeight());
    const float W = static_cast<float>(squareWidth());
    // The physical dpi of the screen is the fallback when nothing is stored. For centimetres it is
    // divided by 2.54: 96 dots per inch become about 37.8 per centimetre.
    float perY = static_cast<float>(rectangle->physicalDpiY());
    float perX = static_cast<float>(rectangle->physicalDpiX());
    const char* keyY = "dotsPerInch_Y";
    const char* keyX = "dotsPerInch_X";
    if (isMetricSystem) {
        perY /= 2.54f;
        perX /= 2.54f;
        keyY = "dotsPerCm_Y";
        keyX = "dotsPerCm_X";
    }
    bool ok = false;
    // The pixel count cancels out of the default, which leaves perY apart from rounding. A missing
    // key therefore passes as a number, while a stored text that is not one clears ok and makes
    // init() fail.
    const float dotsY = settings.value(QLatin1String(keyY), H / (H * (1.0f / perY))).toFloat(&ok);
    if (!ok) {
        qCritical().noquote() << "DisplayCalibration::init() - amplitudeVal seems not to be a floating point number.";
        return false;
    }
    const float dotsX = settings.value(QLatin1String(keyX), W / (W * (1.0f / perX))).toFloat(&ok);
    if (!ok) {
        qCritical().noquote()
            << "DisplayCalibration::init() - timeResolutionVal seems not to be a floating point number.";
        return false;
    }
    // setChecked() does not emit clicked(), so the unit slots stay quiet here and the fields are
    // not converted.
    if (isMetricSystem)
        metricSystemRadioBtn->setChecked(true);
    else
        imperialRadioBtn->setChecked(true);
    setUnitLabels();
    // A length is pixels divided by dots per unit: 378 pixels at 37.8 dots per centimetre are
    // shown as 10.0.
    amplitudeLineEdit->setText(shown(H / dotsY));
    timeResolutionLineEdit->setText(shown(W / dotsX));
    settings.sync();
    return true;
}

void DisplayCalibration::slot_applyBtnPressed()
{
    bool okHeight = false;
    bool okWidth = false;
    const float h = amplitudeLineEdit->text().toFloat(&okHeight);
    const float w = okHeight ? timeResolutionLineEdit->text().toFloat(&okWidth) : 0.0f;
    if (!okHeight || !okWidth) {
        qCritical().noquote()
            << "DisplayCalibration::slot_applyBtnPressed - could not convert text to floating point number.";
        emit sig_sendError();
        return;
    }
    // Compared in single precision: a length entered as 0.1 is refused with the others.
    if (!(h > 0.1f) || !(w > 0.1f)) {
        // The negated comparisons also bring a NaN here, since it compares false with any number.
        const QString title = tr("Display calibration");
        const QString text = tr("The values you chose are too small. Please use values higher than 0.1.");
        qWarning().noquote() << "DisplayCalibration:" << text;
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
        return;
    }
    float heightCm = h;
    float widthCm = w;
    float heightInch = h;
    float widthInch = w;
    if (isMetricSystem) {
        heightInch = static_cast<float>(static_cast<double>(h) / 2.54);
        widthInch = static_cast<float>(static_cast<double>(w) / 2.54);
    } else {
        heightCm = static_cast<float>(static_cast<double>(h) * 2.54);
        widthCm = static_cast<float>(static_cast<double>(w) * 2.54);
    }
    const float H = static_cast<float>(squareHeight());
    const float W = static_cast<float>(squareWidth());
    const QString path = machineSettingsFilePath(QStringLiteral("ScreenCalibration"));
    QSettings settings(path, QSettings::IniFormat);
    // Both pairs of densities are written whichever unit is selected, so a reader can take either
    // without converting. For 400 pixels measured as 10 cm, these are 40 dots per centimetre and
    // 101.6 per inch.
    settings.setValue(key("isMetricSystem"), isMetricSystem);
    settings.setValue(key("dotsPerCm_Y"), stored(H / heightCm));
    settings.setValue(key("dotsPerCm_X"), stored(W / widthCm));
    settings.setValue(key("dotsPerInch_Y"), stored(H / heightInch));
    settings.setValue(key("dotsPerInch_X"), stored(W / widthInch));
    // setValue() only changes the values in memory. The sync forces the write, so that status()
    // can report a failure while the dialog is still open.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        const QString title = tr("Display calibration");
        const QString text = tr("The display calibration could not be stored in %1.").arg(path);
        qCritical().noquote() << "DisplayCalibration::slot_applyBtnPressed -" << text;
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
        return;
    }
    // Emitted after the sync, so a receiver that reads the file finds the new values.
    emit sig_updateScrenCalibration();
    close();
}

void DisplayCalibration::slot_cancelBtnPressed()
{
    close();
}

// Converts from the displayed text, which carries one decimal, so the rounding stays: 10.0 cm
// becomes 3.9 inch, and switching back gives 9.9 cm. slotName only serves the log message.
void DisplayCalibration::switchUnit(bool toMetric, const char* slotName)
{
    isMetricSystem = toMetric;
    setUnitLabels();
    bool okHeight = false;
    bool okWidth = false;
    const float h = amplitudeLineEdit->text().toFloat(&okHeight);
    const float w = okHeight ? timeResolutionLineEdit->text().toFloat(&okWidth) : 0.0f;
    if (!okHeight || !okWidth) {
        qCritical().noquote() << QStringLiteral("DisplayCalibration::%1 - could not convert text to floating point "
                                                "number.")
                                     .arg(QLatin1String(slotName));
        emit sig_sendError();
        return;
    }
    const auto convert = [&](float value) {
        return toMetric ? static_cast<float>(static_cast<double>(value) * 2.54)
                        : static_cast<float>(static_cast<double>(value) / 2.54);
    };
    amplitudeLineEdit->setText(shown(convert(h)));
    timeResolutionLineEdit->setText(shown(convert(w)));
}

void DisplayCalibration::slot_imperialSystemRadioBtnClicked(bool)
{
    // clicked() also comes when the button that is already selected is pressed again; without this
    // test the lengths would be converted a second time.
    if (isMetricSystem)
        switchUnit(false, "slot_imperialSystemRadioBtnClicked");
}

void DisplayCalibration::slot_metricSystemRadioBtnClicked(bool)
{
    if (!isMetricSystem)
        switchUnit(true, "slot_metricSystemRadioBtnClicked");
}
