/*
 * Compares a reference period with a current period and shows usage, seizure and diary figures as
 * texts with trend arrows. init() must succeed before refreshView(): it finds the labels, some of
 * them outside this widget, and refreshView() writes to them unchecked. Each refresh gets its
 * figures from the SeizureDataManager, formats them, and derives the trend mostly from the rounded
 * values on display, so that arrow and numbers agree. The trends are also kept in members, which
 * the getters return by row number.
 */
#include <vireonixviewerreporting/ReportStatisticsWidget.h>

#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <commonconfig/CommonConfig.h>

#include <QColor>
#include <QDebug>
#include <QLabel>

#include <cmath>
#include <exception>

namespace {

// Half away from zero; not-a-number shows as 0.
double r0(double x)
{
    // Has to be caught here because percentRow casts the result to qint64, and converting
    // not-a-number to an integer is undefined.
    if (std::isnan(x))
        return 0.0;
    // 2.5 becomes 3 and -2.5 becomes -3.
    return x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
}

// Rounds to one decimal by way of r0: 7.25 becomes 72.5, then 73, then 7.3. Not-a-number becomes 0
// here as well.
double r1(double x)
{
    return r0(x * 10.0) / 10.0;
}

// The pointers are not checked, so the labels must have been found by initializeWidgets().
void setTexts(std::initializer_list<QLabel*> labels, const QString& text)
{
    for (QLabel* l : labels)
        l->setText(text);
}

// Takes a trend code as returned by getTrend(), or the 3 that refreshView() sets when two periods
// cannot be compared.
void setArrows(std::initializer_list<QLabel*> labels, int trend)
{
    const QPixmap arrow = SeizureDataManager::getTrendPixmap(trend);
    for (QLabel* l : labels)
        l->setPixmap(arrow);
}

} // namespace

ReportStatisticsWidget::ReportStatisticsWidget(QWidget* parent) : QWidget(parent)
{
}

// A null manager passes here and is only reported by refreshView(); the result of init() speaks
// for the labels alone. The pointer is kept, so the manager must stay valid while refreshes can
// happen.
bool ReportStatisticsWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    if (!initializeWidgets()) {
        qCritical().noquote() << "ReportStatisticsWidget::init(): Function initializeWidgets() returned with error.";
        return false;
    }
    return true;
}

