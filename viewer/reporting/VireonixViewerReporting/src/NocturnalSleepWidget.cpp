/*
 * Shows seizure counts per sleep state for two periods as a table with trend pictures and as a
 * horizontal bar chart. setCategories has to run before init, which looks up the labels and builds
 * an empty chart; refreshView then loads the patient, fills the table and redraws the bars. The
 * counts pass from updateStatisticsData to updateChart through referenceCounts and currentCounts,
 * and the Sleep row is repeated in the statistics block, which lies outside this widget.
 * exportPlotToSvg copies the bars and axis settings of the last drawn chart into a separate print
 * chart.
 */
#include <vireonixviewerreporting/NocturnalSleepWidget.h>

#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <commonconfig/CommonConfig.h>

#include "PrintedChart.h"

#include <QDebug>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

QT_CHARTS_USE_NAMESPACE

namespace {

// Also the selector in setPeriodLabelsColor: a colour equal to this one styles the reference
// labels, any other the current ones, so the two text colours have to differ.
const QColor kReferenceText(0, 59, 109);
const QColor kCurrentText(5, 191, 205);
const QColor kCurrentBars(80, 210, 220);
const QColor kReferenceBars(75, 118, 153);
const QColor kScreenBackground(240, 240, 240);

// Table rows: key, reference, current and trend label names, trend index.
struct Row
{
    const char* key;
    const char* ref;
    const char* cur;
    const char* pic;
    int trend;
};
// Keys are looked up in the counts from SeizureDataManager and stay untranslated; the label names
// have to match the object names in the form. The trend index is not the row number: N1 is row 4
// but stores its trend at 3, and Sleep is row 1 but stores at 6. updateStatisticsData relies on
// Sleep being row 1.
const Row kRows[7] = {
    {"Total", "totalSeizuresRefLbl", "totalSeizuresCurLbl", "totalSeizuresTrendPic", 0},
    {"Sleep", "nocturnalSeizuresRefLbl", "nocturnalSeizuresCurLbl", "nocturnalSeizuresTrendPic", 6},
    {"Wake", "wakeSeizuresRefLbl", "wakeSeizuresCurLbl", "wakeSeizuresTrendPic", 1},
    {"REM", "remSeizuresRefLbl", "remSeizuresCurLbl", "remSeizuresTrendPic", 2},
    {"N1", "n1SeizuresRefLbl", "n1SeizuresCurLbl", "n1SeizuresTrendPic", 3},
    {"N2", "n2SeizuresRefLbl", "n2SeizuresCurLbl", "n2SeizuresTrendPic", 4},
    {"N3", "n3SeizuresRefLbl", "n3SeizuresCurLbl", "n3SeizuresTrendPic", 5},
};

// Uses find rather than operator[], so a missing state reads as 0 and the const map gains no
// entry.
int countOf(const std::map<QString, int>& counts, const QString& key)
{
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

// The print chart's layout size at 96 dpi, before it grows for labels that do not fit: about
// the size at which its 22-point labels fill the report's chart slot (some 520 pixels wide) at
// 7 to 9 points.
const QSizeF kPrintSize(700, 420);

QFont pointFont(int points, bool bold = false)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Collects depth first, each child ahead of its own descendants; the root itself is not in the
// list.
QList<QGraphicsItem*> descendants(QGraphicsItem* root)
{
    QList<QGraphicsItem*> items;
    for (QGraphicsItem* child : root->childItems())
        items << child << descendants(child);
    return items;
}

// Moves the bar rectangles (rectangle items whose parent is a child of the chart) to (0, y):
// in print the bars sit 2 pixels lower, on their category labels.
void offsetBars(const QList<QGraphicsItem*>& items, const QGraphicsItem* chart, double y)
{
    for (QGraphicsItem* item : items) {
        if (item->type() != QGraphicsRectItem::Type || !item->parentItem())
            continue;
        // Only rectangles exactly two levels below the chart move; one placed directly on the
        // chart or nested deeper stays where it is.
        if (item->parentItem() != chart && item->parentItem()->parentItem() == chart)
            item->setPos(0, y);
    }
}

} // namespace

NocturnalSleepWidget::NocturnalSleepWidget(QWidget* parent) : QWidget(parent)
{
}

NocturnalSleepWidget::~NocturnalSleepWidget()
{
    // Clearing the series deletes its bar sets. The view then takes its scene with it, and so the
    // chart with its series and axes.
    if (series)
        series->clear();
    delete view;
}

void NocturnalSleepWidget::setCategories(const QStringList& categories)
{
    hostCategories = categories;
    displayCategories.clear();
    // A vertical category axis counts from the bottom, so the reversed order puts the host's first
    // category at the top.
    for (auto it = categories.crbegin(); it != categories.crend(); ++it)
        displayCategories << *it;
    // Bars and axis labels are matched by position alone, so these keys mirror the reversed
    // categories. The host therefore has to pass Sleep, Wake, REM, N1, N2, N3 in this order,
    // whatever the translated texts are.
    stateKeys = QStringList{QStringLiteral("N3"), QStringLiteral("N2"), QStringLiteral("N1"), QStringLiteral("REM"),
                 QStringLiteral("Wake"), QStringLiteral("Sleep")};
}

bool NocturnalSleepWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    // Has to succeed before createChart, which adds the view to the plot layout found here.
    if (!initializeWidgets()) {
        qCritical().noquote() << "NocturnalSleepWidget::init - initializeWidgets failed";
        return false;
    }
    auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    // Both periods are counted with this same interval, which keeps them comparable; it is 0 when
    // the settings cannot be opened.
    singleSeizureInterval = settings ? getSingleSeizureInterval(*settings) : 0;
    createChart();
    return true;
}

