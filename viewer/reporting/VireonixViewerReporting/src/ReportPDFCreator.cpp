/*
 * Prints the report as a paged A4 PDF, from the texts and charts of the report widgets and the
 * stored EEG examples. generateReport runs drawDocument twice with the same printer setup: first
 * onto a scratch file to count the pages, then onto the real one with charts and the page total.
 * Label texts are copied into plain records, the records become text tables, and the drawing
 * helpers place these on the page. The sections share a vertical position, cursorY, which the
 * helpers advance and a new page resets, so they must run in document order. Sections that end a
 * page draw its footer themselves.
 */
#include <vireonixviewerreporting/ReportPDFCreator.h>

#include <vireonixviewerreporting/ReportDataWidget.h>
#include <vireonixviewerreporting/ReportEditWidget.h>
#include <vireonixviewerreporting/SeizuresOverTimeWidget.h>
#include <vireonixviewerreporting/SleepStageWidget.h>

#include <commonconfig/CommonConfig.h>

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <cstdio>

// Stands outside the anonymous namespace because Q_INIT_RESOURCE declares a function and cannot be
// used inside a namespace.
static void registerReportPictures()
{
    Q_INIT_RESOURCE(ReportPDF);
}

namespace {

// Ends with a slash, so picture file names are appended directly.
const QString kPictures = QStringLiteral(":/file_/Resources/VireonixViewer/Reporting/");
const QString kLogo = QStringLiteral(":file_//Resources/VireonixViewer/Halden_Vireonix_Logo_4.png");
// These two colours tell the periods apart in the tables and in the titles of the EEG examples.
const QColor kReferenceColour(0, 59, 109);
const QColor kCurrentColour(5, 191, 205);

// Looks up every named label below root; false (and nothing written) when one is missing.
bool findLabels(QWidget* root, const std::vector<const char*>& names, std::vector<QLabel*>& out)
{
    // The result keeps one slot per name in the order asked for. The callers depend on this, since
    // they copy the labels by index into a parallel array of record fields.
    out.clear();
    bool all = root != nullptr;
    for (const char* name : names) {
        QLabel* label = root ? root->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        all = all && label;
        out.push_back(label);
    }
    return all;
}

// Inserts the picture named by `image`; one that cannot be read is left out, since the text
// layout would draw a file icon in its place.
void insertPicture(QTextCursor cursor, const QTextImageFormat& image)
{
    // This also lets the layout pass run without exported charts: the file does not exist, cannot
    // be read, and the document simply stays without a picture. An empty path ends the same way.
    if (QImageReader(image.name()).canRead())
        cursor.insertImage(image);
}

// A negative padding leaves the property unset, so the cell takes the padding of its table. With
// statisticsFrame that is 5, while the separator rows ask for 4 themselves.
QTextTableCellFormat cellFormat(const QColor& background, qreal padding = -1)
{
    QTextTableCellFormat format;
    format.setBackground(background);
    if (padding >= 0)
        format.setPadding(padding);
    return format;
}

} // namespace

ReportPDFCreator::ReportPDFCreator() : QObject(nullptr)
{
    // The resources are registered once per process, at the first construction, even if several
    // threads create report objects at the same time.
    static std::once_flag once;
    std::call_once(once, registerReportPictures);
}

// The series printed by drawExemplarActivities. If both lists are empty, the report ends without
// any page of examples.
void ReportPDFCreator::setEEGImageSeries(const std::vector<s_ReportEEGImageSeries>& refPeriodSeries,
                                         const std::vector<s_ReportEEGImageSeries>& curPeriodSeries)
{
    refPeriodImageSeries = refPeriodSeries;
    curPeriodImageSeries = curPeriodSeries;
}

// ---------------------------------------------------------------------------------------------
// Formats and tables

void ReportPDFCreator::makeCharFormat(QTextCharFormat& format, const QColor& color, int pointSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // FontPropertiesAll writes every font property, including those left at their defaults, so
    // nothing of a font set earlier in the format remains.
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(QBrush(color));
}

QString ReportPDFCreator::periodText(QDate from, QDate to)
{
    // The language is read from the common settings for each text; if they cannot be opened, the
    // month names are English. The day has no leading zero, so 3 March 2021 to 9 April 2021 prints
    // as "from 3 March 2021 to 9 April 2021" when the words are untranslated.
    std::unique_ptr<QSettings> settings = openCommonSettings(QStringLiteral("VireonixCommonConfig_V2_2"));
    const bool german = settings && getIsGerman(*settings);
    const QLocale locale(german ? QLocale::German : QLocale::English, QLocale::AnyScript, QLocale::AnyCountry);
    const QString format = QStringLiteral("d MMMM yyyy");
    return tr("from") + " " + locale.toString(from, format) + " " + tr("to") + " " + locale.toString(to, format);
}

