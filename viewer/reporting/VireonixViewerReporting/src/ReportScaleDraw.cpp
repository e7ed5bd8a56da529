/*
 * Draws the axes of report plots and the text labels placed over seizure periods. Both scale
 * classes paint through drawWith(), which thins out the labels until none overlap and then draws
 * labels, ticks and backbone. ReportHistogramTimeScaleDraw brings its own label(), filterTicks()
 * and labelRect() for date axes. SeizurePeriodsLabel first gets its style and then its position,
 * and shortens its text to the room available.
 */
#include <vireonixviewerreporting/ReportScaleDraw.h>

#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <qwt_scale_div.h>

#include <cmath>

// ---- ReportScaleDraw ----

ReportScaleDraw::ReportScaleDraw() : QwtDateScaleDraw(Qt::LocalTime)
{
}

ReportScaleDraw::~ReportScaleDraw() = default;

const QStringList& ReportScaleDraw::hourLabels()
{
    return reportHourLabels;
}

void ReportScaleDraw::setFontPointSize(int pointSize)
{
    labelPointSize = pointSize;
    // Qwt caches the label texts it has built, including their fonts; without this call the axis
    // would go on using labels in the old size.
    invalidateCache();
}

QwtText ReportScaleDraw::label(double value) const
{
    QFont font;
    font.setPointSize(labelPointSize);
    QString text;
    if (timeOfDayLabels) {
        // Hour labels cover 0 to 24 inclusive, so hourLabels() needs 25 entries. The value is cut
        // to a whole number, and one outside the range gives an empty label instead of an index
        // past the end.
        const int i = int(value);
        if (i >= 0 && i <= 24)
            text = hourLabels().at(i);
    } else {
        text = QString::number(value, 'g', 6);
    }
    QwtText t(text);
    t.setFont(font);
    return t;
}

QList<double> ReportScaleDraw::filterTicks(const QList<double>& ticks) const
{
    QList<double> kept = ticks;
    // Runs from the back so that removing an entry does not shift those still to be checked. Only
    // whole values inside the scale stay, and on a time-of-day axis only even ones: 0, 1, 2, 2.5,
    // 3, 4 becomes 0, 2, 4.
    for (int i = kept.size() - 1; i >= 0; --i) {
        const double v = kept[i];
        const bool whole = std::ceil(v) == std::floor(v);
        const bool shown = scaleDiv().contains(v) && whole && (!timeOfDayLabels || long(std::floor(v)) % 2 == 0);
        if (!shown)
            kept.removeAt(i);
    }
    return kept;
}

QRect ReportScaleDraw::labelRect(const QFont& font, double value) const
{
    // Pads the label above and below by a quarter of the font size, rounded down: 10 points give
    // 10 / 2 = 5, then 5 / 2 = 2. Labels therefore count as overlapping slightly before they
    // touch.
    const int q = (font.pointSize() / 2) / 2;
    return boundingLabelRect(font, value).adjusted(0, -q, 0, q);
}

QList<double> ReportScaleDraw::labelledTicks(const QFont& font) const
{
    QList<double> ticks = filterTicks(scaleDiv().ticks(QwtScaleDiv::MajorTick));
    QList<QRect> rects;
    for (double v : ticks)
        rects << labelRect(font, v);
    // Each pass keeps the first label and every second one after it, until none overlap.
    while (rects.size() > 1) {
        bool overlap = false;
        // Comparing neighbours is enough because the labels lie in order along the axis.
        for (int k = 1; k < rects.size() && !overlap; ++k)
            overlap = rects[k - 1].intersects(rects[k]);
        if (!overlap)
            break;
        // Starts at the highest odd index or just past the end: with 5 labels that is 5, which is
        // skipped, then 3 and 1 go and 0, 2, 4 remain. Both lists lose the same index, since
        // rects[k] must keep describing ticks[k]. At least one label goes per pass, so the outer
        // loop ends.
        for (int k = (rects.size() - 1) | 1; k >= 1; k -= 2) {
            if (k >= rects.size())
                continue;
            rects.removeAt(k);
            ticks.removeAt(k);
        }
    }
    return ticks;
}

