/*
 * Paints the whole report as a PDF, working from two page widgets, the EEG image series and the
 * spectrogram pixmaps handed in through the setters. The figures first go into plain string
 * structs, the table methods turn those into QTextDocument tables, and the draw methods paint
 * these onto the current page. The draw methods share a vertical cursor, the painter, the printer
 * and the page measures as members, so they depend on the order in which they run. The page number
 * travels by reference through the sections that can start a page, and a layout pass finds the
 * page total before the real one.
 */
#pragma once

// The PDF report: painted page by page on a QPrinter in PDF mode from the report page's widgets.

#include <vireonixviewerreportingcore/ReportDatabaseQueryHandler.h>

#include <QColor>
#include <QDate>
#include <QFileInfo>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextTableCellFormat>

#include <map>
#include <memory>
#include <vector>

// textDocument returns a unique_ptr to QTextDocument, so a source file that lets such a pointer go
// needs the full type, not just this declaration.
class QPainter;
class QPrinter;
class QTextDocument;
class QTextTable;
class ReportDataWidget;
class ReportEditWidget;

// One text per table cell, the prefix naming the column and the rest the row. There are six rows
// but five arrows, because the days total has no trend; arrows therefore can't be matched to rows
// by position alone.
struct RecordingAndReportSummary
{
    QDate refPeriodBegin, refPeriodEnd, curPeriodBegin, curPeriodEnd;
    QString descDaysTotalSum, descUsageSum, descSeizuresSum, descDiaryEntriesSum, descMedianNocSleepSum,
        descNocSeizuresSum;
    QString refDaysTotalSum, refUsageSum, refSeizuresSum, refDiaryEntriesSum, refMedianNocSleepSum, refNocSeizuresSum;
    QString curDaysTotalSum, curUsageSum, curSeizuresSum, curDiaryEntriesSum, curMedianNocSleepSum, curNocSeizuresSum;
    QString arrowUsageSum, arrowSeizuresSum, arrowDiaryEntriesSum, arrowMedianNocSleepSum, arrowNocSeizuresSum;
};

// Follows the same prefix scheme with nine rows and eight arrows. Again the days total has no
// arrow, so the first arrow belongs to the second row.
struct ElSeizureDetailsTable
{
    QString descDaysTotalSeiz, descUsageSeiz, descUsageDaySeiz, descUsageNightSeiz, descUsagePerDaySeiz,
        descSeizuresSeiz, descSeizureRateSeiz, descSeizureRatePerDaySeiz, descDiaryEntriesSeiz;
    QString refDaysTotalSeiz, refUsageSeiz, refUsageDaySeiz, refUsageNightSeiz, refUsagePerDaySeiz, refSeizuresSeiz,
        refSeizureRateSeiz, refSeizureRatePerDaySeiz, refDiaryEntriesSeiz;
    QString curDaysTotalSeiz, curUsageSeiz, curUsageDaySeiz, curUsageNightSeiz, curUsagePerDaySeiz, curSeizuresSeiz,
        curSeizureRateSeiz, curSeizureRatePerDaySeiz, curDiaryEntriesSeiz;
    QString arrowUsageSeiz, arrowUsageDaySeiz, arrowUsageNightSeiz, arrowUsagePerDaySeiz;
    QString arrowSeizuresSeiz, arrowSeizureRateSeiz, arrowSeizureRatePerDaySeiz, arrowDiaryEntriesSeiz;
};

// The first group holds the row labels and headings. The seven seizure rows then appear once each
// as reference, current and trend texts, in the same order in all three groups.
struct SeizuresNocturnalSleepContainer
{
    QString nocturnalSleep, totalSeizures, sleep, nocturnalSeizures, wakeSeizures, remSeizures, n1Seizures, n2Seizures,
        n3Seizures, ref, cur;
    QString totalSeizuresRef, nocturnalSeizuresRef, wakeSeizuresRef, remSeizuresRef, n1SeizuresRef, n2SeizuresRef,
        n3SeizuresRef;
    QString totalSeizuresCur, nocturnalSeizuresCur, wakeSeizuresCur, remSeizuresCur, n1SeizuresCur, n2SeizuresCur,
        n3SeizuresCur;
    QString totalSeizuresTrend, nocturnalSeizuresTrend, wakeSeizuresTrend, remSeizuresTrend, n1SeizuresTrend,
        n2SeizuresTrend, n3SeizuresTrend;
};

