/*
 * Fills in the sleep part of the report for a reference and a current period: labels with medians
 * and trend arrows, and a box plot of the sleep durations. init() must succeed first, because it
 * finds labels and layouts that mostly belong to ancestor widgets. refreshView() has the
 * SeizureDataManager recalculate, writes the labels and then rebuilds the chart from the same
 * figures. The manager's values are divided by 3600 to get hours before they are shown.
 * exportPlotToSvg() copies the data of the screen chart into a separate print chart.
 */
#include <vireonixviewerreporting/SleepStageWidget.h>

#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include "PrintedChart.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBoxPlotSeries>
#include <QtCharts/QBoxSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

QT_CHARTS_USE_NAMESPACE

namespace {

// setPeriodLabelsColor() recognises the reference labels by this very colour, so it must differ
// from kCurrentText.
const QColor kReferenceText(0, 59, 109);
const QColor kCurrentText(5, 191, 205);
const QColor kReferenceBoxes(75, 118, 153);
const QColor kCurrentBoxes(80, 210, 220);
const QColor kScreenBackground(240, 240, 240);

// The print chart's layout size at 96 dpi, before it grows for labels that do not fit: about
// the size at which its 22-point labels fill the report's chart slot (some 520 pixels wide) at
// 7 to 9 points.
const QSizeF kPrintSize(700, 400);
// Room below the print chart, in pixels of the file, for the legend that the PDF report draws
// into the chart's lower part (four lines of its 12-point legend text at the chart's 80 %).
const double kLegendRoom = 130;

QFont pointFont(int points, bool bold = false)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long nearest(double x)
{
    return x >= 0 ? long(std::trunc(x + 0.5)) : long(std::trunc(x - 0.5));
}

} // namespace

SleepStageWidget::SleepStageWidget(QWidget* parent) : QWidget(parent)
{
}

SleepStageWidget::~SleepStageWidget()
{
    removeChart();
}

// Call this once the widget sits in its final place in the widget tree, as the labels are searched
// from its ancestors. The manager is kept as a plain pointer and is not deleted here.
bool SleepStageWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    if (!initializeWidgets()) {
        qCritical().noquote() << "SleepStageWidget::init - initializeWidgets failed";
        return false;
    }
    return true;
}

