#include <vireonixviewerspectrogram/VireonixSpectrogramReporting.h>

#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <QDebug>
#include <QMessageBox>
#include <QPainter>

#include <new>

namespace pt = boost::posix_time;

VireonixSpectrogramReporting::VireonixSpectrogramReporting(QWidget* parent) : QWidget(parent) {}

bool VireonixSpectrogramReporting::init()
{
    if (!initializeWidgets()) {
        qCritical().noquote() << "VireonixSpectrogramReporting::init() - Function initializeWidgets() returned with error.";
        return false;
    }
    zoomLevels = {{0, 600}, {1, 300}, {2, 180}, {3, 60}, {4, 30}, {5, 15}};
    if (!cursor) {
        cursor = new (std::nothrow) VireonixTFPlotCursor(this);
        if (!cursor) {
            qCritical().noquote() << "VireonixSpectrogramReporting::init() - Could not allocate instance of PlotCursor().";
            return false;
        }
    }
    cursor->setGeometry(QRect(pos(), size()));
    cursor->show();
    firstRenderPending = true;
    return true;
}

bool VireonixSpectrogramReporting::initializeWidgets()
{
    timeLine = findChild<VireonixTFPlotTimeLine*>(QStringLiteral("spectrogramTimeLine"));
    plotWidget = findChild<VireonixTFPlotWidget*>(QStringLiteral("vireonixTFPlotWidget"));
    if (!timeLine || !plotWidget) {
        qCritical().noquote() << "VireonixSpectrogramReporting::initializeWidgets() - findChild returned NULL.";
        return false;
    }
    plotWidget->setDataRange(recordingBegin, recordingEnd);
    if (!plotWidget->init()) {
        qCritical().noquote() << "VireonixSpectrogramReporting->initializeWidgets() - _vireonixTFPlotWidget->init() "
                                 "failed.";
        return false;
    }
    timeLine->referenceTime = recordingBegin;
    timeLine->endTime = recordingEnd;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    timeLine->setSizePolicy(policy);
    timeLine->setMinimumSize(0, 24);
    timeLine->setMaximumSize(999999, 24);
    if (!timeLine->init()) {
        qCritical().noquote() << "VireonixSpectrogramReporting->initializeWidgets() - plotTimeLine->init() failed.";
        return false;
    }
    return true;
}

void VireonixSpectrogramReporting::adjustToMontage(QString montageName)
{
    if (montageName == QLatin1String("Three channels")) {
        resize(width(), 450);
        imageHeight = 500;
    } else if (montageName == QLatin1String("Bipolar")) {
        resize(width(), 300);
        imageHeight = 350;
    }
}

void VireonixSpectrogramReporting::slot_ControllerInitialized(std::vector<QString>& montageChannels)
{
    if (!plotWidget || !plotWidget->initializeTFplot(montageChannels))
        qCritical().noquote() << "VireonixSpectrogramReporting::slot_ControllerInitialized() - "
                                 "VireonixTFPlotWidget::initializeTFplot() failed.";
}

void VireonixSpectrogramReporting::slot_generateSpectrogramImage(s_marker marker)
{
    busy = true;
    markerId = marker.markerId;
    zoomIndex = 2;
    const pt::ptime t = marker.beginTimePoint;
    highlightBegin = t.is_special() ? t : t - pt::seconds(10);
    highlightEnd = t.is_special() ? t : t + pt::seconds(50);
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setBrush(group, QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    if (timeLine) {
        timeLine->setCanvasBackground(Qt::white);
        timeLine->canvas()->setAutoFillBackground(true);
        timeLine->setFontSize(11);
    }
    if (plotWidget)
        plotWidget->setAppearance(Qt::white, 11, 11);
    windowBegin = t.is_special() ? t : t - pt::seconds(30);
    windowEnd = t.is_special() ? t : t + pt::seconds(150);
    if (patientId != -1) {
        if (timeLine) {
            timeLine->initializeXAxis(zoomLevels, 2);
            timeLine->moveToTime(windowBegin, windowEnd);
        }
        emit sig_updateSpectrogram(windowBegin, windowEnd);
    }
}

QPixmap VireonixSpectrogramReporting::renderImage()
{
    QPixmap pixmap(size());
    pixmap.fill(Qt::white);
    render(&pixmap, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return pixmap;
}

void VireonixSpectrogramReporting::slot_handleSpectrogramData(VireonixSpectrogramContainer& spectrogramData)
{
    if (!busy)
        return;
    if (plotWidget) {
        const auto level = zoomLevels.find(zoomIndex);
        plotWidget->addSpectrogramData(windowBegin, windowEnd, spectrogramData,
                                       level == zoomLevels.end() ? 0.0 : level->second);
    }
    if (firstRenderPending) {
        renderImage();
        firstRenderPending = false;
    }
    if (cursor && timeLine) {
        cursor->show();
        const double offset = timeLine->timeOffset;
        const double begin = recordingBegin.is_special() || highlightBegin.is_special()
            ? 0.0
            : vxtf::durationSeconds(highlightBegin - recordingBegin);
        const double length = highlightBegin.is_special() || highlightEnd.is_special()
            ? 0.0
            : vxtf::durationSeconds(highlightEnd - highlightBegin);
        const int x = mapPlotXToParentX(timeLine, begin + offset);
        const int w = mapPlotXToParentX(timeLine, length + offset) - mapPlotXToParentX(timeLine, offset);
        cursor->setCursorGeometry(QPoint(x, height() - 5), QSize(w, timeLine->height()));
    }
    const QPixmap image = renderImage().scaled(1000, imageHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    busy = false;
    emit sig_spectrogramImageResult(markerId, image);
}

void VireonixSpectrogramReporting::slot_saInitIncomplete()
{
    if (busy)
        qCritical().noquote() << "VireonixSpectrogramWidget::slot_saInitIncomplete(): The initialization of the "
                                 "Spectrogram Analysis has not been completed.";
}

void VireonixSpectrogramReporting::slot_errorFromSpectrogramAnalysis(QString errorMsg)
{
    // Only a request of the renderer's own ends here; the page reports its own failures.
    if (!busy)
        return;
    QMessageBox box(QMessageBox::Critical, tr("Spectrogram analysis"),
                    tr("Spectrogram Analysis reported an error: ") + errorMsg, QMessageBox::Ok, this);
    box.exec();
    busy = false;
    emit sig_sendError(-1, errorMsg, QString());
    // No picture: the caller stops waiting for this marker.
    emit sig_spectrogramImageResult(markerId, QPixmap());
}