QString ReportPDFCreator::plainTextOf(QString text)
{
    // Texts without an html tag are returned untouched, so a value such as "< 5" is not parsed as
    // markup. Marked-up ones lose their tags: "<html><b>12</b></html>" becomes "12".
    if (!text.contains(QLatin1String("<html>"), Qt::CaseInsensitive))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString ReportPDFCreator::arrowPicture(int trend)
{
    // Trend codes are 2 for up, 1 for down and 0 for equal. Any other code gives an empty path,
    // which fillTableColumnImages turns into a coloured cell without a picture.
    if (trend == 2)
        return kPictures + "reportingUpArrow_grey.png";
    if (trend == 1)
        return kPictures + "reportingDownArrow_grey.png";
    if (trend == 0)
        return kPictures + "reportingEqualArrow_grey.png";
    return QString(); // no comparison, as on the page
}

void ReportPDFCreator::insertTextTable(QTextDocument* doc, const std::vector<QString>& texts, const int& columns,
                                       int cellPadding)
{
    // The texts are listed row by row and must fill whole rows, otherwise nothing is inserted: 12
    // texts in 3 columns make 4 rows, 13 make no table. The test for the column count has to come
    // first because the remainder would divide by zero.
    if (columns <= 0 || texts.empty() || texts.size() % columns != 0)
        return;
    QTextCursor cursor(doc);
    QTextTableFormat format;
    format.setCellPadding(cellPadding);
    format.setBorder(0);
    // insertTable leaves the cursor in the first cell, so the loop can write and step on. The step
    // after the last text finds no further cell and changes nothing.
    cursor.insertTable(int(texts.size()) / columns, columns, format);
    for (const QString& text : texts) {
        cursor.insertText(text);
        cursor.movePosition(QTextCursor::NextCell);
    }
}

void ReportPDFCreator::insertFormattedTextTable(QTextDocument* document, const std::vector<QString>& texts,
                                                const int& columns, const QTextCharFormat& format, int cellPadding)
{
    if (columns <= 0 || texts.empty() || texts.size() % columns != 0)
        return;
    QTextCursor cursor(document);
    QTextTableFormat tableFormat;
    tableFormat.setCellPadding(cellPadding);
    tableFormat.setBorder(0);
    cursor.insertTable(int(texts.size()) / columns, columns, tableFormat);
    // A single text takes the caller's format, which is how drawExemplarActivity gets its coloured
    // title. In a larger table the first column is set in black 14 point instead and the format
    // applies to the other columns.
    if (texts.size() == 1) {
        cursor.insertText(texts[0], format);
        return;
    }
    QTextCharFormat first;
    makeCharFormat(first, Qt::black, 14, false);
    for (size_t i = 0; i < texts.size(); ++i) {
        cursor.insertText(texts[i], i % columns == 0 ? first : format);
        cursor.movePosition(QTextCursor::NextCell);
    }
}

namespace {
// Lets a caller give one format for a whole column, or two for a heading and the rows below it:
// {right, left} for 9 texts becomes right once and left eight times. A list of any other length is
// left as it is, and the size check in fillTableColumn then rejects it unless it matches the
// texts.
template <typename T> void expandFormats(std::vector<T>& formats, size_t count)
{
    if (formats.size() == 1)
        formats.assign(count, formats[0]);
    else if (formats.size() == 2 && count > 2) {
        const T second = formats[1];
        formats.resize(count, second);
    }
}
// The numbers in skipRows are rows of the table, not positions in the list of texts.
bool skipped(const std::vector<int>& skipRows, int row)
{
    return std::find(skipRows.begin(), skipRows.end(), row) != skipRows.end();
}
} // namespace

// Writes one column from top to bottom, stepping over the rows in skipRows. Texts and formats are
// counted by j, table rows by row. With 4 texts and skipped rows 0, 1 and 4, the texts land in
// rows 2, 3, 5 and 6.
void ReportPDFCreator::fillTableColumn(QTextTable* table, int column, std::vector<QTextTableCellFormat> cellFormats,
                                       std::vector<QTextBlockFormat> blockFormats, std::vector<QString> texts,
                                       std::vector<QTextCharFormat> charFormats, std::vector<int> skipRows)
{
    const size_t n = texts.size();
    expandFormats(cellFormats, n);
    expandFormats(blockFormats, n);
    expandFormats(charFormats, n);
    // Nothing is written when a list does not match the texts in length, so a forgotten entry
    // shows up as an empty column and not as shifted values.
    if (!table || cellFormats.size() != n || blockFormats.size() != n || charFormats.size() != n)
        return;
    size_t j = 0;
    // The upper bound leaves room for each skipped row. Skipped rows below the last text only
    // raise the bound, and the loop still ends when the texts run out.
    const int rows = int(n + skipRows.size());
    for (int row = 0; row < rows && j < n; ++row) {
        if (skipped(skipRows, row))
            continue;
        if (row >= table->rows() || column >= table->columns())
            break;
        QTextTableCell cell = table->cellAt(row, column);
        // A default-constructed format has no properties and leaves the cell or paragraph as it
        // was; createElSeizureDetailsTable uses this for rows without an alignment.
        if (cellFormats[j].propertyCount() > 0)
            cell.setFormat(cellFormats[j]);
        QTextCursor cursor = cell.firstCursorPosition();
        if (blockFormats[j].propertyCount() > 0)
            cursor.setBlockFormat(blockFormats[j]);
        if (!texts[j].isEmpty())
            cursor.insertText(texts[j], charFormats[j]);
        ++j;
    }
}

// Counts rows like fillTableColumn, but the formats are not expanded: there must be exactly one
// per path. Five paths with skipped rows 1 and 4 go to rows 0, 2, 3, 5 and 6.
void ReportPDFCreator::fillTableColumnImages(QTextTable* table, int column,
                                             std::vector<QTextTableCellFormat> cellFormats,
                                             std::vector<QString> imagePaths, int size, std::vector<int> skipRows,
                                             bool centered)
{
    const size_t n = imagePaths.size();
    if (!table || cellFormats.size() != n)
        return;
    size_t j = 0;
    const int rows = int(n + skipRows.size());
    for (int row = 0; row < rows && j < n; ++row) {
        if (skipped(skipRows, row))
            continue;
        if (row >= table->rows() || column >= table->columns())
            break;
        QTextTableCell cell = table->cellAt(row, column);
        if (cellFormats[j].propertyCount() > 0)
            cell.setFormat(cellFormats[j]);
        // The background is set before this test, so a row without a picture keeps its stripe.
        if (!imagePaths[j].isEmpty()) {
            QTextCursor cursor = cell.firstCursorPosition();
            if (centered) {
                // Starts from the paragraph's present format, so that only the alignment changes.
                QTextBlockFormat block = cursor.blockFormat();
                block.setAlignment(Qt::AlignHCenter);
                cursor.setBlockFormat(block);
            }
            QTextImageFormat image;
            image.setName(imagePaths[j]);
            // A size of 0 keeps the picture's own dimensions; any other value makes it a square.
            if (size != 0) {
                image.setWidth(size);
                image.setHeight(size);
            }
            insertPicture(cursor, image);
        }
        ++j;
    }
}

// Copies the summary from the labels shown on the page. The names are listed as 6 captions, 6
// reference values, 6 current values and 5 arrows, and the first 18 run parallel to the texts
// array below. Adding or moving a name means changing that array and the loop limit with it.
bool ReportPDFCreator::createRecordingAndReportSummary(RecordingAndReportSummary& s)
{
    std::vector<QLabel*> l;
    if (!findLabels(reinterpret_cast<QWidget*>(reportDataWidget),
                    {"descDaysTotalSumLbl", "descUsageSumLbl", "descSeizuresSumLbl", "descDiaryEntriesSumLbl",
                     "descMedianNocSleepSumLbl", "descNocSeizuresSumLbl", "refDaysTotalSumLbl", "refUsageSumLbl",
                     "refSeizuresSumLbl", "refDiaryEntriesSumLbl", "refMedianNocSleepSumLbl", "refNocSeizuresSumLbl",
                     "curDaysTotalSumLbl", "curUsageSumLbl", "curSeizuresSumLbl", "curDiaryEntriesSumLbl",
                     "curMedianNocSleepSumLbl", "curNocSeizuresSumLbl", "arrowUsageSumLbl", "arrowSeizuresSumLbl",
                     "arrowDiaryEntriesSumLbl", "arrowMedianNocSleepSumLbl", "arrowNocSeizuresSumLbl"},
                    l)) {
        logFailure("ReportPDFCreator::createRecordingAndReportSummary - findChild returned nullptr.");
        return false;
    }
    s.refPeriodBegin = reportDataWidget->getRefPeriodBegin();
    s.refPeriodEnd = reportDataWidget->getRefPeriodEnd();
    s.curPeriodBegin = reportDataWidget->getCurPeriodBegin();
    s.curPeriodEnd = reportDataWidget->getCurPeriodEnd();
    QString* texts[] = {&s.descDaysTotalSum, &s.descUsageSum,       &s.descSeizuresSum,      &s.descDiaryEntriesSum,
                        &s.descMedianNocSleepSum, &s.descNocSeizuresSum, &s.refDaysTotalSum, &s.refUsageSum,
                        &s.refSeizuresSum, &s.refDiaryEntriesSum, &s.refMedianNocSleepSum, &s.refNocSeizuresSum,
                        &s.curDaysTotalSum, &s.curUsageSum, &s.curSeizuresSum, &s.curDiaryEntriesSum,
                        &s.curMedianNocSleepSum, &s.curNocSeizuresSum};
    for (size_t i = 0; i < 18; ++i)
        *texts[i] = plainTextOf(l[i]->text());
    // The arrow labels had to exist, but their pictures are not read: the arrows follow from the
    // trend codes. Seizure trend 3 belongs to the diary entries, as in
    // initElSeizureDetailsContainer.
    s.arrowUsageSum = arrowPicture(reportDataWidget->getUsageTrend(0));
    s.arrowSeizuresSum = arrowPicture(reportDataWidget->getSeizureTrend(0));
    s.arrowDiaryEntriesSum = arrowPicture(reportDataWidget->getSeizureTrend(3));
    s.arrowMedianNocSleepSum = arrowPicture(reportDataWidget->getSleepStageTrend(6));
    s.arrowNocSeizuresSum = arrowPicture(reportDataWidget->getNocturnalSleepTrend(6));
    return true;
}

// Same scheme as the summary, with 9 captions, 9 reference values and 9 current values, which
// makes the 27 texts copied by index. The arrow names after them are only checked for presence.
bool ReportPDFCreator::initElSeizureDetailsContainer(ElSeizureDetailsTable& t)
{
    std::vector<QLabel*> l;
    if (!findLabels(reinterpret_cast<QWidget*>(reportDataWidget),
                    {"descDaysTotalSeizLbl", "descUsageSeizLbl", "descUsageDaySeizLbl", "descUsageNightSeizLbl",
                     "descUsagePerDaySeizLbl", "descSeizuresSeizLbl", "descSeizureRateSeizLbl",
                     "descSeizureRatePerDaySeizLbl", "descDiaryEntriesSeizLbl", "refDaysTotalSeizLbl",
                     "refUsageSeizLbl", "refUsageDaySeizLbl", "refUsageNightSeizLbl", "refUsagePerDaySeizLbl",
                     "refSeizuresSeizLbl", "refSeizureRateSeizLbl", "refSeizureRatePerDaySeizLbl",
                     "refDiaryEntriesSeizLbl", "curDaysTotalSeizLbl", "curUsageSeizLbl", "curUsageDaySeizLbl",
                     "curUsageNightSeizLbl", "curUsagePerDaySeizLbl", "curSeizuresSeizLbl", "curSeizureRateSeizLbl",
                     "curSeizureRatePerDaySeizLbl", "curDiaryEntriesSeizLbl", "arrowUsageSeizLbl",
                     "arrowUsageDaySeizLbl", "arrowUsageNightSeizLbl", "arrowSeizuresSeizLbl",
                     "arrowSeizureRateSeizLbl", "arrowSeizureRateOfRecordingSeizLbl", "arrowDiaryEntriesSeizLbl"},
                    l)) {
        logFailure("ReportPDFCreator::initElSeizureDetailsContainer - findChild returned nullptr.");
        return false;
    }
    QString* texts[] = {&t.descDaysTotalSeiz, &t.descUsageSeiz, &t.descUsageDaySeiz, &t.descUsageNightSeiz,
                        &t.descUsagePerDaySeiz, &t.descSeizuresSeiz, &t.descSeizureRateSeiz,
                        &t.descSeizureRatePerDaySeiz, &t.descDiaryEntriesSeiz, &t.refDaysTotalSeiz, &t.refUsageSeiz,
                        &t.refUsageDaySeiz, &t.refUsageNightSeiz, &t.refUsagePerDaySeiz, &t.refSeizuresSeiz,
                        &t.refSeizureRateSeiz, &t.refSeizureRatePerDaySeiz, &t.refDiaryEntriesSeiz,
                        &t.curDaysTotalSeiz, &t.curUsageSeiz, &t.curUsageDaySeiz, &t.curUsageNightSeiz,
                        &t.curUsagePerDaySeiz, &t.curSeizuresSeiz, &t.curSeizureRateSeiz,
                        &t.curSeizureRatePerDaySeiz, &t.curDiaryEntriesSeiz};
    for (size_t i = 0; i < 27; ++i)
        *texts[i] = plainTextOf(l[i]->text());
    // Both arrays are ordered by trend index. Index 1, for example, fills the daytime usage arrow
    // and the seizure rate arrow in the same turn of the loop.
    QString* usage[] = {&t.arrowUsageSeiz, &t.arrowUsageDaySeiz, &t.arrowUsageNightSeiz, &t.arrowUsagePerDaySeiz};
    QString* seizures[] = {&t.arrowSeizuresSeiz, &t.arrowSeizureRateSeiz, &t.arrowSeizureRatePerDaySeiz,
                           &t.arrowDiaryEntriesSeiz};
    for (int i = 0; i < 4; ++i) {
        *usage[i] = arrowPicture(reportDataWidget->getUsageTrend(i));
        *seizures[i] = arrowPicture(reportDataWidget->getSeizureTrend(i));
    }
    return true;
}

// The first 25 names are 11 captions and headings, then 7 reference and 7 current values, in the
// order of the texts array. The 7 trend names at the end are looked up but not read.
bool ReportPDFCreator::createNocturnalSleepContainer(SeizuresNocturnalSleepContainer& c)
{
    std::vector<QLabel*> l;
    if (!findLabels(reinterpret_cast<QWidget*>(reportDataWidget),
                    {"nocturnalSleepLbl", "totalSeizuresLbl", "sleepLbl", "nocturnalSeizuresLbl", "wakeSeizuresLbl",
                     "remSeizuresLbl", "n1SeizuresLbl", "n2SeizuresLbl", "n3SeizuresLbl", "refLbl", "curLbl",
                     "totalSeizuresRefLbl", "nocturnalSeizuresRefLbl", "wakeSeizuresRefLbl", "remSeizuresRefLbl",
                     "n1SeizuresRefLbl", "n2SeizuresRefLbl", "n3SeizuresRefLbl", "totalSeizuresCurLbl",
                     "nocturnalSeizuresCurLbl", "wakeSeizuresCurLbl", "remSeizuresCurLbl", "n1SeizuresCurLbl",
                     "n2SeizuresCurLbl", "n3SeizuresCurLbl", "totalSeizuresTrendPic", "nocturnalSeizuresTrendPic",
                     "wakeSeizuresTrendPic", "remSeizuresTrendPic", "n1SeizuresTrendPic", "n2SeizuresTrendPic",
                     "n3SeizuresTrendPic"},
                    l)) {
        logFailure("ReportPDFCreator::createNocturnalSleepContainer - findChild returned nullptr.");
        return false;
    }
    QString* texts[] = {&c.nocturnalSleep, &c.totalSeizures, &c.sleep, &c.nocturnalSeizures, &c.wakeSeizures,
                        &c.remSeizures, &c.n1Seizures, &c.n2Seizures, &c.n3Seizures, &c.ref, &c.cur,
                        &c.totalSeizuresRef, &c.nocturnalSeizuresRef, &c.wakeSeizuresRef, &c.remSeizuresRef,
                        &c.n1SeizuresRef, &c.n2SeizuresRef, &c.n3SeizuresRef, &c.totalSeizuresCur,
                        &c.nocturnalSeizuresCur, &c.wakeSeizuresCur, &c.remSeizuresCur, &c.n1SeizuresCur,
                        &c.n2SeizuresCur, &c.n3SeizuresCur};
    for (size_t i = 0; i < 25; ++i)
        *texts[i] = plainTextOf(l[i]->text());
    // The period headings may be broken over lines on the page; in the table each one has to stay
    // a single paragraph.
    c.ref.replace('\n', ' ');
    c.cur.replace('\n', ' ');
    QString* trends[] = {&c.totalSeizuresTrend, &c.nocturnalSeizuresTrend, &c.wakeSeizuresTrend, &c.remSeizuresTrend,
                         &c.n1SeizuresTrend, &c.n2SeizuresTrend, &c.n3SeizuresTrend};
    // The widget numbers the nocturnal total last, as 6, while the table shows it second. The
    // second entry therefore asks for 6 and the sleep stages after it for 1 to 5.
    const int index[] = {0, 6, 1, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i)
        *trends[i] = arrowPicture(reportDataWidget->getNocturnalSleepTrend(index[i]));
    return true;
}

// The first 33 names are texts: 11 captions, 2 period headings and 10 values for each period. The
// captions name the sleep period time before the sleep time and the values the other way round, so
// createSleepStageTable brings the values into caption order.
bool ReportPDFCreator::createSleepStageContainer(SleepStagesDistributionContainer& c)
{
    std::vector<QLabel*> l;
    if (!findLabels(reinterpret_cast<QWidget*>(reportDataWidget),
                    {"SleepStageLbl", "daysOfRecordingSleepLbl", "nocturnalSleepPeriodTimeLbl",
                     "medianNocturnalSleepTimeLbl", "medianWakeAfterSleepLbl", "medianRemLbl", "medianN1Lbl",
                     "medianN2Lbl", "medianN3Lbl", "percentageDaysWNapsLbl", "medianDurationNapsLbl",
                     "refPeriodSleepStageDescLbl", "curPeriodSleepStageDescLbl", "daysOfRecordingSleepRefLbl",
                     "medianNocturnalSleepTimeRefLbl", "medianNocturnalSleepPeriodTimeRefLbl",
                     "medianWakeAfterSleepRefLbl", "medianRemRefLbl", "medianN1RefLbl", "medianN2RefLbl",
                     "medianN3RefLbl", "percentageDaysWNapsRefLbl", "medianDurationNapsRefLbl",
                     "daysOfRecordingSleepCurLbl", "medianNocturnalSleepTimeCurLbl",
                     "medianNocturnalSleepPeriodTimeCurLbl", "medianWakeAfterSleepCurLbl", "medianRemCurLbl",
                     "medianN1CurLbl", "medianN2CurLbl", "medianN3CurLbl", "percentageDaysWNapsCurLbl",
                     "medianDurationNapsCurLbl", "arrMsntIconLbl", "arrWasoIconLbl", "arrMRemIconLbl",
                     "arrMN1IconLbl", "arrMN2IconLbl", "arrMN3IconLbl", "arrPdwnIconLbl", "arrMdnIconLbl",
                     "arrSleepTimeIconLbl"},
                    l)) {
        logFailure("ReportPDFCreator::createSleepStageContainer - findChild returned nullptr.");
        return false;
    }
    // In lookup order (the record lists the sleep period time before the days of recording).
    QString* texts[] = {&c.sleepStage, &c.daysOfRecordingSleep, &c.nocturnalSleepPeriodTime,
                        &c.medianNocturnalSleepTime, &c.medianWakeAfterSleep, &c.medianRem, &c.medianN1,
                        &c.medianN2, &c.medianN3, &c.percentageDaysWNaps, &c.medianDurationNaps,
                        &c.refPeriodSleepStageDesc, &c.curPeriodSleepStageDesc, &c.daysOfRecordingSleepRef,
                        &c.medianNocturnalSleepTimeRef, &c.medianNocturnalSleepPeriodTimeRef,
                        &c.medianWakeAfterSleepRef, &c.medianRemRef, &c.medianN1Ref, &c.medianN2Ref,
                        &c.medianN3Ref, &c.percentageDaysWNapsRef, &c.medianDurationNapsRef,
                        &c.daysOfRecordingSleepCur, &c.medianNocturnalSleepTimeCur,
                        &c.medianNocturnalSleepPeriodTimeCur, &c.medianWakeAfterSleepCur, &c.medianRemCur,
                        &c.medianN1Cur, &c.medianN2Cur, &c.medianN3Cur, &c.percentageDaysWNapsCur,
                        &c.medianDurationNapsCur};
    for (size_t i = 0; i < 33; ++i)
        *texts[i] = plainTextOf(l[i]->text());
    c.refPeriodSleepStageDesc.replace('\n', ' ');
    c.curPeriodSleepStageDesc.replace('\n', ' ');
    QString* trends[] = {&c.arrMsntIcon, &c.arrWasoIcon, &c.arrMRemIcon, &c.arrMN1Icon, &c.arrMN2Icon, &c.arrMN3Icon};
    // Index 6 is the nocturnal sleep time, which the summary reads too, and index 0 is the sleep
    // period time, fetched separately below.
    const int index[] = {6, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i)
        *trends[i] = arrowPicture(reportDataWidget->getSleepStageTrend(index[i]));
    c.arrPdwnIcon = arrowPicture(reportDataWidget->getNapDaysPercentageTrend());
    c.arrMdnIcon = arrowPicture(reportDataWidget->getMedianNapDurationTrend());
    c.arrSleepTimeIcon = arrowPicture(reportDataWidget->getSleepStageTrend(0));
    return true;
}

namespace {
// With a page rectangle the table is stretched to the full page width. Without one it is as wide
// as its contents, which leaves room for the chart that the sleep sections draw to its right.
QTextTableFormat statisticsFrame(const QRectF* pageRect)
{
    QTextTableFormat frame;
    frame.setCellPadding(5);
    frame.setCellSpacing(0);
    frame.setBorder(0);
    if (pageRect) {
        frame.setPadding(0);
        frame.setMargin(0);
        frame.setLeftMargin(-5);
        frame.setRightMargin(5);
        frame.setWidth(QTextLength(QTextLength::FixedLength, pageRect->width()));
    }
    return frame;
}
QTextBlockFormat aligned(Qt::Alignment alignment)
{
    QTextBlockFormat format;
    format.setAlignment(alignment);
    return format;
}
} // namespace

// Rows 0 and 1 hold the period headings and dates, rows 2 and 3 recording days and usage, rows 5
// and 6 seizures and diary entries, rows 8 and 9 the sleep figures. Rows 4 and 7 are separators,
// so each column is filled in two calls that skip them.
void ReportPDFCreator::createRecordingAndReportSummaryTable(QTextDocument* document,
                                                            const RecordingAndReportSummary& s, const QRectF& rect)
{
    QTextCursor cursor(document);
    QTextTable* table = cursor.insertTable(10, 4, statisticsFrame(&rect));
    table->mergeCells(7, 0, 1, 4);
    const QTextTableCellFormat white = cellFormat(QColor(255, 255, 255));
    const QTextTableCellFormat grey = cellFormat(QColor(238, 238, 238));
    const QTextTableCellFormat separator = cellFormat(QColor(255, 255, 255), 4);
    QTextTableCellFormat periodCell = cellFormat(QColor(255, 255, 255), 2);
    periodCell.setTopPadding(0);
    table->cellAt(0, 0).setFormat(white);
    table->cellAt(4, 0).setFormat(separator);
    table->cellAt(7, 0).setFormat(separator);
    QTextCharFormat ref, cur, desc, period;
    makeCharFormat(ref, kReferenceColour, 12, false);
    makeCharFormat(cur, kCurrentColour, 12, false);
    makeCharFormat(desc, Qt::black, 12, false);
    makeCharFormat(period, QColor(64, 64, 64), 10, false);
    const QTextBlockFormat left = aligned(Qt::AlignLeft), centre = aligned(Qt::AlignHCenter);
    // Skipping rows 0 to 7 makes the second call for a column start at row 8.
    const std::vector<int> upper = {0, 1, 2, 3, 4, 5, 6, 7};

    fillTableColumn(table, 0, {grey, white, grey, white}, {left},
                    {s.descDaysTotalSum, s.descUsageSum, s.descSeizuresSum, s.descDiaryEntriesSum}, {desc}, {0, 1, 4});
    fillTableColumn(table, 0, {grey, white}, {left}, {s.descMedianNocSleepSum, s.descNocSeizuresSum}, {desc}, upper);
    fillTableColumn(table, 1, {white, periodCell, grey, white, grey, white}, {centre},
                    {tr("Reference period"), periodText(s.refPeriodBegin, s.refPeriodEnd), s.refDaysTotalSum,
                     s.refUsageSum, s.refSeizuresSum, s.refDiaryEntriesSum},
                    {ref, period, ref, ref, ref, ref}, {4});
    fillTableColumn(table, 1, {grey, white}, {centre}, {s.refMedianNocSleepSum, s.refNocSeizuresSum}, {ref}, upper);
    fillTableColumn(table, 2, {white, periodCell, grey, white, grey, white}, {centre},
                    {tr("Current period"), periodText(s.curPeriodBegin, s.curPeriodEnd), s.curDaysTotalSum,
                     s.curUsageSum, s.curSeizuresSum, s.curDiaryEntriesSum},
                    {cur, period, cur, cur, cur, cur}, {4});
    fillTableColumn(table, 2, {grey, white}, {centre}, {s.curMedianNocSleepSum, s.curNocSeizuresSum}, {cur}, upper);
    // The two empty paths colour the heading row and the recording days, which have no trend. The
    // arrows then land in rows 3, 5 and 6, beside their values.
    fillTableColumnImages(table, 3, {white, grey, white, grey, white},
                          {QString(), QString(), s.arrowUsageSum, s.arrowSeizuresSum, s.arrowDiaryEntriesSum}, 20,
                          {1, 4}, false);
    fillTableColumnImages(table, 3, {grey, white}, {s.arrowMedianNocSleepSum, s.arrowNocSeizuresSum}, 20, upper,
                          false);
}

// Twelve rows: heading, recording days, a separator in row 2, four usage rows, a separator in row
// 7 and four seizure rows. The caption column lists the separators as empty texts to give them
// their own format, while the other columns skip rows 2 and 7.
void ReportPDFCreator::createElSeizureDetailsTable(QTextDocument* document, const ElSeizureDetailsTable& t,
                                                   const QRectF& rect)
{
    QTextCursor cursor(document);
    QTextTable* table = cursor.insertTable(12, 4, statisticsFrame(&rect));
    const QTextTableCellFormat white = cellFormat(QColor(255, 255, 255));
    const QTextTableCellFormat grey = cellFormat(QColor(238, 238, 238));
    const QTextTableCellFormat separator = cellFormat(QColor(255, 255, 255), 4);
    QTextCharFormat ref, cur, desc;
    makeCharFormat(ref, kReferenceColour, 12, false);
    makeCharFormat(cur, kCurrentColour, 12, false);
    makeCharFormat(desc, Qt::black, 12, false);
    const QTextBlockFormat none, left = aligned(Qt::AlignLeft), right = aligned(Qt::AlignRight),
                                 centre = aligned(Qt::AlignHCenter);
    fillTableColumn(table, 0, {white, grey, separator, grey, white, grey, white, separator, grey, white, grey, white},
                    {none, left, none, left, left, left, left, none, left, left, left, left},
                    {QString(), t.descDaysTotalSeiz, QString(), t.descUsageSeiz, t.descUsageDaySeiz,
                     t.descUsageNightSeiz, t.descUsagePerDaySeiz, QString(), t.descSeizuresSeiz,
                     t.descSeizureRateSeiz, t.descSeizureRatePerDaySeiz, t.descDiaryEntriesSeiz},
                    {desc}, {});
    // One format for each of the ten rows that hold values, shared by both periods and the arrows
    // so that the stripes line up across the table.
    const std::vector<QTextTableCellFormat> values = {white, grey, grey, white, grey, white, grey, white, grey, white};
    fillTableColumn(table, 1, values, {right},
                    {tr("Reference period"), t.refDaysTotalSeiz, t.refUsageSeiz, t.refUsageDaySeiz,
                     t.refUsageNightSeiz, t.refUsagePerDaySeiz, t.refSeizuresSeiz, t.refSeizureRateSeiz,
                     t.refSeizureRatePerDaySeiz, t.refDiaryEntriesSeiz},
                    {ref}, {2, 7});
    fillTableColumn(table, 2, values, {right},
                    {tr("Current period"), t.curDaysTotalSeiz, t.curUsageSeiz, t.curUsageDaySeiz,
                     t.curUsageNightSeiz, t.curUsagePerDaySeiz, t.curSeizuresSeiz, t.curSeizureRateSeiz,
                     t.curSeizureRatePerDaySeiz, t.curDiaryEntriesSeiz},
                    {cur}, {2, 7});
    fillTableColumnImages(table, 3, values,
                          {QString(), QString(), t.arrowUsageSeiz, t.arrowUsageDaySeiz, t.arrowUsageNightSeiz,
                           t.arrowUsagePerDaySeiz, t.arrowSeizuresSeiz, t.arrowSeizureRateSeiz,
                           t.arrowSeizureRatePerDaySeiz, t.arrowDiaryEntriesSeiz},
                          20, {2, 7}, true);
    (void)centre;
}

// Row 2 stays blank and row 3 holds the sleep heading, which has no values. The caption column
// therefore skips row 2, the value columns skip 2 and 3, and the arrows skip the heading row 0 as
// well.
void ReportPDFCreator::createNocturnalSleepTable(QTextDocument* document, const SeizuresNocturnalSleepContainer& c)
{
    QTextCursor cursor(document);
    QTextTable* table = cursor.insertTable(10, 4, statisticsFrame(nullptr));
    QTextTableCellFormat white = cellFormat(QColor(255, 255, 255)), grey = cellFormat(QColor(238, 238, 238));
    // The wide right padding keeps the captions and reference values apart from the next column.
    white.setRightPadding(20);
    grey.setRightPadding(20);
    QTextCharFormat ref, cur, desc;
    makeCharFormat(ref, kReferenceColour, 12, false);
    makeCharFormat(cur, kCurrentColour, 12, false);
    makeCharFormat(desc, Qt::black, 12, false);
    const QTextBlockFormat left = aligned(Qt::AlignLeft), right = aligned(Qt::AlignRight);
    fillTableColumn(table, 0, {white, grey, white, grey, white, grey, white, grey, white},
                    {right, left},
                    {QString(), c.totalSeizures, c.sleep, c.nocturnalSeizures, c.wakeSeizures, c.remSeizures,
                     c.n1Seizures, c.n2Seizures, c.n3Seizures},
                    {desc}, {2});
    fillTableColumn(table, 1, {white, grey, grey, white, grey, white, grey, white}, {right},
                    {c.ref, c.totalSeizuresRef, c.nocturnalSeizuresRef, c.wakeSeizuresRef, c.remSeizuresRef,
                     c.n1SeizuresRef, c.n2SeizuresRef, c.n3SeizuresRef},
                    {ref}, {2, 3});
    // Setting the padding on all sides also replaces the 20 on the right. Cells filled before this
    // point already have their format and do not change.
    white.setPadding(5);
    grey.setPadding(5);
    fillTableColumn(table, 2, {white, grey, grey, white, grey, white, grey, white}, {right},
                    {c.cur, c.totalSeizuresCur, c.nocturnalSeizuresCur, c.wakeSeizuresCur, c.remSeizuresCur,
                     c.n1SeizuresCur, c.n2SeizuresCur, c.n3SeizuresCur},
                    {cur}, {2, 3});
    table->cellAt(0, 3).setFormat(white);
    fillTableColumnImages(table, 3, {grey, grey, white, grey, white, grey, white},
                          {c.totalSeizuresTrend, c.nocturnalSeizuresTrend, c.wakeSeizuresTrend, c.remSeizuresTrend,
                           c.n1SeizuresTrend, c.n2SeizuresTrend, c.n3SeizuresTrend},
                          20, {0, 2, 3}, false);
}

// Twelve rows with row 2 left blank, so the 11 entries of a column go to row 0, row 1 and rows 3
// to 11. The trend arrows begin at row 3, beside the sleep period time.
void ReportPDFCreator::createSleepStageTable(QTextDocument* document, const SleepStagesDistributionContainer& c)
{
    QTextCursor cursor(document);
    QTextTable* table = cursor.insertTable(12, 4, statisticsFrame(nullptr));
    QTextTableCellFormat white = cellFormat(QColor(255, 255, 255)), grey = cellFormat(QColor(238, 238, 238));
    white.setRightPadding(20);
    grey.setRightPadding(20);
    QTextCharFormat ref, cur, desc;
    makeCharFormat(ref, kReferenceColour, 12, false);
    makeCharFormat(cur, kCurrentColour, 12, false);
    makeCharFormat(desc, Qt::black, 12, false);
    const QTextBlockFormat left = aligned(Qt::AlignLeft), right = aligned(Qt::AlignRight);
    // The lambda refers to the two formats and builds the list anew at each call, so the current
    // column, filled after the padding is changed below, gets the new padding.
    auto formats = [&]() {
        return std::vector<QTextTableCellFormat>{white, grey, grey, white, grey, white, grey, white, grey, white, grey};
    };
    fillTableColumn(table, 0, formats(), {right, left},
                    {QString(), c.daysOfRecordingSleep, c.nocturnalSleepPeriodTime, c.medianNocturnalSleepTime,
                     c.medianWakeAfterSleep, c.medianRem, c.medianN1, c.medianN2, c.medianN3, c.percentageDaysWNaps,
                     c.medianDurationNaps},
                    {desc}, {2});
    fillTableColumn(table, 1, formats(), {right},
                    {c.refPeriodSleepStageDesc, c.daysOfRecordingSleepRef, c.medianNocturnalSleepPeriodTimeRef,
                     c.medianNocturnalSleepTimeRef, c.medianWakeAfterSleepRef, c.medianRemRef, c.medianN1Ref,
                     c.medianN2Ref, c.medianN3Ref, c.percentageDaysWNapsRef, c.medianDurationNapsRef},
                    {ref}, {2});
    white.setPadding(5);
    grey.setPadding(5);
    fillTableColumn(table, 2, formats(), {right},
                    {c.curPeriodSleepStageDesc, c.daysOfRecordingSleepCur, c.medianNocturnalSleepPeriodTimeCur,
                     c.medianNocturnalSleepTimeCur, c.medianWakeAfterSleepCur, c.medianRemCur, c.medianN1Cur,
                     c.medianN2Cur, c.medianN3Cur, c.percentageDaysWNapsCur, c.medianDurationNapsCur},
                    {cur}, {2});
    // The heading and the recording days have no trend; their cells in the arrow column are
    // coloured by hand to complete the stripes.
    table->cellAt(0, 3).setFormat(white);
    table->cellAt(1, 3).setFormat(grey);
    fillTableColumnImages(table, 3, {grey, white, grey, white, grey, white, grey, white, grey},
                          {c.arrSleepTimeIcon, c.arrMsntIcon, c.arrWasoIcon, c.arrMRemIcon, c.arrMN1Icon,
                           c.arrMN2Icon, c.arrMN3Icon, c.arrPdwnIcon, c.arrMdnIcon},
                          20, {0, 1, 2}, false);
}

// ---------------------------------------------------------------------------------------------
// Drawing primitives

int ReportPDFCreator::documentHeight(const QTextDocument& doc)
{
    return doc.documentLayout()->documentSize().toSize().height();
}

// The page width makes the text wrap, so pageRect must be set before this is called, as
// drawDocument does. The text is set as plain text, so that markup characters typed into the
// report are printed as they stand.
std::unique_ptr<QTextDocument> ReportPDFCreator::textDocument(const QString& text, int pointSize) const
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    doc->setDefaultFont(font);
    doc->setPageSize(pageRect.size());
    doc->setPlainText(text);
    return doc;
}

