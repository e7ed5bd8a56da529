/*
 * Turns one marker into one finished report picture, one request at a time.
 * slot_generateSpectrogramImage sets the window, the highlight and the busy flag and emits the
 * request; slot_handleSpectrogramData answers it by feeding the plots, fitting labels, aligning
 * the time line, placing the band and composing the picture, then clears busy and emits the
 * result. An analysis error ends the request with a null picture instead. The recording times and
 * the form's child widgets must be in place before init(), and the channel list must arrive before
 * the data, because the plots are built from it.
 */
#include <vireonixviewerspectrogram/VireonixSpectrogramReporting.h>

#include <vireonixviewerspectrogram/VireonixTFPlot.h>
#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <qwt_color_map.h>
#include <qwt_interval.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

#include <QDebug>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>
#include <QFontMetrics>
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
    // Level number to window length in seconds. Reports use level 2, whose 180 s equal the 30 s
    // before plus the 150 s after the marker; if one changes, the other has to follow, or the axis
    // and the requested data differ in length.
    zoomLevels = {{0, 600}, {1, 300}, {2, 180}, {3, 60}, {4, 30}, {5, 15}};
    // A repeated init() keeps the cursor it already has. As the child created last it is stacked
    // above the plots and the time line, and this widget deletes it.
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
    // Both children are looked up by object name, so the form must already be set up on this
    // widget, with these names unchanged.
    timeLine = findChild<VireonixTFPlotTimeLine*>(QStringLiteral("spectrogramTimeLine"));
    plotWidget = findChild<VireonixTFPlotWidget*>(QStringLiteral("vireonixTFPlotWidget"));
    if (!timeLine || !plotWidget) {
        qCritical().noquote() << "VireonixSpectrogramReporting::initializeWidgets() - findChild returned NULL.";
        return false;
    }
    // The recording times are copied here and into the time line below, so they have to be set
    // before init(). The band's position is later computed from recordingBegin and must rest on
    // the same reference time.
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
    // Equal minimum and maximum fix the height at 24. The spacer and alignTimeLine read
    // maximumHeight() as the actual height.
    timeLine->setMinimumSize(0, 24);
    timeLine->setMaximumSize(999999, 24);
    if (!timeLine->init()) {
        qCritical().noquote() << "VireonixSpectrogramReporting->initializeWidgets() - plotTimeLine->init() failed.";
        return false;
    }
    // The form's grid would share the width between the spacer's column and the time line's, so
    // that the axis began in the middle of the plots. The grid keeps the row (the spacer holds
    // its height); alignTimeLine places the time line under the plots' canvas.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // Once the time line has left the grid this gives -1, so a second init() skips the block
        // and timeLineRow keeps its value.
        const int index = grid->indexOf(timeLine);
        if (index >= 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            QLayoutItem* beside = grid->itemAtPosition(row, 0);
            if (QSpacerItem* spacer = beside ? beside->spacerItem() : nullptr) {
                // This only ends the layout's control; the time line remains a child of this
                // widget and is still rendered with it.
                grid->removeWidget(timeLine);
                spacer->changeSize(spacer->sizeHint().width(), timeLine->maximumHeight(), QSizePolicy::Fixed,
                                   QSizePolicy::Fixed);
                timeLineRow = row;
                // A changed spacer size takes effect only after the layout has been invalidated.
                grid->invalidate();
            }
        }
    }
    return true;
}

