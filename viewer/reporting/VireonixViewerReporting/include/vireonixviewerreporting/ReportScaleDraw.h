#pragma once

// The axes and period names of the seizures-over-time chart: a left axis of hours on an
// inverted time axis (even hours only) or of plain numbers, a date axis of one "yyyy-MM-dd" per
// day from a start date, both thinning out labels that would overlap; and a marker that shows a
// period's name centred over its columns, cut short until it fits.

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>

#include <qwt_date_scale_draw.h>
#include <qwt_plot_marker.h>
#include <qwt_text.h>

class ReportScaleDraw : public QwtDateScaleDraw
{
public:
    ReportScaleDraw();
    ~ReportScaleDraw() override;

    void setFontPointSize(int pointSize);
    void setTimeOfDayLabels(bool on) { timeOfDayLabels = on; }
    // Drops the cached label texts (after a colour change).
    void invalidateLabels() { invalidateCache(); }
    void draw(QPainter* painter, const QPalette& palette) const override;
    QwtText label(double value) const override;

    // "24", "23", ..., "0" (the report charts' hour scale).
    static const QStringList& hourLabels();
    // The labelled ticks of a division after the filter and the thinning (as drawn).
    QList<double> labelledTicks(const QFont& font) const;

protected:
    // The ticks that keep a label, given the font the labels are measured in.
    virtual QList<double> filterTicks(const QList<double>& ticks) const;
    virtual QRect labelRect(const QFont& font, double value) const;
    void drawWith(QPainter* painter, const QPalette& palette) const;

private:
    int labelPointSize = 8;
    bool timeOfDayLabels = false;
};

class ReportHistogramTimeScaleDraw : public ReportScaleDraw
{
public:
    ReportHistogramTimeScaleDraw();
    ~ReportHistogramTimeScaleDraw() override;

    void setFontPointSize(int pointSize);
    void setStartDate(QDate date) { startDate = date; }
    void setLabelColor(QColor colour) { labelColour = colour; }
    void draw(QPainter* painter, const QPalette& palette) const override;
    QwtText label(double value) const override;

protected:
    QList<double> filterTicks(const QList<double>& ticks) const override;
    QRect labelRect(const QFont& font, double value) const override;

private:
    QDate startDate;
    int labelPointSize = 8;
    QColor labelColour{0, 0, 0, 255};
};

class SeizurePeriodsLabel : public QwtPlotMarker
{
public:
    explicit SeizurePeriodsLabel(QString text);
    ~SeizurePeriodsLabel() override;

    void setLabelStyle(QColor colour, int pointSize, bool bold);
    void placeLabel(double xBegin, double xEnd, double y, double plotWidth, double widthFraction, double margin);
    void updateLabel();

private:
    QString text;
    QwtText styledText;
    double xBegin = 0, xEnd = 0, y = 0, plotWidth = 0, widthFraction = 0, margin = 0;
};