// Collects the widgets by object name. A missing label does not stop the search, but one miss
// makes the whole call fail, since the later methods use these pointers without checking them.
bool SleepStageWidget::initializeWidgets()
{
    bool ok = true;
    // Returns null for a missing root or label and remembers the failure in ok, so the lookups
    // below need no checks of their own.
    auto label = [&ok](QWidget* root, const char* name) {
        QLabel* l = root ? root->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        ok = ok && l;
        return l;
    };
    QWidget* grand = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    daysRef = label(grand, "daysOfRecordingSleepRefLbl");
    daysCur = label(grand, "daysOfRecordingSleepCurLbl");
    // The three name lists share one row order: sleep period time, sleep time, wake after sleep,
    // REM, N1, N2, N3. updateStatisticsData() relies on it when it writes row by row.
    const char* const refs[7] = {"medianNocturnalSleepPeriodTimeRefLbl", "medianNocturnalSleepTimeRefLbl",
                                 "medianWakeAfterSleepRefLbl", "medianRemRefLbl", "medianN1RefLbl", "medianN2RefLbl",
                                 "medianN3RefLbl"};
    const char* const curs[7] = {"medianNocturnalSleepPeriodTimeCurLbl", "medianNocturnalSleepTimeCurLbl",
                                 "medianWakeAfterSleepCurLbl", "medianRemCurLbl", "medianN1CurLbl", "medianN2CurLbl",
                                 "medianN3CurLbl"};
    const char* const arrows[7] = {"arrSleepTimeIconLbl", "arrMsntIconLbl", "arrWasoIconLbl", "arrMRemIconLbl",
                                   "arrMN1IconLbl", "arrMN2IconLbl", "arrMN3IconLbl"};
    for (int i = 0; i < 7; ++i) {
        durationRef[i] = label(grand, refs[i]);
        durationCur[i] = label(grand, curs[i]);
        durationArrow[i] = label(grand, arrows[i]);
    }
    napDaysRef = label(grand, "percentageDaysWNapsRefLbl");
    napDaysCur = label(grand, "percentageDaysWNapsCurLbl");
    napDurationRef = label(grand, "medianDurationNapsRefLbl");
    napDurationCur = label(grand, "medianDurationNapsCurLbl");
    napDaysArrow = label(grand, "arrPdwnIconLbl");
    napDurationArrow = label(grand, "arrMdnIconLbl");
    sleepStageLbl = label(grand, "SleepStageLbl");
    const char* const legends[5] = {"sleepLegend1Label", "sleepLegend2Label", "sleepLegend3Label", "sleepLegend4Label",
                                    "sleepLegend5Label"};
    // initializePlotLegend() uses these by position: 0 is the box plot key, 1 and 2 are the
    // picture and text of the reference period, 3 and 4 those of the current period.
    for (int i = 0; i < 5; ++i)
        legend[i] = label(grand, legends[i]);
    refPeriodSleepStageDescLbl = label(grand, "refPeriodSleepStageDescLbl");
    curPeriodSleepStageDescLbl = label(grand, "curPeriodSleepStageDescLbl");
    if (grand) {
        sleepStageInfoTableLayout = grand->findChild<QGridLayout*>(QStringLiteral("sleepStageInfoTableLayout"));
        sleepStageLegendTableLayout = grand->findChild<QGridLayout*>(QStringLiteral("sleepStageLegendTableLayout"));
        sleepStageDistributionPlot = grand->findChild<QWidget*>(QStringLiteral("sleepStageDistributionPlot"));
        sleepTitleLayout = grand->findChild<QVBoxLayout*>(QStringLiteral("sleepTitleLayout"));
    }
    sleepStageLayout = findChild<QGridLayout*>(QStringLiteral("sleepStageLayout"));
    // The summary labels are outside the grandparent, in the statistics widget found from two
    // levels further up.
    QWidget* fourth = grand && grand->parentWidget() ? grand->parentWidget()->parentWidget() : nullptr;
    QWidget* statistics = fourth ? fourth->findChild<QWidget*>(QStringLiteral("reportStatisticsWidget")) : nullptr;
    refMedianNocSleepSumLbl = label(statistics, "refMedianNocSleepSumLbl");
    curMedianNocSleepSumLbl = label(statistics, "curMedianNocSleepSumLbl");
    descMedianNocSleepSumLbl = label(statistics, "descMedianNocSleepSumLbl");
    arrowMedianNocSleepSumLbl = label(statistics, "arrowMedianNocSleepSumLbl");
    if (!ok || !sleepStageInfoTableLayout || !sleepStageLegendTableLayout || !sleepStageDistributionPlot
        || !sleepTitleLayout || !sleepStageLayout) {
        qCritical().noquote() << "SleepStageWidget::initializeWidgets(): findChild<OBJ> returned with NULL.";
        return false;
    }
    // Which list a label is in decides the colour it gets. The order within the lists has no
    // effect.
    referenceLabels = {refMedianNocSleepSumLbl, refPeriodSleepStageDescLbl, daysRef,        durationRef[1],
                       durationRef[2],          durationRef[3],             durationRef[4], durationRef[5],
                       durationRef[6],          napDaysRef,                 napDurationRef, durationRef[0]};
    currentLabels = {curMedianNocSleepSumLbl, curPeriodSleepStageDescLbl, daysCur,        durationCur[1],
                     durationCur[2],          durationCur[3],             durationCur[4], durationCur[5],
                     durationCur[6],          napDaysCur,                 napDurationCur, durationCur[0]};
    setPeriodLabelsColor(kReferenceText);
    setPeriodLabelsColor(kCurrentText);
    // Adds bold to the sheet just set, by inserting it before the closing brace at the end. It has
    // to follow setPeriodLabelsColor(), which replaces the whole sheet and would drop the bold
    // again.
    for (QLabel* heading : {refPeriodSleepStageDescLbl, curPeriodSleepStageDescLbl}) {
        QString sheet = heading->styleSheet();
        sheet.insert(sheet.size() - 1, QStringLiteral("font-weight: bold;"));
        heading->setStyleSheet(sheet);
    }
    return true;
}