bool NocturnalSleepWidget::initializeWidgets()
{
    bool ok = true;
    // A single miss turns ok false for good, yet the search goes on, and one check at the end
    // covers all the labels. A null root counts as a miss.
    auto find = [&ok](QWidget* root, const char* name) {
        QLabel* label = root ? root->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        ok = ok && label;
        return label;
    };
    // This heading belongs to the parent, not to this widget, so the widget needs its parent
    // before init.
    nocturnalSleepLbl = find(parentWidget(), "nocturnalSleepLbl");
    refLbl = find(this, "refLbl");
    curLbl = find(this, "curLbl");
    for (int i = 0; i < 7; ++i) {
        refValue[i] = find(this, kRows[i].ref);
        curValue[i] = find(this, kRows[i].cur);
        trendPic[i] = find(this, kRows[i].pic);
    }
    nocturnalSleepPlotWidget = findChild<QWidget*>(QStringLiteral("nocturnalSleepPlotWidget"));
    nocturnalSleepPlotLayout = findChild<QGridLayout*>(QStringLiteral("nocturnalSleepPlotLayout"));
    refTextNocturnalPlotLegendLbl = find(this, "refTextNocturnalPlotLegendLbl");
    refIconNocturnalPlotLegendLbl = find(this, "refIconNocturnalPlotLegendLbl");
    curTextNocturnalPlotLegendLbl = find(this, "curTextNocturnalPlotLegendLbl");
    curIconNocturnalPlotLegendLbl = find(this, "curIconNocturnalPlotLegendLbl");
    // The statistics block is searched from the grandparent, so init fails unless the widget
    // already sits at the right depth in the report page.
    QWidget* grand = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    QWidget* statistics = grand ? grand->findChild<QWidget*>(QStringLiteral("reportStatisticsWidget")) : nullptr;
    descNocSeizuresSumLbl = find(statistics, "descNocSeizuresSumLbl");
    refNocSeizuresSumLbl = find(statistics, "refNocSeizuresSumLbl");
    curNocSeizuresSumLbl = find(statistics, "curNocSeizuresSumLbl");
    arrowNocSeizuresSumLbl = find(statistics, "arrowNocSeizuresSumLbl");
    // Returns before any label is used; the later methods use these pointers without checking
    // them.
    if (!ok || !nocturnalSleepPlotWidget || !nocturnalSleepPlotLayout) {
        qCritical().noquote() << "NocturnalSleepWidget::initializeWidgets(): findChild<OBJ> returned with NULL.";
        return false;
    }
    referenceLabels = {refNocSeizuresSumLbl, refLbl,      refValue[0], refValue[1], refValue[2],
                       refValue[3],          refValue[4], refValue[5], refValue[6]};
    currentLabels = {curNocSeizuresSumLbl, curLbl,      curValue[0], curValue[1], curValue[2],
                     curValue[3],          curValue[4], curValue[5], curValue[6]};
    setPeriodLabelsColor(kReferenceText);
    setPeriodLabelsColor(kCurrentText);
    for (QLabel* heading : {refLbl, curLbl}) {
        QString sheet = heading->styleSheet();
        // Goes in just before the closing brace, giving "QLabel { color : #003b6d; font-weight:
        // bold;}" for the reference heading. This depends on the sheet ending in that brace, as
        // setPeriodLabelsColor leaves it.
        sheet.insert(sheet.size() - 1, QStringLiteral("font-weight: bold;"));
        heading->setStyleSheet(sheet);
    }
    return true;
}