// Takes x and y in device pixels from the top left of the printable area. The transform is reset
// first because the previous drawing left its own translation or scale on the painter. cursorY is
// not changed; the callers move it.
void ReportPDFCreator::drawDocumentAt(QTextDocument& doc, int x, int y)
{
    painter->resetTransform();
    painter->translate(x, y);
    const QSize size = doc.documentLayout()->documentSize().toSize();
    doc.drawContents(painter, QRectF(0, 0, size.width(), size.height()));
}

void ReportPDFCreator::drawDocumentAtCursor(QTextDocument& doc, float topFactor, bool advance)
{
    const int height = documentHeight(doc);
    // The gap above the text is a multiple of its own height: a height of 40 and a factor of 1.5
    // draw it 60 below the cursor, and advancing then adds 60 + 40 = 100.
    const int offset = int(float(height) * topFactor);
    drawDocumentAt(doc, 0, cursorY + offset);
    if (advance)
        cursorY += offset + height;
}

// A width or height of 0 leaves that dimension unset on the image.
void ReportPDFCreator::drawImageAt(const QString& path, int x, int y, int w, int h)
{
    QTextDocument doc;
    QTextImageFormat image;
    image.setName(path);
    if (w != 0)
        image.setWidth(w);
    if (h != 0)
        image.setHeight(h);
    insertPicture(QTextCursor(&doc), image);
    drawDocumentAt(doc, x, y);
}