// The colour selects the labels as well: the reference text colour goes to the reference labels,
// and any other colour to the current ones.
void SleepStageWidget::setPeriodLabelsColor(const QColor& color)
{
    const QString sheet = QStringLiteral("QLabel { color : ") + color.name() + QStringLiteral("; }");
    for (QLabel* l : color == kReferenceText ? referenceLabels : currentLabels)
        l->setStyleSheet(sheet);
}

// The manager's figures have to be updated before the labels, and the labels before the chart,
// which reads the same figures. If either update fails, the old chart stays on screen.
bool SleepStageWidget::refreshView(int patientID, int, QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    if (!seizureDataManager || !seizureDataManager->updateStatisticsData(patientID, false)) {
        qCritical().noquote() << "SleepStageWidget::refreshView - _seizureDataManager->updateStatisticsData failed";
        return false;
    }
    if (!updateStatisticsData(refBegin, refEnd, curBegin, curEnd)) {
        qCritical().noquote() << "SleepStageWidget::refreshView failed";
        return false;
    }
    removeChart();
    createChart();
    return true;
}

// Writes 7.5 hours as "7h 30m" and 0.75 as "45m". The optional code holds the displayed figures as
// one number, here 7.30 and 0.45, so that trends are judged on what the reader sees and not on
// hidden fractions of a minute.
QString SleepStageWidget::formatDuration(double hours, double* code)
{
    const long h = long(std::trunc(hours));
    const long m = nearest((hours - double(h)) * 60.0);
    if (code)
        *code = double(h) + double(m) / 100.0;
    if (h <= 0)
        return QString::number(m) + QStringLiteral("m");
    return QString::number(h) + QStringLiteral("h ") + QString::number(m) + QStringLiteral("m");
}

// Appends the rounded share of the base: 1.5 of 7.5 hours gives "1h 30m (20%)". A base of 0 gives
// 0%, which avoids a division by zero.
QString SleepStageWidget::formatDurationWithShare(double hours, double base, bool withShare, double* code)
{
    const QString text = formatDuration(hours, code);
    if (!withShare)
        return text;
    const long share = base != 0.0 ? nearest(hours / base * 100.0) : 0;
    return text + QStringLiteral(" (") + QString::number(double(share), 'g', 6) + QStringLiteral("%)");
}

// Writes both durations, derives the trend from their display codes and shows its arrow. Two
// values that read the same therefore compare as equal. The trend is also stored through the
// reference, where getTrend() can find it.
void SleepStageWidget::updateDurationRow(double refHours, double curHours, double refBase, double curBase,
                                         QLabel* refLabel, QLabel* curLabel, QLabel* trendLabel, int& trend,
                                         bool withShare)
{
    double refCode = 0, curCode = 0;
    refLabel->setText(formatDurationWithShare(refHours, refBase, withShare, &refCode));
    curLabel->setText(formatDurationWithShare(curHours, curBase, withShare, &curCode));
    trend = SeizureDataManager::getTrend(refCode, curCode);
    trendLabel->setPixmap(SeizureDataManager::getTrendPixmap(trend));
}