void NocturnalSleepWidget::setPeriodLabelsColor(const QColor& color)
{
    const QString sheet = QStringLiteral("QLabel { color : ") + color.name() + QStringLiteral("; }");
    // setStyleSheet replaces the whole sheet, so calling this again after initializeWidgets would
    // drop the bold type of the headings.
    for (QLabel* label : color == kReferenceText ? referenceLabels : currentLabels)
        label->setStyleSheet(sheet);
}

void NocturnalSleepWidget::createChart()
{
    const QFont font = pointFont(8);
    const QPen pen(QColor(0, 0, 0));
    const QBrush brush(QColor(0, 0, 0));
    series = new QHorizontalBarSeries();
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart = new QChart();
    chart->addSeries(series);
    chart->setBackgroundBrush(QBrush(kScreenBackground));
    chart->setPlotAreaBackgroundBrush(QBrush(kScreenBackground));
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->legend()->hide();
    axisY = new QBarCategoryAxis();
    // The categories are copied into the axis here, so a later setCategories would not change the
    // labels.
    axisY->append(displayCategories);
    axisY->setLabelsFont(font);
    axisY->setLinePen(pen);
    axisY->setLabelsBrush(brush);
    // An axis has to be added to the chart before the series can be attached to it; the same holds
    // for axisX below.
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    axisX = new QValueAxis();
    axisX->setTitleText(tr("Nocturnal electrographic seizures"));
    axisX->setTitleFont(pointFont(8, true));
    axisX->setLabelsFont(font);
    axisX->setLinePen(pen);
    axisX->setLabelsBrush(brush);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    nocturnalSleepPlotLayout->addWidget(view, 0, 0);
}

bool NocturnalSleepWidget::refreshView(int patientID, int, QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    // Without force, a repeated refresh for the same patient works from the cache, and only the
    // figures are computed again.
    if (!seizureDataManager || !seizureDataManager->updateStatisticsData(patientID, false)) {
        qCritical().noquote() << "NocturnalSleepWidget::refreshView - seizureDataManager->updateStatisticsData failed";
        return false;
    }
    if (!updateStatisticsData(refBegin, refEnd, curBegin, curEnd)) {
        qCritical().noquote() << "NocturnalSleepWidget::refreshView - updateStatisticsData failed";
        return false;
    }
    // Drawn last, from the counts just stored; after a failure above, the chart keeps its earlier
    // bars.
    updateChart();
    return true;
}