void ReportPDFCreator::drawImageFileScaled(const QString& path, int x, int y, float scale, bool advance)
{
    QTextDocument doc;
    QTextImageFormat image;
    image.setName(path);
    insertPicture(QTextCursor(&doc), image);
    painter->resetTransform();
    // The scale is applied before the translation, so x and y are scaled as well and callers must
    // divide them by the scale. To draw at 300 with a scale of 0.75, pass 400.
    painter->scale(scale, scale);
    painter->translate(x, y);
    const QSize size = doc.documentLayout()->documentSize().toSize();
    doc.drawContents(painter, QRectF(0, 0, size.width(), size.height()));
    if (advance)
        cursorY += int(float(size.height()) * scale);
}

// Scales by one side so that the proportions are kept; a height, if given, takes precedence over
// the width. The returned value is the height of the laid-out document, with its margins, and
// advancing moves the cursor by the same amount.
int ReportPDFCreator::drawPixmap(const QPixmap& pixmap, int x, int y, int w, int h, bool advance)
{
    QImage image = pixmap.toImage();
    if (!image.isNull()) {
        if (h != 0)
            image = image.scaledToHeight(h, Qt::SmoothTransformation);
        else if (w != 0)
            image = image.scaledToWidth(w, Qt::SmoothTransformation);
    }
    QTextDocument doc;
    if (!image.isNull())
        QTextCursor(&doc).insertImage(image, QString());
    drawDocumentAt(doc, x, y);
    const int height = documentHeight(doc);
    if (advance)
        cursorY += height;
    return height;
}