// Fills the text part for the two periods. The manager's sleep data must be updated for these
// dates before the medians and nap figures are read.
bool SleepStageWidget::updateStatisticsData(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    // Both end dates belong to the period, so 1 to 14 March counts as 14 days.
    const qint64 refDays = refBegin.daysTo(refEnd) + 1, curDays = curBegin.daysTo(curEnd) + 1;
    daysRef->setText(QString::number(refDays));
    daysCur->setText(QString::number(curDays));
    if (!seizureDataManager->updateSleepData(refBegin, refEnd, curBegin, curEnd)) {
        qCritical().noquote() << "_seizureDataManager->updateStatisticsData returned with false.";
        return false;
    }
    double ref[7], cur[7]; // by kind 0..6
    for (int kind = 0; kind < 7; ++kind) {
        ref[kind] = seizureDataManager->getSleepMedian(kind, false) / 3600.0;
        cur[kind] = seizureDataManager->getSleepMedian(kind, true) / 3600.0;
    }
    // Base for the shares of sleep time and wake after sleep: the sum of those two medians, kinds
    // 6 and 1.
    const double refWake = ref[1] + ref[6], curWake = cur[1] + cur[6];
    // Base for the shares of REM, N1, N2 and N3. It includes wake after sleep (kind 1), so the
    // four shares add up to less than 100% whenever that median is above zero.
    const double refStages = ref[1] + ref[2] + ref[3] + ref[4] + ref[5];
    const double curStages = cur[1] + cur[2] + cur[3] + cur[4] + cur[5];
    // Rows: sleep period time, sleep time, WASO, REM, N1, N2, N3 (kinds 0, 6, 1, 2, 3, 4, 5).
    const int kinds[7] = {0, 6, 1, 2, 3, 4, 5};
    // Trends are stored by kind, not by table row, so row 1 (sleep time) goes to index 6.
    const int trendIndex[7] = {0, 6, 1, 2, 3, 4, 5};
    for (int row = 0; row < 7; ++row) {
        const int k = kinds[row];
        // Sleep period time is measured against itself and reads 100%, or 0% if it is zero. Rows 1
        // and 2 use the sum of sleep and wake, and the stages use the sum over the stages.
        const double refBase = row == 0 ? ref[0] : row <= 2 ? refWake : refStages;
        const double curBase = row == 0 ? cur[0] : row <= 2 ? curWake : curStages;
        updateDurationRow(ref[k], cur[k], refBase, curBase, durationRef[row], durationCur[row], durationArrow[row],
                          trends[trendIndex[row]], true);
    }
    // The share of days with naps as a whole number: 3 of 14 days give 21. A period of no days
    // gives 0.
    auto napPercent = [this](bool current, qint64 days) {
        return days == 0 ? 0L : nearest(double(seizureDataManager->getNumberOfDaysWithNaps(current)) / double(days) * 100.0);
    };
    const long refNaps = napPercent(false, refDays), curNaps = napPercent(true, curDays);
    napDaysRef->setText(QString::number(double(refNaps), 'g', 6) + QStringLiteral("%"));
    napDaysCur->setText(QString::number(double(curNaps), 'g', 6) + QStringLiteral("%"));
    // Compares the rounded percentages, the same numbers that are displayed.
    napDaysTrend = SeizureDataManager::getTrend(double(refNaps), double(curNaps));
    napDaysArrow->setPixmap(SeizureDataManager::getTrendPixmap(napDaysTrend));
    double refNapCode = 0, curNapCode = 0;
    napDurationRef->setText(formatDuration(seizureDataManager->getMedianNapDuration(false) / 3600.0, &refNapCode));
    napDurationCur->setText(formatDuration(seizureDataManager->getMedianNapDuration(true) / 3600.0, &curNapCode));
    napDurationTrend = SeizureDataManager::getTrend(refNapCode, curNapCode);
    napDurationArrow->setPixmap(SeizureDataManager::getTrendPixmap(napDurationTrend));
    // Repeats the sleep time in the summary without a share, so the bases of 0 are not used. It
    // sets trends[6] again from the same two values as row 1 above.
    updateDurationRow(ref[6], cur[6], 0, 0, refMedianNocSleepSumLbl, curMedianNocSleepSumLbl, arrowMedianNocSleepSumLbl,
                      trends[6], false);
    return true;
}

// The index is the sleep kind, as in updateStatisticsData(), and not the row of the table. Outside
// 0 to 6 the answer is 3.
int SleepStageWidget::getTrend(int index) const
{
    return index >= 0 && index <= 6 ? trends[index] : 3;
}