// The groups differ in order: the sleep period time is second among the labels but third among the
// Ref and Cur values. Pair the fields by name when filling columns. The days of recording have
// values for both periods but no arrow.
struct SleepStagesDistributionContainer
{
    QString sleepStage, nocturnalSleepPeriodTime, daysOfRecordingSleep, medianNocturnalSleepTime, medianWakeAfterSleep,
        medianRem, medianN1, medianN2, medianN3, percentageDaysWNaps, medianDurationNaps, refPeriodSleepStageDesc,
        curPeriodSleepStageDesc;
    QString daysOfRecordingSleepRef, medianNocturnalSleepTimeRef, medianNocturnalSleepPeriodTimeRef,
        medianWakeAfterSleepRef, medianRemRef, medianN1Ref, medianN2Ref, medianN3Ref, percentageDaysWNapsRef,
        medianDurationNapsRef;
    QString daysOfRecordingSleepCur, medianNocturnalSleepTimeCur, medianNocturnalSleepPeriodTimeCur,
        medianWakeAfterSleepCur, medianRemCur, medianN1Cur, medianN2Cur, medianN3Cur, percentageDaysWNapsCur,
        medianDurationNapsCur;
    QString arrMsntIcon, arrWasoIcon, arrMRemIcon, arrMN1Icon, arrMN2Icon, arrMN3Icon, arrPdwnIcon, arrMdnIcon,
        arrSleepTimeIcon;
};

// No destructor is declared and the widgets are held by plain pointers, so they are not deleted
// with this object and must outlive every use of it.
class ReportPDFCreator : public QObject
{
    Q_OBJECT

public:
    ReportPDFCreator();

    void setReportEditWidget(ReportEditWidget* widget) { reportEditWidget = widget; }
    void setReportDataWidget(ReportDataWidget* widget) { reportDataWidget = widget; }
    void setPatientLabel(const QString& label) { patientLabel = label; }
    void setEEGImageSeries(const std::vector<s_ReportEEGImageSeries>& refPeriodSeries,
                           const std::vector<s_ReportEEGImageSeries>& curPeriodSeries);
    // Replaces the whole map, so no spectrogram of an earlier report stays behind. QPixmap shares
    // its pixel data, which keeps the copy cheap.
    void setSpectrogramImages(const std::map<int, QPixmap>& images) { spectrogramImages = images; }

    // Writes the PDF; true when the whole document was written. The file appears under its name
    // only when the painter ends; an existing file stays when the printer cannot begin.
    bool generateReport(QString fileName);

    // Tables and formats.
    bool createRecordingAndReportSummary(RecordingAndReportSummary& summary);
    // The result comes back through the reference and success through the return value; missing
    // table labels end in drawDocument returning false.
    bool initElSeizureDetailsContainer(ElSeizureDetailsTable& table);
    bool createNocturnalSleepContainer(SeizuresNocturnalSleepContainer& container);
    bool createSleepStageContainer(SleepStagesDistributionContainer& container);
    void createRecordingAndReportSummaryTable(QTextDocument* document, const RecordingAndReportSummary& summary,
                                              const QRectF& pageRect);
    void createElSeizureDetailsTable(QTextDocument* document, const ElSeizureDetailsTable& table, const QRectF& pageRect);
    void createNocturnalSleepTable(QTextDocument* document, const SeizuresNocturnalSleepContainer& container);
    void createSleepStageTable(QTextDocument* document, const SleepStagesDistributionContainer& container);
    // The texts arrive as one flat list, so the number of rows follows from its size and the
    // column count: six texts in three columns make two rows.
    void insertFormattedTextTable(QTextDocument* document, const std::vector<QString>& texts, const int& columns,
                                  const QTextCharFormat& format, int cellPadding);
    void insertTextTable(QTextDocument* doc, const std::vector<QString>& texts, const int& columns, int cellPadding);
    static void makeCharFormat(QTextCharFormat& format, const QColor& color, int pointSize, bool bold);
    QString periodText(QDate from, QDate to);
    static QString plainTextOf(QString text);
    // Takes a trend code as the statistics block keeps them. Its getters answer 3 for an unknown
    // row, so that code can arrive here too.
    static QString arrowPicture(int trend);
    // A scale label ("0.65 sec/cm", "140 µV / cm") of a picture drawn at fit times its size.
    static QString printedScale(const QString& label, double fit, int precision);
    // The format and text vectors describe the same cells and have to be kept in step. skipRows
    // lets a column leave rows out, as an arrow column needs for the days total.
    void fillTableColumn(QTextTable* table, int column, std::vector<QTextTableCellFormat> cellFormats,
                         std::vector<QTextBlockFormat> blockFormats, std::vector<QString> texts,
                         std::vector<QTextCharFormat> charFormats, std::vector<int> skipRows);
    void fillTableColumnImages(QTextTable* table, int column, std::vector<QTextTableCellFormat> cellFormats,
                               std::vector<QString> imagePaths, int size, std::vector<int> skipRows, bool centered);