void ReportPDFCreator::drawHeader(const QRectF& rect)
{
    // The logo size is taken from the first header drawn, which is on a portrait page, and then
    // kept. Landscape pages thus show the logo at the same size.
    if (logoWidth == 0) {
        logoWidth = int(rect.width() * 0.4);
        logoHeight = int(rect.height() * 0.05);
    }
    QTextDocument logo;
    QTextImageFormat image;
    image.setName(kLogo);
    image.setWidth(logoWidth);
    image.setHeight(logoHeight);
    insertPicture(QTextCursor(&logo), image);
    drawDocumentAt(logo, 0, 0);
    const int h = documentHeight(logo);
    // The height is added to cursorY, so the header has to be drawn at the top of a page;
    // drawFooter and newPage set the cursor back to 0 beforehand.
    cursorY += int(3 * spacing + h);
    headerHeight = int(3 * spacing + h);

    QTextDocument identification;
    insertTextTable(&identification,
                    {"EEG report for:", "    ", patientName, "ID:", "    ", patientLabel, "Generated:", "    ",
                     generatedDay, "Reported by:", "    ", reportedBy},
                    3, 0);
    // The table's natural width is needed to push it against the right edge.
    const int width = identification.documentLayout()->documentSize().toSize().width();
    drawDocumentAt(identification, int(rect.width() - width), 0);
}

// The rectangle must be that of the page being finished, since a landscape page has its bottom
// elsewhere. During the layout pass pageCount is still 1, so the total printed there is
// provisional and goes to the scratch file.
void ReportPDFCreator::drawFooter(const QRectF& rect, int number)
{
    auto doc = textDocument(tr("Page ") + QString::number(number) + tr(" of ") + QString::number(pageCount), 14);
    doc->setPageSize(rect.size());
    const QSize size = doc->documentLayout()->documentSize().toSize();
    drawDocumentAt(*doc, int(size.width() / 2), int(rect.height() - size.height()));
    cursorY = 0;
}

// Counts the page before starting it; after the layout pass this number is the page total. A
// negative orientation keeps the present one. A new orientation must be set before the printer
// starts the page, or it would not apply to it.
void ReportPDFCreator::newPage(int& number, int orientation)
{
    ++number;
    cursorY = 0;
    if (orientation >= 0)
        printer->setPageOrientation(QPageLayout::Orientation(orientation));
    printer->newPage();
}

// The footer comes first, while number still means the page being left. The portrait pageRect is
// used throughout, so the landscape page closes itself in drawSeizuresOverTime and does not come
// here.
void ReportPDFCreator::pageBreak(int& number)
{
    drawFooter(pageRect, number);
    newPage(number, -1);
    drawHeader(pageRect);
}

// Leaves a gap of three spacings if asked, then draws the title, a rule and a smaller gap.
// drawFrontPage measures one such block, gap included, as titleBlockHeight.
void ReportPDFCreator::drawSectionTitle(const QString& title, bool spaceBefore)
{
    if (spaceBefore)
        cursorY += int(2 * spacing * 1.5);
    auto doc = textDocument(title, 18);
    drawDocumentAtCursor(*doc, 0, true);
    QTextDocument rule;
    rule.setDocumentMargin(0);
    rule.setPageSize(pageRect.size());
    rule.setHtml(QStringLiteral("<hr>"));
    drawDocumentAtCursor(rule, 0, true);
    cursorY += int(spacing * 1.5);
}

void ReportPDFCreator::drawSectionTitleWithBreak(const QString& title, bool forceNewPage, int& number)
{
    // Breaks the page when the title block would not fit above the footer. With a page height of
    // 1600, a footer of 50 and the cursor at 1500, 50 remain, so a block of 80 moves to the next
    // page. It needs the height measured by drawFrontPage.
    if (forceNewPage || int(pageRect.height()) - footerHeight - cursorY < titleBlockHeight)
        pageBreak(number);
    drawSectionTitle(title, true);
}

int ReportPDFCreator::fittingCharacters(const QString& text, int available) const
{
    // The largest count whose prefix fits; prefix heights do not shrink as the prefix grows.
    int low = 0, high = text.size();
    while (low < high) {
        // The middle is rounded up so that the search ends: with low 4 and high 5 it tries 5,
        // whereas rounding down would try 4 again and again. Each try lays the prefix out anew. A
        // result of 0 means that not even one character fits.
        const int mid = low + (high - low + 1) / 2;
        if (documentHeight(*textDocument(text.left(mid), 14)) > available)
            high = mid - 1;
        else
            low = mid;
    }
    return low;
}

// Prints text over as many pages as it needs. It draws what fits, breaks the page and calls itself
// with the rest, which gets shorter on each page. The remainder is always set in 14 point,
// matching the documents the callers pass in.
void ReportPDFCreator::drawFlowingText(QTextDocument& doc, int& number, bool freshPage)
{
    const int available = int(pageRect.height()) - footerHeight - cursorY;
    // A text that leaves at least one spacing above the footer is drawn whole, without searching
    // for a cut.
    if (float(documentHeight(doc)) <= float(available) - spacing) {
        drawDocumentAt(doc, 0, cursorY);
        cursorY += documentHeight(doc);
        return;
    }
    const QString text = doc.toPlainText();
    int count = fittingCharacters(text, available);
    if (count >= text.size()) {
        // Fits whole without the spacing.
        drawDocumentAt(doc, 0, cursorY);
        cursorY += documentHeight(doc);
        return;
    }
    if (count == 0) {
        // If nothing fits, the text moves whole to a new page once. freshPage marks that this has
        // happened; without it a text that fits on no page would cause page breaks without end.
        if (!freshPage) {
            pageBreak(number);
            auto rest = textDocument(text, 14);
            drawFlowingText(*rest, number, true);
            return;
        }
        count = 1; // a fresh page takes at least one character
    }
    const int last = count - 1;
    const QChar at = text.at(last);
    // A cut inside a word gives its last character up for a hyphen. "abcdef" with 4 fitting
    // characters prints "abc-" and continues with "def"; a cut after a space, full stop or comma
    // gets no hyphen. At least two characters are required, since replacing a single one would
    // leave the rest as long as before.
    const bool hyphenate = last > 0 && at != ' ' && text.at(count) != '\n' && at != '.' && at != ',';
    const QString part = hyphenate ? text.left(last) + "-" : text.left(count);
    const QString rest = text.mid(hyphenate ? last : count);
    auto partDoc = textDocument(part, 14);
    drawDocumentAt(*partDoc, 0, cursorY);
    pageBreak(number);
    auto restDoc = textDocument(rest, 14);
    drawFlowingText(*restDoc, number, true);
}

// ---------------------------------------------------------------------------------------------
// Sections

QString ReportPDFCreator::chartPath(const QString& name) const
{
    return chartFolder + "/" + name;
}

// In the layout pass no chart was exported, so there may be nothing to remove.
void ReportPDFCreator::removeChart(const QString& path) const
{
    if (QFile::exists(path))
        QFile::remove(path);
}

// Expects p in the order drawDocument builds it: name, sex, date of birth, age, physician, implant
// number, placement, implant picture path, seizure types. Index 8 is printed above 5 and 6, so the
// table order differs from the list order.
void ReportPDFCreator::drawFrontPage(const std::vector<QString>& p)
{
    auto title = textDocument(QStringLiteral("EEG Report"), 20);
    drawDocumentAtCursor(*title, 1.5f, true);
    auto subtitle = textDocument(QStringLiteral("Two-channel subcutaneous EEG"), 14);
    drawDocumentAt(*subtitle, 0, int(cursorY + spacing));
    const int top = int(2 * spacing + documentHeight(*subtitle)) + cursorY;
    cursorY = top;
    drawSectionTitle(QStringLiteral("Patient details"), true);
    // Records how much height a section title takes. drawSectionTitleWithBreak relies on it, so
    // the front page must be drawn before the sections that follow.
    titleBlockHeight = cursorY - top;

    // These documents have no page size, so their measured width is that of the table itself; the
    // implant picture is placed by it.
    auto table = [](void) {
        auto doc = std::make_unique<QTextDocument>();
        doc->setDocumentMargin(0);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(14);
        font.setWeight(QFont::Normal);
        doc->setDefaultFont(font);
        return doc;
    };
    auto leftTable = table(), rightTable = table();
    insertTextTable(leftTable.get(),
                    {"Name:", "    ", p[0], "Sex:", "    ", p[1], "Date of birth:", "    ", p[2],
                     "Age at study time:", "    ", p[3]},
                    3, 2);
    insertTextTable(rightTable.get(),
                    {"Treating physician:", "    ", p[4], "Seizure types:", "    ", p[8], "Implant serial no.:", "    ",
                     p[5], "Placement:", "    ", p[6]},
                    3, 2);
    const int y = int(cursorY + spacing);
    drawDocumentAt(*leftTable, 0, y);
    drawDocumentAt(*rightTable, int(pageRect.width() * 0.4), y);
    // The picture is a square of 7 percent of the page height, about 112 pixels on a page 1600
    // high, set three spacings right of the second table.
    const int w = int(pageRect.height() * 0.07);
    const int rightWidth = rightTable->documentLayout()->documentSize().toSize().width();
    drawImageAt(p[7], int(pageRect.width() * 0.4 + rightWidth + 3 * spacing), y, w, w);
    cursorY += int(documentHeight(*leftTable) + spacing);
}