// The place in categoryNames doubles as the kind number, so the order of that list matters. The
// first name and any unknown one give kind 0.
int SleepStageWidget::getSleepKind(const QString& category) const
{
    const int position = int(categoryNames.indexOf(category));
    return position >= 1 && position <= 5 ? position : 0;
}

// Builds one box in hours. The whiskers end at the 5th and 95th percentiles, so extreme nights do
// not stretch them. Period 1 means the current period, any other value the reference. The series
// it is appended to takes ownership.
QBoxSet* SleepStageWidget::createBoxSet(const QString& category, int period)
{
    auto* set = new QBoxSet(QString());
    const int k = getSleepKind(category);
    const bool current = period == 1;
    set->setValue(QBoxSet::LowerExtreme, seizureDataManager->getSleepPercentile(k, current, 0.05f) / 3600.0);
    set->setValue(QBoxSet::UpperExtreme, seizureDataManager->getSleepPercentile(k, current, 0.95f) / 3600.0);
    set->setValue(QBoxSet::Median, seizureDataManager->getSleepMedian(k, current) / 3600.0);
    set->setValue(QBoxSet::LowerQuartile, seizureDataManager->getSleepPercentile(k, current, 0.25f) / 3600.0);
    set->setValue(QBoxSet::UpperQuartile, seizureDataManager->getSleepPercentile(k, current, 0.75f) / 3600.0);
    return set;
}

// Draws a sample box with captions to explain the plot. The positions are fixed fractions of the
// width and stand for no real data.
void SleepStageWidget::drawBoxPlotKey(QPainter* painter, const QRectF& area, const QFont& font)
{
    // The median's caption above the box, the percentiles' below it.
    const QString captions[] = {tr("5%"), tr("25%"), tr("median"), tr("75%"), tr("95%")};
    const double at[] = {0.06, 0.3, 0.5, 0.7, 0.94};
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(font);
    // Measured for the painter's own device, so that text sizes fit its resolution.
    const QFontMetricsF metrics(font, painter->device());
    const double textHeight = metrics.height();
    const double boxTop = area.top() + textHeight + 1.0;
    // One line of text above and one below are kept free. With a height of 48 and text 12 high, 22
    // remain for the box. In a very low area the box still gets 4.
    const double boxHeight = std::max(4.0, area.height() - 2.0 * textHeight - 2.0);
    const double mid = boxTop + boxHeight / 2.0;
    auto x = [&](int i) { return area.left() + at[i] * area.width(); };
    QPen pen(Qt::black);
    pen.setWidthF(std::max(1.0, area.height() / 40.0));
    painter->setPen(pen);
    painter->drawLine(QPointF(x(0), mid), QPointF(x(1), mid));
    painter->drawLine(QPointF(x(3), mid), QPointF(x(4), mid));
    // The end strokes of the whiskers cover the middle half of the box height.
    for (int i : {0, 4})
        painter->drawLine(QPointF(x(i), boxTop + boxHeight * 0.25), QPointF(x(i), boxTop + boxHeight * 0.75));
    painter->setBrush(QColor(200, 200, 200));
    painter->drawRect(QRectF(QPointF(x(1), boxTop), QPointF(x(3), boxTop + boxHeight)));
    painter->drawLine(QPointF(x(2), boxTop), QPointF(x(2), boxTop + boxHeight));
    for (int i = 0; i < 5; ++i) {
        const double w = metrics.horizontalAdvance(captions[i]);
        // Centres the caption on its mark but keeps it inside the area, so "5%" and "95%" are not
        // cut off at the sides. The inner maximum keeps the upper limit from falling below the
        // lower one, which std::clamp does not allow.
        const double left = std::clamp(x(i) - w / 2.0, area.left(), std::max(area.left(), area.right() - w));
        const double top = i == 2 ? area.top() : area.bottom() - textHeight;
        painter->drawText(QRectF(left, top, w + 1.0, textHeight), Qt::AlignCenter, captions[i]);
    }
    painter->restore();
}