void VireonixSpectrogramReporting::adjustToMontage(QString montage)
{
    // Any other montage name still appears in the picture's title but leaves the widget's size and
    // imageHeight as they were.
    montageName = montage;
    if (montage == QLatin1String("Three channels")) {
        resize(width(), 450);
        imageHeight = 500;
    } else if (montage == QLatin1String("Bipolar")) {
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
    // A special begin time is passed on as it is, and the band then gets start and length 0.
    // Otherwise a marker at 10:00:00 gives a band from 09:59:50 to 10:00:50.
    highlightBegin = t.is_special() ? t : t - pt::seconds(10);
    highlightEnd = t.is_special() ? t : t + pt::seconds(50);
    QPalette p = palette();
    // All three colour groups are set so that the background is white whether or not the widget is
    // active or enabled.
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
    // For the marker at 10:00:00 this is 09:59:30 to 10:02:30.
    windowBegin = t.is_special() ? t : t - pt::seconds(30);
    windowEnd = t.is_special() ? t : t + pt::seconds(150);
    if (patientId != -1) {
        if (timeLine) {
            timeLine->initializeXAxis(zoomLevels, 2);
            timeLine->moveToTime(windowBegin, windowEnd);
        }
        // Comes last because a direct connection may deliver the data before emit returns, and
        // slot_handleSpectrogramData reads the window, the highlight and the time line set above.
        emit sig_updateSpectrogram(windowBegin, windowEnd);
    }
}

void VireonixSpectrogramReporting::alignTimeLine()
{
    // The form's grid shares the renderer's width between the spacer's and the time line's
    // columns, so the axis would begin in the middle of the plots: its canvas is placed under
    // the plots' canvas instead, from their left to their right edge.
    if (!timeLine || !plotWidget || plotWidget->getPlots().empty())
        return;
    // The outer layout goes first: it gives the plot container its size, which the container's own
    // layout then shares out among the plots.
    if (QLayout* own = layout())
        own->activate();
    if (QLayout* plots = plotWidget->layout())
        plots->activate();
    VireonixTFPlot* plot = plotWidget->getPlots().front();
    if (!plot || !plot->canvas())
        return;
    plot->updateLayout();
    const QRect plotCanvas(plot->canvas()->mapTo(this, QPoint(0, 0)), plot->canvas()->size());
    if (plotCanvas.width() <= 0)
        return;
    // The last row, at the renderer's bottom edge (the grid has no margins).
    const int y = timeLineRow >= 0 ? height() - timeLine->maximumHeight() : timeLine->y();
    // The time line's canvas keeps its margins for the labels at both ends; twice, as they
    // follow the width.
    for (int pass = 0; pass < 2; ++pass) {
        timeLine->updateLayout();
        const QRect lineCanvas = timeLine->canvas()->geometry();
        const int left = lineCanvas.x();
        const int right = timeLine->width() - lineCanvas.right() - 1;
        timeLine->setGeometry(plotCanvas.x() - left, y, plotCanvas.width() + left + right, timeLine->maximumHeight());
    }
    timeLine->updateLayout();
}

QPixmap VireonixSpectrogramReporting::renderImage()
{
    QPixmap pixmap(size());
    pixmap.fill(Qt::white);
    render(&pixmap, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return pixmap;
}

void VireonixSpectrogramReporting::fitLabels()
{
    if (!plotWidget)
        return;
    for (VireonixTFPlot* plot : plotWidget->getPlots()) {
        if (!plot || !plot->canvas())
            continue;
        if (plot->frequencyScaleDraw)
            plot->frequencyScaleDraw->edgeLabelsInside = true;
        // The rotated channel title runs along the plot's height, with a little room at its ends.
        const int room = plot->height() - 16;
        // Tries sizes downwards from the current one until the title fits. From 11 it measures 11
        // to 7 and otherwise ends at 6 without measuring; a title already at 6 or below keeps its
        // size.
        int size = plot->axisTitle(QwtPlot::yLeft).font().pointSize();
        QFont font = plot->axisTitle(QwtPlot::yLeft).font();
        for (; size > 6; --size) {
            font.setPointSize(size);
            if (QFontMetrics(font).horizontalAdvance(plot->title) <= room)
                break;
        }
        plot->setTitleFontSize(size);
        plot->updateLayout();
    }
}

QPixmap VireonixSpectrogramReporting::reportImage()
{
    constexpr int kWidth = 1000;
    constexpr qreal kResolution = 2.0;
    // An empty widget gives a null pixmap, which also avoids dividing by zero in the scaling
    // below.
    if (width() <= 0 || height() <= 0)
        return QPixmap();
    // The largest size of the widget's shape that fits the limits: 800 x 300 with imageHeight 350
    // becomes 933 x 350.
    const QSize body = size().scaled(kWidth, imageHeight, Qt::KeepAspectRatio);
    QFont titleFont = font();
    titleFont.setPointSize(13);
    titleFont.setBold(true);
    QFont textFont = font();
    textFont.setPointSize(11);
    const QFontMetrics titleMetrics(titleFont), textMetrics(textFont);
    const int header = titleMetrics.height() + 10;
    // Room for 8 above the colour bar, the bar, 2 below it, one line of labels and 6 at the
    // bottom; barTop and labelTop below use the same distances.
    const int footer = textMetrics.height() * 2 + 16;

    // The pixmap has 2000 pixels across, but with the device pixel ratio set before painting
    // starts, all drawing coordinates stay in units of 1000.
    QPixmap image(QSize(kWidth, header + body.height() + footer) * kResolution);
    image.setDevicePixelRatio(kResolution);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    const QString title = tr("Spectrogram");
    painter.drawText(QRect(4, 0, kWidth, header), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setFont(textFont);
    painter.drawText(QRect(4 + titleMetrics.horizontalAdvance(title) + 24, 0, kWidth, header),
                     Qt::AlignLeft | Qt::AlignVCenter, tr("Montage: %1").arg(montageName));

    // The plots drawn at the picture's resolution, not a screen grab scaled up.
    painter.save();
    // Moving before scaling keeps the header's height unscaled; save() and restore() keep both
    // away from the colour scale.
    painter.translate(0, header);
    painter.scale(qreal(body.width()) / width(), qreal(body.height()) / height());
    // Without DrawWindowBackground the picture's own white fill shows behind the children, among
    // them the cursor band.
    render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    painter.restore();

    // The colour scale: the plots' colour map from the lowest to the highest intensity shown.
    const int maxIntensity = plotWidget ? plotWidget->maxIntensity : 23;
    const QString caption = tr("Amplitude");
    const int barTop = header + body.height() + 8, barHeight = textMetrics.height();
    const int barLeft = 4 + textMetrics.horizontalAdvance(caption) + 12, barWidth = 300;
    painter.drawText(QRect(4, barTop, barLeft, barHeight), Qt::AlignLeft | Qt::AlignVCenter, caption);
    const VireonixColorMap colours;
    const QwtInterval unit(0.0, 1.0);
    // Each one-unit stripe takes the colour at its centre, so the values run from 0.5/300 to
    // 299.5/300 and never leave the unit interval.
    for (int x = 0; x < barWidth; ++x)
        painter.fillRect(QRectF(barLeft + x, barTop, 1.0, barHeight), QColor::fromRgba(colours.rgb(unit, (x + 0.5) / barWidth)));
    painter.setPen(QColor(90, 90, 90));
    painter.drawRect(QRectF(barLeft, barTop, barWidth, barHeight));
    painter.setPen(Qt::black);
    const int labelTop = barTop + barHeight + 2;
    // The left end stands for 20 dB below the maximum, so with a maximum of 23 it is labelled with
    // the amplitude at 3 dB.
    painter.drawText(QRect(barLeft, labelTop, barWidth, textMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                     VireonixTFPlotWidget::amplitudeText(maxIntensity, 20.0));
    painter.drawText(QRect(barLeft, labelTop, barWidth, textMetrics.height()), Qt::AlignRight | Qt::AlignTop,
                     VireonixTFPlotWidget::amplitudeText(maxIntensity, 0.0));
    // Painting has to be finished before the pixmap is handed to the caller.
    painter.end();
    return image;
}

void VireonixSpectrogramReporting::slot_handleSpectrogramData(VireonixSpectrogramContainer& spectrogramData)
{
    // The page's controller serves this renderer too, so results that arrive without a report
    // request are ignored.
    if (!busy)
        return;
    if (plotWidget) {
        const auto level = zoomLevels.find(zoomIndex);
        plotWidget->addSpectrogramData(windowBegin, windowEnd, spectrogramData,
                                       level == zoomLevels.end() ? 0.0 : level->second);
    }
    if (firstRenderPending) {
        // The returned pixmap is dropped; the call is made for its effect on the widgets, since
        // rendering makes Qt lay out children that have never been shown.
        renderImage();
        firstRenderPending = false;
    }
    // The order matters: the title's font size moves the left edge of the plots' canvas, the time
    // line is aligned to that edge, and the band is then measured on the time line.
    fitLabels();
    alignTimeLine();
    if (cursor && timeLine) {
        cursor->show();
        const double offset = timeLine->timeOffset;
        const double begin = recordingBegin.is_special() || highlightBegin.is_special()
            ? 0.0
            : vxtf::durationSeconds(highlightBegin - recordingBegin);
        const double length = highlightBegin.is_special() || highlightEnd.is_special()
            ? 0.0
            : vxtf::durationSeconds(highlightEnd - highlightBegin);
        // An axis value is the seconds since the recording began plus the time offset. A highlight
        // that begins 300 s into the recording, with offset 0, is looked up at 300.
        const int x = mapPlotXToParentX(timeLine, begin + offset);
        // The width is the distance between two mapped points, so the axis' origin cancels out; 60
        // s in a 180 s window cover a third of the canvas.
        const int w = mapPlotXToParentX(timeLine, length + offset) - mapPlotXToParentX(timeLine, offset);
        cursor->setCursorGeometry(QPoint(x, height() - 5), QSize(w, timeLine->height()));
    }
    const QPixmap image = reportImage();
    // Cleared before the signal, because a directly connected receiver may start the next marker
    // at once, and clearing the flag afterwards would end that new request.
    busy = false;
    emit sig_spectrogramImageResult(markerId, image);
}

void VireonixSpectrogramReporting::slot_saInitIncomplete()
{
    // Only logs: busy stays set, so data that arrive later still complete the picture.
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
    // Blocks in an event loop of its own until the user closes the box; isBusy() stays true
    // meanwhile.
    box.exec();
    // As with a finished picture, the flag falls before the signals so that a receiver can start a
    // new request from its slot.
    busy = false;
    emit sig_sendError(-1, errorMsg, QString());
    // No picture: the caller stops waiting for this marker.
    emit sig_spectrogramImageResult(markerId, QPixmap());
}