void ReportPDFCreator::drawRecordingAndReportSummary(const RecordingAndReportSummary& summary)
{
    drawSectionTitle(QStringLiteral("Recording and report summary"), true);
    QTextDocument doc;
    createRecordingAndReportSummaryTable(&doc, summary, pageRect);
    drawDocumentAt(doc, 0, int(cursorY + spacing));
    cursorY += int(documentHeight(doc) + spacing);
    // Stored periods that the page changed are said so under the table.
    const QString note = reportEditWidget ? reportEditWidget->getPeriodNote() : QString();
    if (!note.isEmpty()) {
        auto noteDocument = textDocument(note, 12);
        // Wraps the note at the page width before its height is measured for the cursor.
        noteDocument->setTextWidth(pageRect.width());
        drawDocumentAt(*noteDocument, 0, cursorY);
        cursorY += int(documentHeight(*noteDocument) + spacing);
    }
    auto further = textDocument(QStringLiteral("For further details refer to the following sections."), 12);
    drawDocumentAtCursor(*further, 1.5f, true);
}

// Begins on a new page and takes the report to the end of the landscape chart page. The order of
// the last two calls matters: the periodicity part closes its page with a footer, and the chart
// over time starts a new page without drawing one.
void ReportPDFCreator::drawElSeizureDetails(QTextDocument& details, const std::vector<QString>& periodicity,
                                            int& number)
{
    drawSectionTitleWithBreak(QStringLiteral("Electrographic seizure details"), true, number);
    int y = int(float(cursorY) + spacing);
    // If the table does not fit below the title, it moves whole to the next page; it is not split.
    if (int(pageRect.height()) - footerHeight - y < documentHeight(details)) {
        pageBreak(number);
        y = cursorY;
    }
    drawDocumentAt(details, 0, y);
    cursorY += int(float(documentHeight(details)) + spacing);
    drawSeizurePeriodicity(periodicity, number);
    drawSeizuresOverTime(number);
}

// Takes r as the reference and current totals, then the legend texts for current line, reference
// line, current box and reference box. The legend is built as r[3], r[2], r[5], r[4] so that
// reference comes before current, as in the symbol pictures drawn beside it.
void ReportPDFCreator::drawSeizurePeriodicity(const std::vector<QString>& r, int& number)
{
    const int H = int(pageRect.height()), W = int(pageRect.width());
    auto title = textDocument(QStringLiteral("Seizure periodicity"), 16);
    auto totals = textDocument(tr("Reference period total electrographic seizures (100%) = ") + r[0] + "\n" +
                                   tr("Current period total electrographic seizures (100%) = ") + r[1],
                               14);
    QTextDocument legend;
    legend.setDocumentMargin(0);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    legend.setDefaultFont(font);
    insertTextTable(&legend, {r[3], r[2], r[5], r[4]}, 1, 0);
    // The charts are counted as 30 percent of the page height, because in the layout pass they do
    // not exist to be measured. Both passes therefore decide alike about the page break.
    const int needed = int(3 * spacing + documentHeight(*totals) + documentHeight(*title) + H * 0.3 +
                           documentHeight(legend));
    if (H - footerHeight - cursorY < needed)
        pageBreak(number);
    else
        cursorY += int(spacing);
    drawDocumentAt(*title, 0, cursorY);
    cursorY = int(2 * spacing + documentHeight(*title)) + cursorY;
    drawDocumentAt(*totals, 0, cursorY);
    cursorY += documentHeight(*totals);
    const int half = W / 2;
    const QString daily = chartPath(QStringLiteral("DailyPeriodicity.svg"));
    if (!countingPages)
        reportDataWidget->exportPeriodicityDailyPlotToSvg(daily, 0, half);
    // Dividing by 0.75 cancels the scaling of the position. The first chart does not advance the
    // cursor, so the second is drawn at the same height in the right half and then moves the
    // cursor for both.
    drawImageFileScaled(daily, 0, int(cursorY / 0.75), 0.75f, false);
    removeChart(daily);
    const QString weekly = chartPath(QStringLiteral("WeeklyPeriodicity.svg"));
    if (!countingPages)
        reportDataWidget->exportPeriodicityWeeklyPlotToSvg(weekly, 0, half);
    drawImageFileScaled(weekly, int(half / 0.75), int(cursorY / 0.75), 0.75f, true);
    removeChart(weekly);

    const int legendWidth = legend.documentLayout()->documentSize().toSize().width();
    // Here half is the middle of the page: the legend is centred on it and then moved right by a
    // quarter of half. With a page width of 1000 and a legend of 200, that is 500 - 100 + 125 =
    // 525.
    const int lx = int((half - legendWidth / 2) + half * 0.25);
    drawDocumentAt(legend, lx, cursorY);
    // The legend has four rows, so q is the height of one. The line samples are 4 by 1 rows in
    // size, the boxes are squares 2 pixels smaller than a row.
    const int q = documentHeight(legend) / 4;
    drawImageAt(kPictures + "legenSampleLineRef.png", int(float(lx - 4 * q) - spacing), cursorY, 4 * q, q);
    drawImageAt(kPictures + "legenSampleLineCur.png", int(float(lx - 4 * q) - spacing), cursorY + q, 4 * q, q);
    drawImageAt(kPictures + "legenSampleBoxRef.png", int(float(lx - q) - spacing), cursorY - 2 + 2 * q, q - 2, q - 2);
    drawImageAt(kPictures + "legenSampleBoxCur.png", int(float(lx - q) - spacing), cursorY - 2 + 3 * q, q - 2, q - 2);
    cursorY += documentHeight(legend);
    drawFooter(pageRect, number);
}

void ReportPDFCreator::drawSeizuresOverTime(int& number)
{
    // The orientation has to change before the page rectangle is read, because the rectangle
    // follows it. The member pageRect stays portrait for the sections after this one, hence the
    // separate landscapeRect for header, title, legend and footer.
    newPage(number, QPageLayout::Landscape);
    const QRectF landscapeRect = printer->pageRect(QPrinter::DevicePixel);
    drawHeader(landscapeRect);
    auto title = textDocument(QStringLiteral("Seizures over time"), 16);
    title->setPageSize(landscapeRect.size());
    drawDocumentAt(*title, 0, cursorY);
    cursorY += int(float(documentHeight(*title)) + spacing);
    const int chartHeight = int(landscapeRect.height() - cursorY - footerHeight - 4 * spacing);
    const int chartWidth = int(landscapeRect.width());
    drawSeizuresOverTimeLegend(landscapeRect);
    const QString path = chartPath(QStringLiteral("SeizuresOverTime.svg"));
    if (!countingPages)
        reportDataWidget->exportSeizuresOverTimeToSvg(path, chartWidth, chartHeight);
    drawImageAt(path, 0, cursorY, chartWidth, chartHeight);
    removeChart(path);
    drawFooter(landscapeRect, number);
}

// Draws a single centred row of six symbols with captions. Sizes are expressed in L, the height of
// one 12 point line, so the row grows with the font.
void ReportPDFCreator::drawSeizuresOverTimeLegend(const QRectF& landscapeRect)
{
    auto label = [](const QString& text) {
        auto doc = std::make_unique<QTextDocument>();
        doc->setDocumentMargin(0);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(12);
        font.setWeight(QFont::Normal);
        doc->setDefaultFont(font);
        doc->setPlainText(text);
        return doc;
    };
    const int L = documentHeight(*label(QStringLiteral("Text")));
    const int q = L / 4;
    // The symbols are the chart's own, drawn at the row's height.
    struct Item
    {
        SeizuresOverTimeWidget::LegendEntry symbol;
        double pictureWidth; // in L
        const char* text;
        double textOffset; // in L
    };
    const Item items[] = {{SeizuresOverTimeWidget::WeekdaysEntry, 2.5, "Weekdays - Wake / Sleep", 2.5},
                          {SeizuresOverTimeWidget::WeekendEntry, 2.5, "Weekend - Wake / Sleep", 2.5},
                          {SeizuresOverTimeWidget::NoDataEntry, 1, "No data", 1},
                          {SeizuresOverTimeWidget::SeizureEntry, 1, "Electrographic seizure", 1},
                          {SeizuresOverTimeWidget::PatientEventEntry, 1, "Patient-reported events", 1},
                          {SeizuresOverTimeWidget::AverageSleepEntry, 2, "Average nocturnal sleep onset/offset", 2.2}};
    std::vector<std::unique_ptr<QTextDocument>> texts;
    int textWidths = 0;
    for (const Item& item : items) {
        texts.push_back(label(QString::fromLatin1(item.text)));
        textWidths += texts.back()->documentLayout()->documentSize().toSize().width();
    }
    const int W = int(landscapeRect.width());
    // The symbols are 2.5 + 2.5 + 1 + 1 + 1 + 2 = 10 L wide. Each item has one spacing before its
    // caption and two after, which makes 18, less the 2 after the last one. With a width of 1600,
    // L 20, spacing 8 and captions totalling 900, the row starts at (1600 - 200 - 128 - 900) / 2 =
    // 186; a row that is too wide starts at 0.
    int px = int((float(W - 10 * L) - 16 * spacing - textWidths) * 0.5);
    if (px < 0)
        px = 0;
    for (size_t i = 0; i < 6; ++i) {
        const Item& item = items[i];
        // The caption drawn in the previous turn left its translation on the painter, while the
        // symbol is given in page coordinates.
        painter->resetTransform();
        // Two squares of L for the day rasters, with their gap inside the 2.5 L.
        const double symbolHeight = item.pictureWidth > 2.4 ? L * 0.95 : L * 0.8;
        SeizuresOverTimeWidget::drawLegendSymbol(
            painter, item.symbol,
            QRectF(px, cursorY + (L - symbolHeight) / 2, item.pictureWidth * L, symbolHeight));
        const int tx = int(spacing + item.textOffset * L + px);
        drawDocumentAt(*texts[i], tx, cursorY + q);
        px = int(2 * spacing + texts[i]->documentLayout()->documentSize().toSize().width() + tx);
    }
    cursorY += int(float(L) + spacing);
}

