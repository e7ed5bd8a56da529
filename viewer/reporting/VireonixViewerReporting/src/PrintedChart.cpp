#include "PrintedChart.h"

#include <QDebug>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgGenerator>

#include <QtCharts/QChart>

#include <cmath>
#include <memory>

QT_CHARTS_USE_NAMESPACE

namespace {

// Growth of a layout whose labels do not fit: 10 % a step, at most about 2.6 times.
constexpr double kGrowth = 1.1;
constexpr int kMostGrowthSteps = 10;

// True when a shown text of the chart, or a text of a shown axis hidden as it no longer fits,
// is cut short ("...", as the charts cut labels).
bool hasCutText(const QGraphicsItem* root)
{
    for (const QGraphicsItem* child : root->childItems()) {
        if (const auto* text = qgraphicsitem_cast<const QGraphicsTextItem*>(child)) {
            const bool shown = text->isVisible() || (text->parentItem() && text->parentItem()->isVisible());
            const QString plain = text->toPlainText();
            if (shown && (plain.endsWith(QLatin1String("...")) || plain.contains(QChar(0x2026))))
                return true;
        }
        if (hasCutText(child))
            return true;
    }
    return false;
}

} // namespace

namespace reporting {

QSizeF printLayoutSize(const QSizeF& size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
    return QSizeF(std::round(size.width() * scale), std::round(size.height() * scale));
}

bool writePrintedChart(QChart* chart, const QSizeF& chartSize, const QSizeF& canvasSize, const QString& filePath,
                       int width)
{
    QGraphicsScene scene;
    if (!chart)
        return false;
    scene.addItem(chart); // the scene deletes it
    if (width <= 0 || canvasSize.isEmpty() || chartSize.isEmpty())
        return false;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setPos(0, 0);
    // Labels that do not fit are cut short: the chart is laid out larger (and prints its fonts
    // smaller) until they all fit. The chart's items take their places when its layout runs.
    double scale = 1;
    for (int step = 0;; ++step) {
        chart->resize(chartSize * scale);
        if (chart->layout())
            chart->layout()->activate();
        if (!hasCutText(chart))
            break;
        if (step == kMostGrowthSteps) {
            qWarning().noquote() << QStringLiteral("A label of the chart file ") + filePath
                                        + QStringLiteral(" is printed cut short.");
            break;
        }
        scale *= kGrowth;
    }
    const QSizeF laidOut = chartSize * scale;
    const QSize canvas(int(std::ceil(canvasSize.width() * scale)), int(std::ceil(canvasSize.height() * scale)));

    QSvgGenerator generator;
    generator.setFileName(filePath);
    generator.setResolution(90);
    generator.setSize(QSize(width, int(std::trunc(double(width) * canvas.height() / canvas.width()))));
    generator.setViewBox(QRect(QPoint(0, 0), canvas));
    generator.setTitle(QString());
    generator.setDescription(QString());
    QPainter painter;
    if (!painter.begin(&generator)) {
        qWarning().noquote() << QStringLiteral("Cannot write the chart file ") + filePath;
        return false;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(QPoint(0, 0), canvas), Qt::white);
    const QRectF area(QPointF(0, 0), laidOut);
    scene.render(&painter, area, area, Qt::IgnoreAspectRatio);
    return painter.end();
}

} // namespace reporting