bool NocturnalSleepWidget::updateStatisticsData(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    std::map<QString, int> reference, current;
    // Both periods are counted into local maps first, so a failure in either leaves the stored
    // counts and the table as they were.
    if (!seizureDataManager->calculateNocturnalSeizures(refBegin, refEnd, singleSeizureInterval, reference)
        || !seizureDataManager->calculateNocturnalSeizures(curBegin, curEnd, singleSeizureInterval, current))
        return false;
    referenceCounts = reference;
    currentCounts = current;
    for (int i = 0; i < 7; ++i) {
        const int r = countOf(referenceCounts, QString::fromLatin1(kRows[i].key));
        const int c = countOf(currentCounts, QString::fromLatin1(kRows[i].key));
        refValue[i]->setText(QString::number(r));
        curValue[i]->setText(QString::number(c));
        // The reference comes first: 3 against 5 gives 2 for a rise, 5 against 3 gives 1, and
        // equal counts give 0.
        trends[kRows[i].trend] = SeizureDataManager::getTrend(r, c);
        trendPic[i]->setPixmap(SeizureDataManager::getTrendPixmap(trends[kRows[i].trend]));
        // Row 1 is Sleep, whose trend was stored at index 6 just above; its figures are repeated
        // in the statistics block.
        if (i == 1) {
            refNocSeizuresSumLbl->setText(QString::number(r));
            curNocSeizuresSumLbl->setText(QString::number(c));
            arrowNocSeizuresSumLbl->setPixmap(SeizureDataManager::getTrendPixmap(trends[6]));
        }
    }
    return true;
}