namespace {
// Sets no page size, unlike textDocument, so the measured width is that of the text. The legends
// are centred and their captions lined up by that width.
std::unique_ptr<QTextDocument> label12(const QString& text)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    font.setWeight(QFont::Normal);
    doc->setDefaultFont(font);
    doc->setPlainText(text);
    return doc;
}
int widthOf(QTextDocument& doc)
{
    return doc.documentLayout()->documentSize().toSize().width();
}
} // namespace

// Opens a portrait page after the landscape one, whose footer is already drawn. It leaves its own
// page without a footer, since drawNocturnalSleepSection continues below and closes it; the two
// must run one after the other.
void ReportPDFCreator::drawSleepSection(SleepStagesDistributionContainer& c, int& number)
{
    newPage(number, QPageLayout::Portrait);
    drawHeader(pageRect);
    drawSectionTitle(QStringLiteral("Sleep"), false);
    auto subtitle = textDocument(c.sleepStage, 16);
    const int h = documentHeight(*subtitle);
    drawDocumentAt(*subtitle, 0, int(cursorY + 1.5 * h));
    // The subtitle starts 1.5 of its heights below the cursor and is one high, so 2.5 heights take
    // the cursor to its lower edge.
    cursorY += int(spacing + 2.5 * h);
    QTextDocument table;
    createSleepStageTable(&table, c);
    drawDocumentAt(table, 0, int(float(cursorY) + spacing));
    const int tableWidth = widthOf(table);
    const QString path = chartPath(QStringLiteral("SleepStageDistribution.svg"));
    if (!countingPages)
        reportDataWidget->exportSleepStagePlotToSvg(path, int(pageRect.width() - tableWidth));
    // This document is not drawn. It measures the chart at its original size, from which the
    // scaled lower edge and the legend's position are worked out.
    QTextDocument chart;
    QTextImageFormat image;
    image.setName(path);
    insertPicture(QTextCursor(&chart), image);
    const QSize chartSize = chart.documentLayout()->documentSize().toSize();
    // Placed directly right of the table: a table width of 400 is passed as 500 and scaled by 0.8
    // back to 400.
    drawImageFileScaled(path, int(tableWidth / 0.8), int(cursorY / 0.8), 0.8f, false);
    const int chartBottom = int(cursorY + 0.8 * chartSize.height());

    auto refText = label12(QStringLiteral("Reference period")), curText = label12(QStringLiteral("Current period"));
    const int Lr = documentHeight(*refText);
    // A legend wider than the chart would start over the table and hide its trend pictures.
    const int x0 = std::max(
        int((float(chartSize.width() - 14 * Lr) - 6 * spacing - widthOf(*refText) - widthOf(*curText)) * 0.5) +
            tableWidth,
        tableWidth);
    // The key is 4 lines high and ends level with the bottom of the chart. The two period samples
    // stand to its right, starting at half its height.
    const int yb = chartBottom - 4 * Lr;
    {
        // The box plots' key, drawn with its captions at the legend's size.
        painter->resetTransform();
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(7);
        SleepStageWidget::drawBoxPlotKey(painter, QRectF(x0, yb, 10 * Lr, 4 * Lr), font);
    }
    const int x1 = x0 + 10 * Lr, y1 = yb + 2 * Lr;
    drawImageAt(kPictures + "refPeriodLegend.png", x1, y1, Lr, Lr);
    const int x2 = int(Lr + spacing + x1);
    drawDocumentAt(*refText, x2, y1 + Lr / 4);
    const int x3 = int(2 * spacing + widthOf(*refText) + x2);
    drawImageAt(kPictures + "legenSampleBoxCur.png", x3, y1, Lr, Lr);
    drawDocumentAt(*curText, int(Lr + spacing + x3), y1 + Lr / 4);
    removeChart(path);
    // Moves past the table alone; the chart beside it did not advance the cursor.
    cursorY += int(float(documentHeight(table)) + spacing);
}

// Continues on the page that drawSleepSection began and ends it with the footer. The table stands
// on the left and the chart to its right, as in that section.
void ReportPDFCreator::drawNocturnalSleepSection(SeizuresNocturnalSleepContainer& c, int& number)
{
    cursorY += int(2 * spacing);
    auto subtitle = textDocument(c.nocturnalSleep, 16);
    const int h = documentHeight(*subtitle);
    drawDocumentAt(*subtitle, 0, int(cursorY + 1.5 * h));
    cursorY += int(spacing + 2.5 * h);
    QTextDocument table;
    createNocturnalSleepTable(&table, c);
    drawDocumentAt(table, 0, int(float(cursorY) + spacing));
    const int tableWidth = widthOf(table);
    const QString path = chartPath(QStringLiteral("NocturnalSleep.svg"));
    if (!countingPages)
        reportDataWidget->exportNocturnalSleepPlotToSvg(path, int(pageRect.width() - tableWidth));
    QTextDocument chart;
    QTextImageFormat image;
    image.setName(path);
    insertPicture(QTextCursor(&chart), image);
    const int chartWidth = widthOf(chart);
    // Here the chart does advance the cursor, by its scaled height, because the legend goes below
    // it.
    drawImageFileScaled(path, int(tableWidth / 0.8), int(cursorY / 0.8), 0.8f, true);

    auto refText = label12(QStringLiteral("Reference period")), curText = label12(QStringLiteral("Current period"));
    const int Lr = documentHeight(*refText);
    const int yl = int(float(cursorY) - spacing);
    // Centres the legend under the chart. It consists of two symbols of one line height, two
    // captions and four spacings: one after each symbol and two between the entries.
    const int x0 =
        int((float(chartWidth - 2 * Lr) - 4 * spacing - widthOf(*refText) - widthOf(*curText)) * 0.5) + tableWidth;
    drawImageAt(kPictures + "refPeriodLegend.png", x0, yl, Lr, Lr);
    const int x1 = int(Lr + spacing + x0);
    drawDocumentAt(*refText, x1, yl + Lr / 4);
    const int x2 = int(2 * spacing + widthOf(*refText) + x1);
    drawImageAt(kPictures + "legenSampleBoxCur.png", x2, yl, Lr, Lr);
    drawDocumentAt(*curText, int(Lr + spacing + x2), yl + Lr / 4);
    removeChart(path);
    cursorY += int(float(documentHeight(*curText)) + spacing);
    drawFooter(pageRect, number);
}

// Gives each example a page start of its own. drawExemplarActivity ends with a footer, so a
// further example needs a new page and header, while the first uses the page opened here for the
// section title.
void ReportPDFCreator::drawExemplarActivities(int& number)
{
    if (refPeriodImageSeries.empty() && curPeriodImageSeries.empty())
        return;
    newPage(number, QPageLayout::Portrait);
    drawHeader(pageRect);
    drawSectionTitle(QStringLiteral("Examples of electrographic activity"), false);
    int n = 0;
    for (const s_ReportEEGImageSeries& series : refPeriodImageSeries) {
        if (++n > 1) {
            newPage(number, -1);
            drawHeader(pageRect);
        }
        drawExemplarActivity(tr("Activity %1 - Reference period").arg(n), series, kReferenceColour, number);
    }
    n = 0;
    for (const s_ReportEEGImageSeries& series : curPeriodImageSeries) {
        // Numbering restarts for the current period, so the count alone cannot tell whether the
        // opening page is taken. With two reference examples, the first current one has n = 1 and
        // still needs a new page.
        if (++n > 1 || !refPeriodImageSeries.empty()) {
            newPage(number, -1);
            drawHeader(pageRect);
        }
        drawExemplarActivity(tr("Activity %1 - Current period").arg(n), series, kCurrentColour, number);
    }
}

QString ReportPDFCreator::printedScale(const QString& label, double fit, int precision)
{
    // "0.65 sec/cm" drawn at half its size measures 1.3 sec/cm.
    if (fit >= 1.0)
        return label;
    const int end = label.indexOf(QLatin1Char(' '));
    bool ok = false;
    const double value = label.left(end).toDouble(&ok);
    if (!ok || !(fit > 0))
        return label;
    // The precision counts significant digits: "0.65 sec/cm" with a fit of 0.7 and precision 2
    // gives 0.9286, printed as "0.93 sec/cm". A label that does not begin with a number was
    // returned unchanged above.
    return QString::number(value / fit, 'g', precision) + label.mid(end);
}

// Draws one example: title, date and settings, comment and EEG pictures, then the spectrogram on a
// page of its own. It expects the header to be drawn already and leaves the last page closed with
// a footer.
void ReportPDFCreator::drawExemplarActivity(const QString& title, const s_ReportEEGImageSeries& series,
                                            const QColor& colour, int& number)
{
    const int W = int(pageRect.width());
    QTextDocument titleDoc;
    QTextCharFormat format;
    makeCharFormat(format, colour, 16, false);
    insertFormattedTextTable(&titleDoc, {title}, 1, format, 0);
    drawDocumentAt(titleDoc, 0, cursorY);
    cursorY += documentHeight(titleDoc);

    auto tableDoc = [](int pointSize) {
        auto doc = std::make_unique<QTextDocument>();
        doc->setDocumentMargin(0);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(pointSize);
        doc->setDefaultFont(font);
        return doc;
    };
    auto dateType = tableDoc(14);
    insertTextTable(dateType.get(),
                    {"Date: ", "        ", series.beginTimeString.left(10), "Type: ", "        ", series.markerTypeName},
                    3, 0);
    drawDocumentAt(*dateType, 0, cursorY);
    // The pictures are drawn at 150 dots per inch, the printer's and the image generator's, so
    // that their labelled scales hold on paper; pictures wider than the page are all drawn
    // smaller by one factor and the labels give the scales printed.
    double fit = 1.0;
    // The widest picture decides the factor. On a page 1000 wide, pictures of 1250 and 1600 give
    // 0.8 and 0.625, so both are drawn at 0.625, as 781 and 1000 pixels.
    for (const auto& image : series.images)
        if (image.second.width() > W)
            fit = std::min(fit, double(W) / image.second.width());
    auto settings = tableDoc(8);
    insertTextTable(settings.get(),
                    {"Montage: ", series.montageName, "        ", "        ", "Highpass: ", series.filterHP,
                     "x axis: ", printedScale(series.xEEGResolution, fit, 2), "        ", "        ", "Lowpass: ",
                     series.filterLP, "y axis: ", printedScale(series.yEEGResolution, fit, 3), "        ", "        ",
                     "Notch: ", series.filterNotch},
                    6, 0);
    // The settings share a line with the date and type, pushed to the right edge, so the cursor
    // moves after both are drawn.
    drawDocumentAt(*settings, W - widthOf(*settings), cursorY);
    cursorY += int(float(documentHeight(*dateType)) + spacing);

    QString comment = tr("Comment: %1").arg(series.comment);
    // The limit includes the "Comment: " prefix. A longer text is cut to 256 characters plus a
    // space and three dots, 260 in total.
    if (comment.size() > 260)
        comment = comment.left(256) + " ...";
    auto commentDoc = textDocument(comment, 14);
    drawFlowingText(*commentDoc, number);
    for (const auto& image : series.images)
        drawPixmap(image.second, 0, cursorY, int(std::lround(image.second.width() * fit)), 0, true);
    pageBreak(number);
    // The spectrogram at the page's width and its own resolution (it is stored at twice the EEG
    // pictures'), not resampled to the printer's dots.
    const auto spectrogram = spectrogramImages.find(series.markerid);
    if (spectrogram != spectrogramImages.end() && !spectrogram->second.isNull()) {
        const QPixmap& picture = spectrogram->second;
        // Keeps the proportions: 2000 by 600 pixels on a page 1000 wide become 1000 by 300. The
        // test for a null picture above also keeps the width from being 0 in this division.
        const int h = int(std::lround(double(picture.height()) * W / picture.width()));
        painter->resetTransform();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(QRect(0, cursorY, W, h), picture);
        cursorY += h;
    }
    drawFooter(pageRect, number);
}

