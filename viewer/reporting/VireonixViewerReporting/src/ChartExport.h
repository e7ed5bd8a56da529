#pragma once
// Writing a chart of a report section into an SVG file for the PDF report.
#include <QString>

namespace QtCharts {
class QChart;
}

namespace reporting {

// Renders `chart` into `filePath`, `width` pixels wide at 90 dpi. The chart is laid out at its
// screen size times `scale` while it is rendered, so that print fonts `scale` times the screen's
// find the room the screen's fonts find (labels and titles are not cut short); its size is
// restored afterwards. The view box is that laid-out size.
void exportChartToSvg(QtCharts::QChart* chart, double scale, const QString& filePath, int width);

} // namespace reporting
