/*
 * Lays the on-screen chart out at its print size, renders that part of its scene as SVG, then
 * restores its size and animation options. The screen chart itself is changed in between, so each
 * early return comes before the first change.
 */
#include "ChartExport.h"

#include <QChart>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QSvgGenerator>

#include <cmath>

namespace reporting {

void exportChartToSvg(QtCharts::QChart* chart, double scale, const QString& filePath, int width)
{
    if (!chart || !chart->scene() || width <= 0)
        return;
    const QSizeF screen = chart->size();
    const QSizeF printed(std::round(screen.width() * scale), std::round(screen.height() * scale));
    if (printed.isEmpty())
        return;
    // Series animations would draw the first frames of the new layout.
    const QtCharts::QChart::AnimationOptions animations = chart->animationOptions();
    chart->setAnimationOptions(QtCharts::QChart::NoAnimation);
    chart->resize(printed);
    // Activating the layout and running pending events moves the chart's items to their new places
    // before the scene is painted.
    if (chart->layout())
        chart->layout()->activate();
    QCoreApplication::processEvents();

    QSvgGenerator generator;
    generator.setFileName(filePath);
    // At the resolution SVG readers assume, the file's size reads back in pixels as written.
    generator.setResolution(90);
    // Height follows the chart's proportions: 700 by 420 at width 520 gives 312.
    generator.setSize(QSize(width, int(std::trunc(double(width) * printed.height() / printed.width()))));
    generator.setViewBox(QRect(0, 0, int(printed.width()), int(printed.height())));
    generator.setTitle(QString());
    generator.setDescription(QString());
    QPainter painter;
    painter.begin(&generator);
    painter.setRenderHint(QPainter::Antialiasing);
    // Starting at scenePos keeps the chart at the image's origin wherever it lies in the scene.
    chart->scene()->render(&painter, QRectF(QPointF(0, 0), printed), QRectF(chart->scenePos(), printed));
    painter.end();

    chart->resize(screen);
    if (chart->layout())
        chart->layout()->activate();
    QCoreApplication::processEvents();
    chart->setAnimationOptions(animations);
}

} // namespace reporting