void ReportScaleDraw::drawWith(QPainter* painter, const QPalette& palette) const
{
    painter->save();
    QPen pen = painter->pen();
    pen.setWidth(penWidth()); // this Qwt has the integer width only
    // A non-cosmetic pen scales with the painter's transformation, so the line keeps its
    // proportion to the rest of the drawing.
    pen.setCosmetic(false);
    painter->setPen(pen);
    QList<double> ticks = scaleDiv().ticks(QwtScaleDiv::MajorTick);
    if (hasComponent(QwtAbstractScaleDraw::Labels)) {
        painter->save();
        painter->setPen(palette.color(QPalette::Text));
        // Replaces the full tick list, so that tick marks appear only where a label was kept. With
        // labels switched off, all major ticks remain.
        ticks = labelledTicks(painter->font());
        for (double v : ticks)
            drawLabel(painter, v);
        painter->restore();
    }
    if (hasComponent(QwtAbstractScaleDraw::Ticks)) {
        painter->save();
        QPen tickPen = painter->pen();
        tickPen.setColor(palette.color(QPalette::WindowText));
        tickPen.setCapStyle(Qt::FlatCap);
        painter->setPen(tickPen);
        for (auto type : {QwtScaleDiv::MinorTick, QwtScaleDiv::MediumTick, QwtScaleDiv::MajorTick}) {
            const double length = tickLength(type);
            if (length <= 0)
                continue;
            for (double v : ticks)
                if (scaleDiv().contains(v))
                    drawTick(painter, v, length);
        }
        painter->restore();
    }
    if (hasComponent(QwtAbstractScaleDraw::Backbone)) {
        painter->save();
        QPen backbone = painter->pen();
        backbone.setColor(palette.color(QPalette::WindowText));
        backbone.setCapStyle(Qt::FlatCap);
        painter->setPen(backbone);
        drawBackbone(painter);
        painter->restore();
    }
    painter->restore();
}

void ReportScaleDraw::draw(QPainter* painter, const QPalette& palette) const
{
    drawWith(painter, palette);
}

// ---- ReportHistogramTimeScaleDraw ----

ReportHistogramTimeScaleDraw::ReportHistogramTimeScaleDraw() = default;

ReportHistogramTimeScaleDraw::~ReportHistogramTimeScaleDraw() = default;

void ReportHistogramTimeScaleDraw::setFontPointSize(int pointSize)
{
    labelPointSize = pointSize;
    invalidateCache();
}

QwtText ReportHistogramTimeScaleDraw::label(double value) const
{
    QFont font;
    font.setPointSize(labelPointSize);
    // The axis value is a number of days after startDate, with any fraction cut off: 3.7 on a
    // start of 2024-01-30 gives 2024-02-02.
    QwtText t(startDate.addDays(qint64(value)).toString(QStringLiteral("yyyy-MM-dd")));
    t.setFont(font);
    t.setColor(labelColour);
    return t;
}

// Keeps every tick, so dates are dropped only by the overlap test in labelledTicks().
QList<double> ReportHistogramTimeScaleDraw::filterTicks(const QList<double>& ticks) const
{
    return ticks;
}

QRect ReportHistogramTimeScaleDraw::labelRect(const QFont& font, double value) const
{
    // Dates need space to the left and right, so the padding is horizontal here: 5 on each side
    // for 10 points.
    const int p = font.pointSize() / 2;
    return boundingLabelRect(font, value).adjusted(-p, 0, p, 0);
}

void ReportHistogramTimeScaleDraw::draw(QPainter* painter, const QPalette& palette) const
{
    drawWith(painter, palette);
}

// ---- SeizurePeriodsLabel ----

SeizurePeriodsLabel::SeizurePeriodsLabel(QString name) : text(std::move(name))
{
}

SeizurePeriodsLabel::~SeizurePeriodsLabel() = default;

// Prepares the full, styled text but does not show it; the visible label changes only with the
// next placeLabel() or updateLabel().
void SeizurePeriodsLabel::setLabelStyle(QColor colour, int pointSize, bool bold)
{
    QFont font;
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setPointSize(pointSize);
    styledText = QwtText(text);
    styledText.setColor(colour);
    styledText.setFont(font);
}

void SeizurePeriodsLabel::placeLabel(double begin, double end, double top, double width, double fraction,
                                     double sideMargin)
{
    xBegin = begin;
    xEnd = end;
    y = top;
    plotWidth = width;
    widthFraction = fraction;
    margin = sideMargin;
    // Centred between begin and end, and 2 percent of the top value above it: begin 10, end 20 and
    // top 50 give the point (15, 51).
    setValue(xBegin + (xEnd - xBegin) * 0.5, y * 0.02 + y);
    QwtText t = styledText;
    // The text may use 90 percent of its share of the plot, less both margins: width 400, fraction
    // 0.5 and margin 10 leave 400 * 0.5 * 0.9 - 20 = 160. With nothing left, the label is emptied.
    const double available = plotWidth * widthFraction * 0.9 - margin * 2;
    if (available <= 0) {
        setLabel(QwtText());
        return;
    }
    double textWidth = t.textSize(t.font()).width();
    // Cuts one character at a time from a copy, so styledText stays complete and a wider plot
    // shows the whole text again. The test for a positive width ends the loop once no text is
    // left.
    while (textWidth > 0 && textWidth > available) {
        QString s = t.text();
        s.chop(1);
        t.setText(s);
        textWidth = t.textSize(t.font()).width();
    }
    setLabel(t);
}

// Repeats the placement with the stored geometry, which brings a changed style into view without
// the caller knowing the position.
void SeizurePeriodsLabel::updateLabel()
{
    placeLabel(xBegin, xEnd, y, plotWidth, widthFraction, margin);
}