    // The split of a flowing text whose whole does not fit into available pixels: the number
    // of leading characters whose 14-pt document fits (prefix heights grow with the prefix).
    int fittingCharacters(const QString& text, int available) const;
    static int documentHeight(const QTextDocument& doc);

private:
    // The caller owns the document, which is freed when the returned pointer goes out of scope, so
    // it has to be kept until it has been painted.
    std::unique_ptr<QTextDocument> textDocument(const QString& text, int pointSize) const;
    // The pages are gone through twice, and the layout pass stays silent so that one failing step
    // is not logged two times.
    void logFailure(const char* message) const;

    // Takes the printer as an argument instead of using the member. The page total of the layout
    // pass holds only if both passes work with the same page size and margins.
    static void setUpPrinter(QPrinter& pdf, const QString& path);
    // Draws every page onto the printer; false when a table's labels are missing (the pages
    // drawn so far stay).
    bool drawDocument(QPrinter& pdf, QPainter& paint, const QString& firstName, const QString& lastName,
                      const QString& curLine, const QString& refLine, const QString& curBox, const QString& refBox,
                      int& number);

    void drawDocumentAt(QTextDocument& doc, int x, int y);
    // With advance false the cursor stays where it is, so that the next item can be placed at the
    // same height, beside this one.
    void drawDocumentAtCursor(QTextDocument& doc, float topFactor, bool advance);
    void drawImageAt(const QString& path, int x, int y, int w, int h);
    void drawImageFileScaled(const QString& path, int x, int y, float scale, bool advance);
    int drawPixmap(const QPixmap& pixmap, int x, int y, int w, int h, bool advance);
    void drawHeader(const QRectF& rect);
    // number is the current page and the total comes from pageCount, which is not final while the
    // layout pass is still running.
    void drawFooter(const QRectF& rect, int number);
    void pageBreak(int& number);
    // The orientation is a plain int because an enum nested in QPrinter cannot be named while the
    // class is only forward declared.
    void newPage(int& number, int orientation);
    void drawSectionTitle(const QString& title, bool spaceBefore);
    void drawSectionTitleWithBreak(const QString& title, bool forceNewPage, int& number);
    // Text that runs past the end of a page continues on the next, so number may have grown by
    // more than one when this returns.
    void drawFlowingText(QTextDocument& doc, int& number, bool freshPage = false);

    void drawFrontPage(const std::vector<QString>& patient);
    void drawRecordingAndReportSummary(const RecordingAndReportSummary& summary);
    void drawElSeizureDetails(QTextDocument& details, const std::vector<QString>& periodicity, int& number);
    void drawSeizurePeriodicity(const std::vector<QString>& periodicity, int& number);
    void drawSeizuresOverTime(int& number);
    // Gets its own rectangle because pageRect describes the portrait page and this chart is laid
    // out on a landscape one.
    void drawSeizuresOverTimeLegend(const QRectF& landscapeRect);
    void drawSleepSection(SleepStagesDistributionContainer& container, int& number);
    void drawNocturnalSleepSection(SeizuresNocturnalSleepContainer& container, int& number);
    void drawExemplarActivities(int& number);
    void drawExemplarActivity(const QString& title, const s_ReportEEGImageSeries& series, const QColor& colour,
                              int& number);

    // The chart exports of the page's sections into the run's private folder.
    QString chartPath(const QString& name) const;
    void removeChart(const QString& path) const;

    ReportEditWidget* reportEditWidget = nullptr;
    ReportDataWidget* reportDataWidget = nullptr;
    QString patientLabel = QStringLiteral("- 1");
    std::vector<s_ReportEEGImageSeries> refPeriodImageSeries;
    std::vector<s_ReportEEGImageSeries> curPeriodImageSeries;
    // Look entries up with find: operator[] would add an empty pixmap for an unknown key.
    std::map<int, QPixmap> spectrogramImages;
    // The vertical position at which the next item goes. It has to start afresh with each page and
    // each pass, or the second pass would break pages in other places than the first.
    int cursorY = 0;
    // The first footer already needs the total, which is known only after all pages have been laid
    // out once. With seven pages, page 1 can show 7 only because of that earlier pass.
    int pageCount = 1; // the page total of the footers, from the layout pass
    bool countingPages = false; // the layout pass: no charts, no failure logged
    // These measures decide where pages break, so they must be the same in both passes.
    float spacing = 0;
    int headerHeight = 0;
    int footerHeight = 0;
    int titleBlockHeight = 0;
    QString patientName;
    QString reportedBy;
    QString generatedDay; // one day for every page of a run, midnight passing or not
    QFileInfo reportFileInfo;
    int logoWidth = 0, logoHeight = 0;

    // The run's printer, painter, portrait page and chart folder; valid inside generateReport.
    QPrinter* printer = nullptr;
    // The draw helpers take no painter argument and reach it here, which is why they may be called
    // only during a run.
    QPainter* painter = nullptr;
    QRectF pageRect;
    QString chartFolder;
};
