#pragma once
// Charts of the report sections as the PDF report prints them.
#include <QSizeF>
#include <QString>

#include <QtCharts/QChartGlobal>

QT_CHARTS_BEGIN_NAMESPACE
class QChart;
QT_CHARTS_END_NAMESPACE

namespace reporting {

// The logical size at which a print chart of `size` pixels (at 96 dpi) is laid out on this
// screen: print fonts given in points then take the same share of the chart on every screen.
QSizeF printLayoutSize(const QSizeF& size);

// Writes `chart`, built for print and shown nowhere, as an SVG file `width` pixels wide (at
// 90 dpi, so that SVG readers read the size back in pixels as written). The chart is laid out
// without animations at `chartSize` in a scene of its own, so neither the screen's chart nor
// the window's size shapes the print; it fills the top of a white canvas of `canvasSize`, the
// file's view box, whose height gives the file's height in proportion. Where a label would be
// cut short at that size, chart and canvas are laid out larger in proportion (the print's
// fonts come out smaller) until every label fits. Takes `chart` and deletes it. False when
// the file cannot be written.
bool writePrintedChart(QtCharts::QChart* chart, const QSizeF& chartSize, const QSizeF& canvasSize,
                       const QString& filePath, int width);

} // namespace reporting