bool ReportStatisticsWidget::initializeWidgets()
{
    // Pairs a label member with the object name to look for in the form.
    struct Lookup
    {
        QLabel** target;
        const char* name;
    };
// Builds both halves of the pair from one word, so member and object name must be identical.
// Renaming a label in the form alone still compiles, but init() then fails at run time.
#define VX_LABEL(n) {&n, #n}
    const Lookup lookups[] = {
        VX_LABEL(refSumLbl), VX_LABEL(refSeizLbl), VX_LABEL(curSumLbl), VX_LABEL(curSeizLbl),
        VX_LABEL(refDaysTotalSumLbl), VX_LABEL(refDaysTotalSeizLbl), VX_LABEL(refUsageSumLbl), VX_LABEL(refUsageSeizLbl),
        VX_LABEL(refUsagePerDaySeizLbl), VX_LABEL(refUsageDaySeizLbl), VX_LABEL(refUsageNightSeizLbl),
        VX_LABEL(curDaysTotalSumLbl), VX_LABEL(curDaysTotalSeizLbl), VX_LABEL(curUsageSumLbl), VX_LABEL(curUsageSeizLbl),
        VX_LABEL(curUsagePerDaySeizLbl), VX_LABEL(curUsageDaySeizLbl), VX_LABEL(curUsageNightSeizLbl),
        VX_LABEL(refSeizuresSumLbl), VX_LABEL(refSeizuresSeizLbl), VX_LABEL(refSeizureRateSumLbl),
        VX_LABEL(refSeizureRateSeizLbl), VX_LABEL(refSeizureRatePerDaySeizLbl), VX_LABEL(refDiaryEntriesSumLbl),
        VX_LABEL(refDiaryEntriesSeizLbl), VX_LABEL(curSeizuresSumLbl), VX_LABEL(curSeizuresSeizLbl),
        VX_LABEL(curSeizureRateSumLbl), VX_LABEL(curSeizureRateSeizLbl), VX_LABEL(curSeizureRatePerDaySeizLbl),
        VX_LABEL(curDiaryEntriesSumLbl), VX_LABEL(curDiaryEntriesSeizLbl), VX_LABEL(arrowUsageSumLbl),
        VX_LABEL(arrowUsageSeizLbl), VX_LABEL(arrowUsagePerDaySeizLbl), VX_LABEL(arrowUsageDaySeizLbl),
        VX_LABEL(arrowUsageNightSeizLbl), VX_LABEL(arrowSeizuresSumLbl), VX_LABEL(arrowSeizuresSeizLbl),
        VX_LABEL(arrowSeizureRateSumLbl), VX_LABEL(arrowSeizureRateSeizLbl), VX_LABEL(arrowSeizureRateOfRecordingSeizLbl),
        VX_LABEL(arrowDiaryEntriesSumLbl), VX_LABEL(arrowDiaryEntriesSeizLbl), VX_LABEL(arrowMedianNocSleepSumLbl),
        VX_LABEL(arrowNocSeizuresSumLbl)};
#undef VX_LABEL
    // Names ending in SeizLbl are searched from the parent widget, the others below this widget.
    // The widget therefore needs its parent, with those labels already in it, before init() is
    // called; without a parent the lookup fails at the first such name.
    QWidget* outer = parentWidget();
    for (const Lookup& l : lookups) {
        const QString name = QString::fromLatin1(l.name);
        QWidget* root = name.endsWith(QLatin1String("SeizLbl")) ? outer : this;
        *l.target = root ? root->findChild<QLabel*>(name) : nullptr;
        if (!*l.target) {
            qCritical().noquote() << "ReportStatisticsWidget::initializeWidgets(): findChild<OBJ> returned with NULL.";
            return false;
        }
    }
    // The two lists only serve the colouring below. They are filled after the loop, when none of
    // the pointers can be null any more.
    referenceLabels = {refSumLbl,          refDaysTotalSumLbl,    refUsageSumLbl,       refSeizuresSumLbl,
                       refSeizureRateSumLbl, refDiaryEntriesSumLbl, refSeizLbl,          refDaysTotalSeizLbl,
                       refUsageSeizLbl,    refUsagePerDaySeizLbl, refUsageDaySeizLbl,   refUsageNightSeizLbl,
                       refSeizuresSeizLbl, refSeizureRateSeizLbl, refSeizureRatePerDaySeizLbl, refDiaryEntriesSeizLbl};
    currentLabels = {curSumLbl,          curDaysTotalSumLbl,    curUsageSumLbl,       curSeizuresSumLbl,
                     curSeizureRateSumLbl, curDiaryEntriesSumLbl, curSeizLbl,          curDaysTotalSeizLbl,
                     curUsageSeizLbl,    curUsagePerDaySeizLbl, curUsageDaySeizLbl,   curUsageNightSeizLbl,
                     curSeizuresSeizLbl, curSeizureRateSeizLbl, curSeizureRatePerDaySeizLbl, curDiaryEntriesSeizLbl};
    // name() turns the colour into hex notation, so the sheet reads "QLabel { color : #003b6d; }".
    for (QLabel* l : referenceLabels)
        l->setStyleSheet(QStringLiteral("QLabel { color : ") + QColor(0, 59, 109).name() + QStringLiteral("; }"));
    for (QLabel* l : currentLabels)
        l->setStyleSheet(QStringLiteral("QLabel { color : ") + QColor(5, 191, 205).name() + QStringLiteral("; }"));
    for (QLabel* l : {refSumLbl, refSeizLbl, curSumLbl, curSeizLbl}) {
        QString sheet = l->styleSheet();
        // Inserts the bold rule just before the last character, the closing brace. This relies on
        // the sheets set above, so it has to run after both colour loops.
        sheet.insert(sheet.size() - 1, QStringLiteral("font-weight: bold;"));
        l->setStyleSheet(sheet);
    }
    return true;
}

