#include <vireonixviewerreporting/SleepStageWidget.h>

#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBoxPlotSeries>
#include <QtCharts/QBoxSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

#include <cmath>

QT_CHARTS_USE_NAMESPACE

namespace {

const QColor kReferenceText(0, 59, 109);
const QColor kCurrentText(5, 191, 205);
const QColor kReferenceBoxes(75, 118, 153);
const QColor kCurrentBoxes(80, 210, 220);
const QColor kScreenBackground(240, 240, 240);

QFont pointFont(int points, bool bold = false)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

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

bool SleepStageWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    if (!initializeWidgets()) {
        qCritical().noquote() << "SleepStageWidget::init - initializeWidgets failed";
        return false;
    }
    return true;
}

bool SleepStageWidget::initializeWidgets()
{
    bool ok = true;
    auto label = [&ok](QWidget* root, const char* name) {
        QLabel* l = root ? root->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        ok = ok && l;
        return l;
    };
    QWidget* grand = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    daysRef = label(grand, "daysOfRecordingSleepRefLbl");
    daysCur = label(grand, "daysOfRecordingSleepCurLbl");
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
    referenceLabels = {refMedianNocSleepSumLbl, refPeriodSleepStageDescLbl, daysRef,        durationRef[1],
                       durationRef[2],          durationRef[3],             durationRef[4], durationRef[5],
                       durationRef[6],          napDaysRef,                 napDurationRef, durationRef[0]};
    currentLabels = {curMedianNocSleepSumLbl, curPeriodSleepStageDescLbl, daysCur,        durationCur[1],
                     durationCur[2],          durationCur[3],             durationCur[4], durationCur[5],
                     durationCur[6],          napDaysCur,                 napDurationCur, durationCur[0]};
    setPeriodLabelsColor(kReferenceText);
    setPeriodLabelsColor(kCurrentText);
    for (QLabel* heading : {refPeriodSleepStageDescLbl, curPeriodSleepStageDescLbl}) {
        QString sheet = heading->styleSheet();
        sheet.insert(sheet.size() - 1, QStringLiteral("font-weight: bold;"));
        heading->setStyleSheet(sheet);
    }
    return true;
}

void SleepStageWidget::setPeriodLabelsColor(const QColor& color)
{
    const QString sheet = QStringLiteral("QLabel { color : ") + color.name() + QStringLiteral("; }");
    for (QLabel* l : color == kReferenceText ? referenceLabels : currentLabels)
        l->setStyleSheet(sheet);
}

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

QString SleepStageWidget::formatDurationWithShare(double hours, double base, bool withShare, double* code)
{
    const QString text = formatDuration(hours, code);
    if (!withShare)
        return text;
    const long share = base != 0.0 ? nearest(hours / base * 100.0) : 0;
    return text + QStringLiteral(" (") + QString::number(double(share), 'g', 6) + QStringLiteral("%)");
}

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

bool SleepStageWidget::updateStatisticsData(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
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
    const double refWake = ref[1] + ref[6], curWake = cur[1] + cur[6];
    const double refStages = ref[1] + ref[2] + ref[3] + ref[4] + ref[5];
    const double curStages = cur[1] + cur[2] + cur[3] + cur[4] + cur[5];
    // Rows: sleep period time, sleep time, WASO, REM, N1, N2, N3 (kinds 0, 6, 1, 2, 3, 4, 5).
    const int kinds[7] = {0, 6, 1, 2, 3, 4, 5};
    const int trendIndex[7] = {0, 6, 1, 2, 3, 4, 5};
    for (int row = 0; row < 7; ++row) {
        const int k = kinds[row];
        const double refBase = row == 0 ? ref[0] : row <= 2 ? refWake : refStages;
        const double curBase = row == 0 ? cur[0] : row <= 2 ? curWake : curStages;
        updateDurationRow(ref[k], cur[k], refBase, curBase, durationRef[row], durationCur[row], durationArrow[row],
                          trends[trendIndex[row]], true);
    }
    auto napPercent = [this](bool current, qint64 days) {
        return days == 0 ? 0L : nearest(double(seizureDataManager->getNumberOfDaysWithNaps(current)) / double(days) * 100.0);
    };
    const long refNaps = napPercent(false, refDays), curNaps = napPercent(true, curDays);
    napDaysRef->setText(QString::number(double(refNaps), 'g', 6) + QStringLiteral("%"));
    napDaysCur->setText(QString::number(double(curNaps), 'g', 6) + QStringLiteral("%"));
    napDaysTrend = SeizureDataManager::getTrend(double(refNaps), double(curNaps));
    napDaysArrow->setPixmap(SeizureDataManager::getTrendPixmap(napDaysTrend));
    double refNapCode = 0, curNapCode = 0;
    napDurationRef->setText(formatDuration(seizureDataManager->getMedianNapDuration(false) / 3600.0, &refNapCode));
    napDurationCur->setText(formatDuration(seizureDataManager->getMedianNapDuration(true) / 3600.0, &curNapCode));
    napDurationTrend = SeizureDataManager::getTrend(refNapCode, curNapCode);
    napDurationArrow->setPixmap(SeizureDataManager::getTrendPixmap(napDurationTrend));
    updateDurationRow(ref[6], cur[6], 0, 0, refMedianNocSleepSumLbl, curMedianNocSleepSumLbl, arrowMedianNocSleepSumLbl,
                      trends[6], false);
    return true;
}

