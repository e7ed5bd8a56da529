#include <vireonixviewerspectrogram/VireonixSpectrogramWidget.h>

#include <vireonixviewerspectrogram/VireonixTFPlotTimeLine.h>
#include <vireonixviewerspectrogram/VireonixTFPlotWidget.h>

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

using boost::posix_time::ptime;

VireonixSpectrogramWidget::VireonixSpectrogramWidget(QWidget* parent) : QWidget(parent)
{
}

bool VireonixSpectrogramWidget::init(DBPatientsWatcher* watcher)
{
    patientsWatcher = watcher;
    QWidget* splitter = parentWidget();
    QWidget* page = splitter ? splitter->parentWidget() : nullptr;
    bool found = page && page->findChild<QWidget*>(QStringLiteral("globalTimePlot"));
    found = found && splitter->findChild<QPushButton*>(QStringLiteral("spectrogramLeftBtn"))
            && splitter->findChild<QPushButton*>(QStringLiteral("spectrogramRightBtn"));
    found = found && findChild<VireonixTFPlotTimeLine*>(QStringLiteral("spectrogramTimeLine"))
            && findChild<QSlider*>(QStringLiteral("maxIntensitySlider"))
            && findChild<QWidget*>(QStringLiteral("maxIntensityColorWidget"));
    for (const char* name : {"minIntensityColorLbl", "maxIntensityColorLbl", "minIntensityColorLbl2", "maxIntensityColorLbl2"})
        found = found && findChild<QLabel*>(QString::fromLatin1(name));
    found = found && findChild<QComboBox*>(QStringLiteral("spectrogramZoomDropDown"))
            && findChild<VireonixTFPlotWidget*>(QStringLiteral("vireonixTFPlotWidget"));
    if (!found) {
        qCritical() << "VireonixSpectrogramWidget::initializeWidgets() - findChild returned NULL.";
        return false;
    }
    emit sig_openPatientCompleted();
    return true;
}

void VireonixSpectrogramWidget::setPatient(const DBConnectionArgs& args, int patient)
{
    dbConnectionArgs = args;
    patientID = patient;
}

void VireonixSpectrogramWidget::setFilesToOpen(QStringList files) { filesToOpen = files; }
void VireonixSpectrogramWidget::setRecordingBeginTime(ptime time) { recordingBeginTime = time; }
void VireonixSpectrogramWidget::setRecordingEndTime(ptime time) { recordingEndTime = time; }
void VireonixSpectrogramWidget::setEEGSelBeginTime(ptime time) { eegSelBeginTime = time; }
void VireonixSpectrogramWidget::setEEGSelEndTime(ptime time) { eegSelEndTime = time; }
void VireonixSpectrogramWidget::setSelBeginTime(ptime time) { selBeginTime = time; }
void VireonixSpectrogramWidget::setSelEndTime(ptime time) { selEndTime = time; }
ptime VireonixSpectrogramWidget::getSelBeginTime() const { return selBeginTime; }
ptime VireonixSpectrogramWidget::getSelEndTime() const { return selEndTime; }
void VireonixSpectrogramWidget::setSpectrogramViewActive(bool active) { viewActive = active; }

void VireonixSpectrogramWidget::resetWidget()
{
    patientID = -1;
    filesToOpen.clear();
    viewActive = false;
}

void VireonixSpectrogramWidget::moveWindowBy(boost::posix_time::time_duration step)
{
    if (selBeginTime.is_special() || selEndTime.is_special())
        return;
    selBeginTime += step;
    selEndTime += step;
    emit sig_updateEEGPlotPosition(selBeginTime);
}

void VireonixSpectrogramWidget::slot_leftBtnPressed()
{
    if (!selBeginTime.is_special() && !selEndTime.is_special())
        moveWindowBy(-(selEndTime - selBeginTime));
}

void VireonixSpectrogramWidget::slot_rightBtnPressed()
{
    if (!selBeginTime.is_special() && !selEndTime.is_special())
        moveWindowBy(selEndTime - selBeginTime);
}

void VireonixSpectrogramWidget::move30SecondsBack() { moveWindowBy(-boost::posix_time::seconds(30)); }
void VireonixSpectrogramWidget::move30SecondsForward() { moveWindowBy(boost::posix_time::seconds(30)); }

void VireonixSpectrogramWidget::slot_updateEEGSelection(ptime begin, ptime end)
{
    eegSelBeginTime = begin;
    eegSelEndTime = end;
}

void VireonixSpectrogramWidget::slot_updateSelection(ptime begin, ptime end)
{
    selBeginTime = begin;
    selEndTime = end;
}

void VireonixSpectrogramWidget::slot_updateResizeSpectrogramWidget(ptime begin, ptime end)
{
    eegSelBeginTime = begin;
    eegSelEndTime = end;
}

void VireonixSpectrogramWidget::slot_generateSpectrogramImage(s_marker marker, double, double, double)
{
    qCritical() << "VireonixSpectrogramWidget::slot_generateSpectrogramImage - no spectrogram analysis for marker"
                << marker.markerId;
    emit sig_sendError(910, QStringLiteral("VireonixSpectrogramWidget"),
                       tr("The spectrogram image of the marker could not be generated."));
}

void VireonixSpectrogramWidget::slot_onMontageChange(QString name)
{
    montageName = name;
}