// Both dates of each period are inclusive, and the two unnamed numbers are not used. Rows are
// written one after the other, so when an exception ends the refresh, those already done keep
// their new values and the rest their old ones.
bool ReportStatisticsWidget::refreshView(int, int, QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    if (!seizureDataManager) {
        qCritical().noquote() << "ReportStatisticsWidget::refreshView() - Exception occured: no data model.";
        return false;
    }
    try {
        const SeizureDataManager& m = *seizureDataManager;
        // Stretches the dates to whole days, from the first second of the first day to the last
        // second of the last, so that recordings on the end date count too.
        const auto refFrom = SeizureDataManager::toPtime(refBegin, "00:00:00");
        const auto refTo = SeizureDataManager::toPtime(refEnd, "23:59:59");
        const auto curFrom = SeizureDataManager::toPtime(curBegin, "00:00:00");
        const auto curTo = SeizureDataManager::toPtime(curEnd, "23:59:59");
        auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
        // If the settings cannot be opened, the refresh goes on with an interval of 0 instead of
        // failing.
        const int interval = settings ? getSingleSeizureInterval(*settings) : 0;

        // daysTo() gives the distance between the dates, so one is added to count both ends: 1 to
        // 7 March is 6 + 1 = 7 days.
        setTexts({refDaysTotalSumLbl, refDaysTotalSeizLbl}, QString::number(refBegin.daysTo(refEnd) + 1));
        setTexts({curDaysTotalSumLbl, curDaysTotalSeizLbl}, QString::number(curBegin.daysTo(curEnd) + 1));

        // Worked out once per period and reused three times: for the hours per day, for the
        // percentage, and for deciding whether the period has any recording.
        const auto refUsage = m.calcUsage(refFrom, refTo);
        const auto curUsage = m.calcUsage(curFrom, curTo);
        const double refHours = r1(m.calcUsageHoursPerDay(refFrom, refTo, refUsage));
        const double curHours = r1(m.calcUsageHoursPerDay(curFrom, curTo, curUsage));
        refUsagePerDaySeizLbl->setText(QString::number(refHours, 'g', 6) + QStringLiteral("h"));
        curUsagePerDaySeizLbl->setText(QString::number(curHours, 'g', 6) + QStringLiteral("h"));
        // Compares the rounded hours: 7.96 and 8.04 are both shown as 8h, and the trend sees 8
        // against 8.
        usagePerDayTrend = SeizureDataManager::getTrend(refHours, curHours);
        setArrows({arrowUsagePerDaySeizLbl}, usagePerDayTrend);

        // Writes one percentage row, its arrows and, through the reference parameter, the trend
        // member. Values are rounded before the comparison, so 79.6 and 80.4 both read 80% and
        // count as equal. The cast to qint64 loses nothing because r0 has already removed the
        // fraction.
        auto percentRow = [](double ref, double cur, std::initializer_list<QLabel*> refLabels,
                             std::initializer_list<QLabel*> curLabels, std::initializer_list<QLabel*> arrows, int& trend) {
            const double a = r0(ref), b = r0(cur);
            setTexts(refLabels, QString::number(qint64(a)) + QStringLiteral("%"));
            setTexts(curLabels, QString::number(qint64(b)) + QStringLiteral("%"));
            trend = SeizureDataManager::getTrend(a, b);
            setArrows(arrows, trend);
        };
        percentRow(m.calcUsagePercent(refFrom, refTo, refUsage), m.calcUsagePercent(curFrom, curTo, curUsage),
                   {refUsageSumLbl, refUsageSeizLbl}, {curUsageSumLbl, curUsageSeizLbl},
                   {arrowUsageSumLbl, arrowUsageSeizLbl}, usageTrend);
        percentRow(m.calcDayUsagePercent(refBegin, refEnd), m.calcDayUsagePercent(curBegin, curEnd), {refUsageDaySeizLbl},
                   {curUsageDaySeizLbl}, {arrowUsageDaySeizLbl}, dayUsageTrend);
        percentRow(m.calcNightUsagePercent(refBegin, refEnd), m.calcNightUsagePercent(curBegin, curEnd),
                   {refUsageNightSeizLbl}, {curUsageNightSeizLbl}, {arrowUsageNightSeizLbl}, nightUsageTrend);

        // These counts are also the input of both rate rows below, so texts and rates rest on the
        // same numbers.
        const int refSeizures = m.countSeizures(refFrom, refTo, interval);
        const int curSeizures = m.countSeizures(curFrom, curTo, interval);
        setTexts({refSeizuresSumLbl, refSeizuresSeizLbl}, QString::number(refSeizures));
        setTexts({curSeizuresSumLbl, curSeizuresSeizLbl}, QString::number(curSeizures));
        seizuresTrend = SeizureDataManager::getTrend(refSeizures, curSeizures);
        setArrows({arrowSeizuresSumLbl, arrowSeizuresSeizLbl}, seizuresTrend);

        // Same pattern as percentRow, but with two decimals. The trend is taken from the texts
        // converted back to numbers: 0.333 and 0.334 both read 0.33 and count as equal.
        auto rateRow = [](double ref, double cur, std::initializer_list<QLabel*> refLabels,
                          std::initializer_list<QLabel*> curLabels, std::initializer_list<QLabel*> arrows, int& trend) {
            const QString a = QString::number(ref, 'f', 2), b = QString::number(cur, 'f', 2);
            setTexts(refLabels, a);
            setTexts(curLabels, b);
            trend = SeizureDataManager::getTrend(a.toDouble(), b.toDouble());
            setArrows(arrows, trend);
        };
        rateRow(m.calcSeizuresPerDay(refBegin, refEnd, refSeizures), m.calcSeizuresPerDay(curBegin, curEnd, curSeizures),
                {refSeizureRateSumLbl, refSeizureRateSeizLbl}, {curSeizureRateSumLbl, curSeizureRateSeizLbl},
                {arrowSeizureRateSumLbl, arrowSeizureRateSeizLbl}, seizureRateTrend);
        rateRow(m.calcSeizuresPerRecordedDay(refBegin, refEnd, refSeizures),
                m.calcSeizuresPerRecordedDay(curBegin, curEnd, curSeizures), {refSeizureRatePerDaySeizLbl},
                {curSeizureRatePerDaySeizLbl}, {arrowSeizureRateOfRecordingSeizLbl}, seizureRatePerRecordedDayTrend);

        // A period without recording has no seizure figures: 0 seizures in 0 hours would read as
        // seizure-free.
        const bool refRecorded = refUsage.total_seconds() > 0, curRecorded = curUsage.total_seconds() > 0;
        // Must come after the seizure rows because it overwrites what they have set. One period
        // without recording is enough to drop the comparison, but only that period loses its
        // numbers: with an empty reference and 4 current seizures, the 4 stays visible. The usage
        // rows are left alone, as no usage is a valid result there.
        if (!refRecorded || !curRecorded) {
            seizuresTrend = seizureRateTrend = seizureRatePerRecordedDayTrend = 3;
            setArrows({arrowSeizuresSumLbl, arrowSeizuresSeizLbl, arrowSeizureRateSumLbl, arrowSeizureRateSeizLbl,
                       arrowSeizureRateOfRecordingSeizLbl},
                      3);
        }
        if (!refRecorded)
            setTexts({refSeizuresSumLbl, refSeizuresSeizLbl, refSeizureRateSumLbl, refSeizureRateSeizLbl,
                      refSeizureRatePerDaySeizLbl},
                     noRecordingText());
        if (!curRecorded)
            setTexts({curSeizuresSumLbl, curSeizuresSeizLbl, curSeizureRateSumLbl, curSeizureRateSeizLbl,
                      curSeizureRatePerDaySeizLbl},
                     noRecordingText());

        // Diary entries are counted whether or not there was a recording, so this row stands
        // outside the replacement above.
        const int refDiary = m.countDiaryEntries(refFrom, refTo);
        const int curDiary = m.countDiaryEntries(curFrom, curTo);
        setTexts({refDiaryEntriesSumLbl, refDiaryEntriesSeizLbl}, QString::number(refDiary));
        setTexts({curDiaryEntriesSumLbl, curDiaryEntriesSeizLbl}, QString::number(curDiary));
        diaryEntriesTrend = SeizureDataManager::getTrend(refDiary, curDiary);
        setArrows({arrowDiaryEntriesSumLbl, arrowDiaryEntriesSeizLbl}, diaryEntriesTrend);
    } catch (const std::exception& e) {
        qCritical().noquote() << "ReportStatisticsWidget::refreshView() - Exception occured: " + QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// The single source of this wording, so that a text from the two getters below can be compared
// with it.
QString ReportStatisticsWidget::noRecordingText()
{
    return tr("no recording");
}

// Returns the displayed text, which is either a count or the wording of noRecordingText(), so it
// must not be parsed as a number unchecked. It is empty as long as the label pointer is null.
QString ReportStatisticsWidget::getReferenceSeizuresText() const
{
    return refSeizuresSumLbl ? refSeizuresSumLbl->text() : QString();
}

QString ReportStatisticsWidget::getCurrentSeizuresText() const
{
    return curSeizuresSumLbl ? curSeizuresSumLbl->text() : QString();
}

// Rows are 0 overall usage, 1 day, 2 night and 3 hours per day. An unknown row gives 3, the same
// code that refreshView() stores for seizure trends without a comparison.
int ReportStatisticsWidget::getUsageTrend(int row) const
{
    switch (row) {
    case 0: return usageTrend;
    case 1: return dayUsageTrend;
    case 2: return nightUsageTrend;
    case 3: return usagePerDayTrend;
    default: return 3;
    }
}

// Rows are 0 seizure count, 1 rate per day, 2 rate per recorded day and 3 diary entries. The first
// three are set to 3 when either period has no recording; the diary trend is not affected by that.
int ReportStatisticsWidget::getSeizureTrend(int row) const
{
    switch (row) {
    case 0: return seizuresTrend;
    case 1: return seizureRateTrend;
    case 2: return seizureRatePerRecordedDayTrend;
    case 3: return diaryEntriesTrend;
    default: return 3;
    }
}