// ---------------------------------------------------------------------------------------------
// The run

void ReportPDFCreator::logFailure(const char* message) const
{
    // The layout pass meets the same failure again when the pages are drawn.
    if (!countingPages)
        qCritical() << message;
}

// Shared by the layout pass and the real one. Any difference in size, margins or resolution
// between them would move page breaks and make the printed total wrong.
void ReportPDFCreator::setUpPrinter(QPrinter& pdf, const QString& path)
{
    pdf.setPageOrientation(QPageLayout::Portrait);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // Sets the pixel size that the layout works in. A4 less 13 millimetres on each side is 184 by
    // 271 millimetres, about 1087 by 1600 pixels at 150 dots per inch.
    pdf.setResolution(150);
    pdf.setOutputFileName(path);
    pdf.setPageMargins(QMarginsF(13, 13, 13, 13), QPageLayout::Millimeter);
}

// Draws the whole report once onto the given printer and returns false at the first section whose
// labels are missing, leaving the pages drawn until then. number must enter as 1 and leaves as the
// number of the last page.
bool ReportPDFCreator::drawDocument(QPrinter& pdf, QPainter& paint, const QString& firstName, const QString& lastName,
                                    const QString& curLine, const QString& refLine, const QString& curBox,
                                    const QString& refBox, int& number)
{
    printer = &pdf;
    painter = &paint;
    pageRect = pdf.pageRect(QPrinter::DevicePixel);
    // The basic gap between elements, half a percent of the page height: about 8 pixels on a
    // portrait page of 1600.
    spacing = float(pageRect.height() * 0.005);
    cursorY = 0;
    patientName = firstName + " " + lastName;
    reportedBy = reportEditWidget->getReportedBy();

    drawHeader(pageRect);
    // The height kept free at the bottom, one and a half lines of 14 point. It has to be known
    // before the first section asks whether something still fits.
    footerHeight = int(1.5 * documentHeight(*textDocument(QStringLiteral("Text element"), 14)));
    // drawFrontPage reads this list by index, so the order here must not change without it.
    const std::vector<QString> patient = {patientName,
                                          reportDataWidget->getSexText(),
                                          reportDataWidget->getDateOfBirthText(),
                                          reportDataWidget->getAgeAtStudyTimeText(),
                                          reportDataWidget->getTreatingPhysicianText(),
                                          reportDataWidget->getImplantIDText(),
                                          reportDataWidget->getImplantLocationText(),
                                          reportDataWidget->getImplantPicturePath(),
                                          reportDataWidget->getSeizureTypeText()};
    RecordingAndReportSummary summary;
    if (!createRecordingAndReportSummary(summary)) {
        logFailure("ReportPDFCreator::generateReport - Function createRecordingAndReportSummary() returned "
                   "with error.");
        return false;
    }
    drawFrontPage(patient);
    drawRecordingAndReportSummary(summary);
    std::unique_ptr<QTextDocument> texts[] = {textDocument(reportEditWidget->getIndicationForTesting(), 14),
                                              textDocument(reportEditWidget->getSummaryOfFindings(), 14),
                                              textDocument(reportEditWidget->getDiagnosticSignificance(), 14),
                                              textDocument(reportEditWidget->getClinicalComments(), 14)};
    ElSeizureDetailsTable details;
    if (!initElSeizureDetailsContainer(details)) {
        logFailure("ReportPDFCreator::generateReport - Function initElSeizureDetailsContainer() returned "
                   "with error.");
        return false;
    }
    // The order of the legend texts is the one that drawSeizurePeriodicity picks apart by index.
    const std::vector<QString> periodicity = {reportDataWidget->getReferenceSeizuresText(),
                                              reportDataWidget->getCurrentSeizuresText(),
                                              curLine,
                                              refLine,
                                              curBox,
                                              refBox};
    QTextDocument detailsDoc;
    createElSeizureDetailsTable(&detailsDoc, details, pageRect);

    const char* titles[] = {"Indication for testing", "Summary of the findings", "Diagnostic significance",
                            "Clinical comments"};
    // Title and text i belong together. The title moves to a new page if there is no room for it,
    // and the text then flows over further pages as needed.
    for (int i = 0; i < 4; ++i) {
        drawSectionTitleWithBreak(QString::fromLatin1(titles[i]), false, number);
        drawFlowingText(*texts[i], number);
    }
    drawElSeizureDetails(detailsDoc, periodicity, number);
    SleepStagesDistributionContainer sleep;
    if (!createSleepStageContainer(sleep)) {
        logFailure("ReportPDFCreator::generateReport - Function createSleepStageContainer() returned with "
                   "error.");
        return false;
    }
    drawSleepSection(sleep, number);
    SeizuresNocturnalSleepContainer nocturnal;
    if (!createNocturnalSleepContainer(nocturnal)) {
        logFailure("ReportPDFCreator::generateReport - Function createNocturnalSleepContainer() returned "
                   "with error.");
        return false;
    }
    drawNocturnalSleepSection(nocturnal, number);
    drawExemplarActivities(number);
    return true;
}

// Produces the file in two passes and returns true if every section was drawn, the painter ended
// properly and the finished file could be moved into place.
bool ReportPDFCreator::generateReport(QString fileName)
{
    // A patient label of "- 1" counts as not yet set, like a missing widget.
    if (!reportEditWidget || !reportDataWidget || patientLabel == QLatin1String("- 1")) {
        qCritical() << "ReportPDFCreator::generateReport - Values for the report are not initialized.";
        return false;
    }
    reportFileInfo = QFileInfo(fileName);
    generatedDay = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QString firstName, lastName;
    reportEditWidget->getPatientName(firstName, lastName);
    QString curLine, refLine, curBox, refBox;
    reportDataWidget->getPeriodicityPlotLegendTexts(curLine, refLine, curBox, refBox);
    // A name without a suffix gets one, so "report" becomes "report.pdf"; any other suffix is
    // kept.
    if (reportFileInfo.suffix().isEmpty())
        fileName += QLatin1String(".pdf");

    // The pages go to a temporary file beside the chosen one, renamed over it when the painter
    // ends; the charts to a private folder of the run.
    const QString folder = reportFileInfo.absolutePath();
    // The temporary file lies in the target folder so that the later rename stays within one file
    // system. Until auto-removal is switched off, an early return deletes it, and the chart folder
    // goes with its own object.
    QTemporaryFile partial(folder + "/." + QFileInfo(fileName).fileName() + ".XXXXXX");
    QTemporaryDir charts;
    if (!partial.open() || !charts.isValid()) {
        qWarning() << "ReportPDFCreator::generateReport - Cannot write to file " + fileName;
        return false;
    }
    // Temporary files are created for the owner alone, and the renamed report would keep those
    // rights; group and others are therefore allowed to read it.
    partial.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
    // Closing keeps the file and its name; the printer opens it again by name.
    partial.close();
    chartFolder = charts.path();

    // The document is laid out once onto a scratch file without its charts (they never move a
    // page break) to learn the page total that the footers print.
    QPrinter layoutPdf(QPrinter::ScreenResolution);
    setUpPrinter(layoutPdf, charts.filePath(QStringLiteral("layout.pdf")));
    QPainter layoutPaint;
    if (!layoutPaint.begin(&layoutPdf)) {
        qWarning() << "ReportPDFCreator::generateReport - Cannot write to file " + fileName;
        return false;
    }
    countingPages = true;
    pageCount = 1;
    int pages = 1;
    // The result is not used: a missing label stops the second pass at the same section, where it
    // is logged and returned. After such a stop pages holds the count reached so far, which again
    // matches the second pass.
    drawDocument(layoutPdf, layoutPaint, firstName, lastName, curLine, refLine, curBox, refBox, pages);
    layoutPaint.end();
    countingPages = false;

    QPrinter pdf(QPrinter::ScreenResolution);
    setUpPrinter(pdf, partial.fileName());
    QPainter paint;
    if (!paint.begin(&pdf)) {
        qWarning() << "ReportPDFCreator::generateReport - Cannot write to file " + fileName;
        return false;
    }
    pageCount = pages;
    int number = 1;
    const bool complete = drawDocument(pdf, paint, firstName, lastName, curLine, refLine, curBox, refBox, number);

    // Ending the painter completes the PDF, so it has to happen before the file is renamed.
    const bool ended = paint.end();
    // Both objects are local to this function, so the members must not keep pointing to them after
    // it returns.
    printer = nullptr;
    painter = nullptr;
    chartFolder.clear();
    // The pages drawn so far replace the chosen file, also after an early stop.
    partial.setAutoRemove(false);
    // Auto-removal was switched off just before so that the finished report survives its temporary
    // file object. If the rename fails, the file must therefore be removed by hand.
    if (std::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(fileName).constData()) != 0) {
        qWarning() << "ReportPDFCreator::generateReport - Cannot write to file " + fileName;
        QFile::remove(partial.fileName());
        return false;
    }
    // False can also mean that the chosen file was replaced, but holds a report that stopped
    // early.
    return complete && ended;
}