void NocturnalSleepWidget::initializePlotLegend()
{
    refTextNocturnalPlotLegendLbl->setText(tr("Reference period"));
    curTextNocturnalPlotLegendLbl->setText(tr("Current period"));
    // The icons take the height this label has at the first updateChart. They are scaled once, so
    // a later change of the label's height does not reach them.
    const int side = refValue[0]->height();
    refIconNocturnalPlotLegendLbl->setPixmap(
        QPixmap(QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/refPeriodLegend.png"))
            .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    curIconNocturnalPlotLegendLbl->setPixmap(
        QPixmap(QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/curPeriodLegend.png"))
            .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    legendInitialised = true;
}

void NocturnalSleepWidget::updateChart()
{
    // clear deletes the old bar sets, so both pointers are reset at once and do not dangle.
    series->clear();
    currentSet = referenceSet = nullptr;
    if (!legendInitialised)
        initializePlotLegend();
    currentSet = new QBarSet(tr("Current period"));
    currentSet->setColor(kCurrentBars);
    currentSet->setBorderColor(kCurrentBars);
    currentSet->setLabelColor(QColor(0, 0, 0));
    referenceSet = new QBarSet(tr("Reference period"));
    referenceSet->setColor(kReferenceBars);
    referenceSet->setBorderColor(kReferenceBars);
    referenceSet->setLabelColor(QColor(0, 0, 0));
    int largest = 0;
    // Walks the keys in the order of the axis categories, with a 0 for a missing state, so that
    // each value lands beside its own label.
    for (const QString& key : stateKeys) {
        const int c = countOf(currentCounts, key), r = countOf(referenceCounts, key);
        currentSet->append(c);
        referenceSet->append(r);
        largest = std::max({largest, c, r});
    }
    // Leaves room beyond the longest bar for the label at its end, at least one unit: 12 gives 12
    // + 1 = 13, and 50 gives 53. With no seizures at all, a fixed range of 0 to 2 avoids an empty
    // axis.
    if (largest > 0)
        axisX->setRange(0, largest + std::ceil(0.05 * largest));
    else
        axisX->setRange(0, 2);
    axisX->setLabelFormat(QStringLiteral("%g"));
    // From Qt's five ticks every time: the nice numbers start from the tick count, which the
    // whole-number ticks below change.
    axisX->setTickCount(5);
    axisX->applyNiceNumbers();
    // Seizure counts are whole numbers: the ticks stand at whole numbers, at most eleven.
    const int top = std::max(1, int(std::ceil(axisX->max())));
    int step = 1;
    // Takes the first step that covers the top in ten intervals. For a top of 15, step 1 reaches
    // only 10, while step 2 reaches 20 and is kept.
    for (int s : {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 2500, 5000, 10000}) {
        step = s;
        if (top <= 10 * s)
            break;
    }
    // Integer division rounds the top up to a whole multiple of the step: (15 + 1) / 2 * 2 = 16,
    // which makes 16 / 2 + 1 = 9 ticks from 0 to 16.
    const int end = (top + step - 1) / step * step;
    axisX->setRange(0, end);
    axisX->setTickCount(end / step + 1);
    // The series takes ownership of both sets here; the pointers stay valid until the next clear.
    series->append(currentSet);
    series->append(referenceSet);
    series->setLabelsVisible(true);
}

int NocturnalSleepWidget::getTrend(int category) const
{
    // The index is a trend index, not a table row: 0 is Total and 6 is Sleep. The 3 for an index
    // out of range cannot be confused with a real trend, which is 0, 1 or 2.
    return category >= 0 && category <= 6 ? trends[category] : 3;
}

void NocturnalSleepWidget::exportPlotToSvg(const QString& filePath, int width)
{
    if (!view || !series || width <= 0)
        return;
    // The print is a chart of its own with the screen chart's data, laid out at a fixed size
    // for the report's chart slot: the window's size has no say, and the screen chart stays
    // as it is.
    const QPen pen(QColor(0, 0, 0));
    const QBrush brush(QColor(0, 0, 0));
    auto* print = new QChart();
    print->setMargins(QMargins(0, 0, 0, 0));
    print->legend()->hide();
    print->setBackgroundVisible(true);
    print->setBackgroundBrush(QBrush(Qt::white));
    print->setPlotAreaBackgroundBrush(QBrush(Qt::white));
    print->setPlotAreaBackgroundVisible(true);
    auto* bars = new QHorizontalBarSeries();
    bars->setLabelsVisible(true);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    bars->setBarWidth(series->barWidth() * 1.2);
    // A bar set belongs to one series, so the values and colours are copied into new sets instead
    // of sharing the screen's. Both pointers are null until bars have been drawn, and such a set
    // is skipped.
    for (QBarSet* set : {currentSet, referenceSet}) {
        if (!set)
            continue;
        auto* copy = new QBarSet(set->label());
        copy->setColor(set->color());
        copy->setBorderColor(set->borderColor());
        copy->setLabelColor(set->labelColor());
        copy->setLabelFont(pointFont(14));
        for (int i = 0; i < set->count(); ++i)
            copy->append(set->at(i));
        bars->append(copy);
    }
    print->addSeries(bars);
    auto* categories = new QBarCategoryAxis();
    // Taken from the screen axis, already reversed, so the labels match the copied values by
    // position.
    categories->append(axisY->categories());
    categories->setLabelsFont(pointFont(22));
    categories->setLinePen(pen);
    categories->setLabelsBrush(brush);
    print->addAxis(categories, Qt::AlignLeft);
    bars->attachAxis(categories);
    auto* counts = new QValueAxis();
    counts->setTitleText(axisX->titleText());
    counts->setTitleFont(pointFont(22, true));
    counts->setLabelsFont(pointFont(22));
    counts->setLinePen(pen);
    counts->setLabelsBrush(brush);
    counts->setLabelFormat(axisX->labelFormat());
    // The ticks and, below, the range come from the screen axis rather than being worked out
    // again, so the print shows the same whole-number scale.
    counts->setTickCount(axisX->tickCount());
    counts->setMinorTickCount(axisX->minorTickCount());
    print->addAxis(counts, Qt::AlignBottom);
    bars->attachAxis(counts);
    // Set after attaching, so that the copied range is the one that stays in force.
    counts->setRange(axisX->min(), axisX->max());
    const QSizeF size = reporting::printLayoutSize(kPrintSize);
    print->resize(size);
    // The layout has to be in place before offsetBars, which moves the bar rectangles that exist
    // at that point.
    if (print->layout())
        print->layout()->activate();
    offsetBars(descendants(print), print, 2);
    reporting::writePrintedChart(print, size, size, filePath, width);
}