int SleepStageWidget::getTrend(int index) const
{
    return index >= 0 && index <= 6 ? trends[index] : 3;
}

int SleepStageWidget::getSleepKind(const QString& category) const
{
    const int position = int(categoryNames.indexOf(category));
    return position >= 1 && position <= 5 ? position : 0;
}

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

void SleepStageWidget::initializePlotLegend()
{
    legend[2]->setText(tr("Reference period"));
    legend[4]->setText(tr("Current period"));
    const int h = daysRef->height();
    legend[0]->setPixmap(QPixmap(QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/boxplot-legend.png"))
                             .scaled(13 * h, 13 * h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    legend[1]->setPixmap(QPixmap(QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/refPeriodLegend.png"))
                             .scaled(h, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    legend[3]->setPixmap(QPixmap(QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/curPeriodLegend.png"))
                             .scaled(h, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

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
    for (const QString& category : categoryNames) {
        referenceSeries->append(createBoxSet(category, 0));
        currentSeries->append(createBoxSet(category, 1));
    }
    chart->addSeries(referenceSeries);
    chart->addSeries(currentSeries);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QBoxPlotSeries* s : {referenceSeries, currentSeries}) {
        s->attachAxis(axisX);
        s->attachAxis(axisY);
    }
    view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    sleepStageLayout->addWidget(view, 0, 0);
}

void SleepStageWidget::removeChart()
{
    if (!chart || !view)
        return;
    for (QBoxPlotSeries* s : {referenceSeries, currentSeries})
        s->clear();
    chart->removeAllSeries();
    sleepStageLayout->removeWidget(view);
    delete view;
    view = nullptr;
    chart = nullptr;
    referenceSeries = currentSeries = nullptr;
    axisX = nullptr;
    axisY = nullptr;
}

void SleepStageWidget::hideLegendTable(bool hide)
{
    for (int i = 0; i < sleepStageLegendTableLayout->count(); ++i)
        if (QWidget* w = sleepStageLegendTableLayout->itemAt(i)->widget())
            w->setVisible(!hide);
}

void SleepStageWidget::exportPlotToSvg(const QString& filePath, int width)
{
    if (!chart || !view || sleepStageDistributionPlot->width() <= 0)
        return;
    const qreal w0 = std::trunc(chart->geometry().width()), h0 = std::trunc(chart->geometry().height());
    chart->setPreferredWidth(h0);
    QPalette palette = sleepStageDistributionPlot->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    sleepStageDistributionPlot->setPalette(palette);
    sleepStageDistributionPlot->setAutoFillBackground(true);
    view->setBackgroundBrush(QBrush(Qt::white));
    hideLegendTable(true);
    axisX->setLabelsFont(pointFont(22));
    axisY->setTickCount(7);
    axisY->setLabelsFont(pointFont(22));
    axisY->setTitleFont(pointFont(22, true));
    chart->setBackgroundVisible(true);
    chart->setBackgroundBrush(QBrush(Qt::white));
    chart->setPlotAreaBackgroundBrush(QBrush(Qt::white));
    QCoreApplication::processEvents();

    const QSize size = sleepStageDistributionPlot->size();
    QSvgGenerator generator;
    generator.setFileName(filePath);
    // At the resolution SVG readers assume, the file's size reads back in pixels as written.
    generator.setResolution(90);
    generator.setSize(QSize(width, int(std::trunc(double(width) * size.height() / size.width()))));
    generator.setViewBox(QRect(0, 0, size.width(), size.height()));
    generator.setTitle(QString());
    generator.setDescription(QString());
    QPainter painter;
    painter.begin(&generator);
    painter.setRenderHint(QPainter::Antialiasing);
    sleepStageDistributionPlot->render(&painter, QPoint(0, 0), QRegion(),
                                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();

    palette.setBrush(QPalette::All, QPalette::Window, QBrush(kScreenBackground));
    chart->setPreferredWidth(w0);
    sleepStageDistributionPlot->setPalette(palette);
    chart->setBackgroundVisible(false);
    chart->setBackgroundBrush(QBrush(kScreenBackground));
    chart->setPlotAreaBackgroundBrush(QBrush(kScreenBackground));
    axisX->setLabelsFont(pointFont(8));
    axisY->setTickCount(13);
    axisY->setLabelsFont(pointFont(8));
    axisY->setTitleFont(pointFont(8, true));
    view->setBackgroundBrush(QBrush(kScreenBackground));
    hideLegendTable(false);
    QCoreApplication::processEvents();
}