// Called from createChart(), so the legend is redrawn on every refresh and follows the current
// label height and screen resolution.
void SleepStageWidget::initializePlotLegend()
{
    legend[2]->setText(tr("Reference period"));
    legend[4]->setText(tr("Current period"));
    const int h = daysRef->height();
    // Drawn, not a scaled picture: sharp at the screen's resolution, its captions readable.
    const qreal ratio = legend[0]->devicePixelRatioF();
    // Sized by the height of a table label, with a lower limit: a height of 16 gives 160 by 64, a
    // height of 10 gives 120 by 48.
    const QSize key(std::max(10 * h, 120), std::max(4 * h, 48));
    // The pixmap has device pixels, 240 by 96 for a key of 120 by 48 at ratio 2. With the ratio
    // set on it, the painter still works in the key's own coordinates.
    QPixmap boxKey(key * ratio);
    boxKey.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it is cleared before painting.
    boxKey.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the finished pixmap is given to the label.
        QPainter painter(&boxKey);
        drawBoxPlotKey(&painter, QRectF(QPointF(0, 0), QSizeF(key)), legend[0]->font());
    }
    legend[0]->setPixmap(boxKey);
    legend[1]->setPixmap(QPixmap(QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/refPeriodLegend.png"))
                             .scaled(h, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    legend[3]->setPixmap(QPixmap(QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/curPeriodLegend.png"))
                             .scaled(h, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Builds the chart anew and overwrites the member pointers, so removeChart() has to run before it.
void SleepStageWidget::createChart()
{
    const QFont font = pointFont(8);
    const QPen pen(QColor(0, 0, 0));
    const QBrush brush(QColor(0, 0, 0));
    QPen outline(QColor(0, 0, 0));
    outline.setWidthF(0.5);
    currentSeries = new QBoxPlotSeries();
    currentSeries->setName(QStringLiteral("Current period"));
    currentSeries->setBrush(kCurrentBoxes);
    currentSeries->setPen(outline);
    referenceSeries = new QBoxPlotSeries();
    referenceSeries->setName(QStringLiteral("Reference period"));
    referenceSeries->setBrush(kReferenceBoxes);
    referenceSeries->setPen(outline);
    axisX = new QBarCategoryAxis();
    axisX->append(categoryNames);
    axisX->setLinePen(pen);
    axisX->setLabelsBrush(brush);
    axisX->setLabelsFont(font);
    axisY = new QValueAxis();
    axisY->setRange(0, 12);
    // Thirteen ticks over 0 to 12 give one per hour. The range is fixed, so anything above 12
    // hours lies outside the plot.
    axisY->setTickCount(13);
    axisY->setLinePen(pen);
    axisY->setLabelsBrush(brush);
    axisY->setLabelFormat(QStringLiteral("%dh"));
    axisY->setTitleText(tr("Duration"));
    axisY->setTitleVisible(true);
    axisY->setLabelsFont(font);
    axisY->setTitleFont(pointFont(8, true));
    chart = new QChart();
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->legend()->hide();
    initializePlotLegend();
    chart->setBackgroundBrush(QBrush(kScreenBackground));
    chart->setPlotAreaBackgroundBrush(QBrush(kScreenBackground));
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(0, 0, 0, 0));
    // Boxes are matched to the axis categories by position, so they are appended in the same order
    // as the names were given to the axis.
    for (const QString& category : categoryNames) {
        referenceSeries->append(createBoxSet(category, 0));
        currentSeries->append(createBoxSet(category, 1));
    }
    // Series and axes must belong to the chart before they can be attached to each other, hence
    // this order.
    chart->addSeries(referenceSeries);
    chart->addSeries(currentSeries);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QBoxPlotSeries* s : {referenceSeries, currentSeries}) {
        s->attachAxis(axisX);
        s->attachAxis(axisY);
    }
    // The view takes ownership of the chart, and with it of the series and axes.
    view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    sleepStageLayout->addWidget(view, 0, 0);
}

// Does nothing if there is no chart, as before the first refresh, so it can be called at any time,
// including from the destructor.
void SleepStageWidget::removeChart()
{
    if (!chart || !view)
        return;
    for (QBoxPlotSeries* s : {referenceSeries, currentSeries})
        s->clear();
    chart->removeAllSeries();
    sleepStageLayout->removeWidget(view);
    // Deletes the chart and its axes along with the view. The pointers are cleared afterwards, so
    // that a later call or an export sees that there is no chart.
    delete view;
    view = nullptr;
    chart = nullptr;
    referenceSeries = currentSeries = nullptr;
    axisX = nullptr;
    axisY = nullptr;
}

// Needs a chart from an earlier refresh. The width is that of the file in pixels and must be
// positive, since the legend room is divided by it.
void SleepStageWidget::exportPlotToSvg(const QString& filePath, int width)
{
    if (!chart || !view || width <= 0)
        return;
    // The print is a chart of its own with the screen chart's data, laid out at a fixed size
    // for the report's chart slot: the window's size has no say, the screen chart's animation
    // does not flatten the boxes, and the screen chart stays as it is.
    const QPen pen(QColor(0, 0, 0));
    const QBrush brush(QColor(0, 0, 0));
    auto* print = new QChart();
    print->setMargins(QMargins(0, 0, 0, 0));
    print->legend()->hide();
    print->setBackgroundVisible(true);
    print->setBackgroundBrush(QBrush(Qt::white));
    print->setPlotAreaBackgroundBrush(QBrush(Qt::white));
    print->setPlotAreaBackgroundVisible(true);
    auto* categories = new QBarCategoryAxis();
    categories->append(axisX->categories());
    categories->setLinePen(pen);
    categories->setLabelsBrush(brush);
    categories->setLabelsFont(pointFont(22));
    auto* hours = new QValueAxis();
    // Range, label format and title come from the screen axis, so both charts stay alike when that
    // one is changed.
    hours->setRange(axisY->min(), axisY->max());
    // Seven ticks over 0 to 12 give one every two hours, which leaves room for the large print
    // labels.
    hours->setTickCount(7);
    hours->setLinePen(pen);
    hours->setLabelsBrush(brush);
    hours->setLabelFormat(axisY->labelFormat());
    hours->setTitleText(axisY->titleText());
    hours->setTitleVisible(true);
    hours->setLabelsFont(pointFont(22));
    hours->setTitleFont(pointFont(22, true));
    // The box sets belong to the screen series, so they are copied value by value and not shared.
    for (QBoxPlotSeries* screen : {referenceSeries, currentSeries}) {
        auto* copy = new QBoxPlotSeries();
        copy->setName(screen->name());
        copy->setBrush(screen->brush());
        copy->setPen(screen->pen());
        for (QBoxSet* set : screen->boxSets()) {
            auto* box = new QBoxSet(set->label());
            // The five positions of a box are consecutive numbers from the lower to the upper
            // extreme, so this copies all of them.
            for (int i = QBoxSet::LowerExtreme; i <= QBoxSet::UpperExtreme; ++i)
                box->setValue(i, set->at(i));
            copy->append(box);
        }
        print->addSeries(copy);
    }
    print->addAxis(categories, Qt::AlignBottom);
    print->addAxis(hours, Qt::AlignLeft);
    for (QAbstractSeries* s : print->series()) {
        s->attachAxis(categories);
        s->attachAxis(hours);
    }
    // Below the boxes the report draws its legend into the chart's lower part.
    const QSizeF size = reporting::printLayoutSize(kPrintSize);
    // Converts the room from file pixels to layout units. For a layout 700 wide and a file 1000
    // wide, 130 pixels become 91 units. They are added to the height below, so the boxes
    // themselves are not squeezed.
    const double legend = std::ceil(kLegendRoom * size.width() / width);
    reporting::writePrintedChart(print, size, QSizeF(size.width(), size.height() + legend), filePath, width);
}
