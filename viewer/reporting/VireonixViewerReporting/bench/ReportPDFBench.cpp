// The PDF report: pages per second of generateReport on the report page of the main window's form
// (four 5,000-character report texts, five exemplars), beside the same number of pages of the same
// texts painted through QPrinter alone; and the split of a 20,000-character text beside one
// layout of it.
//
//   ReportPDFBench [repeats, default 3]

#include "../tests/ReportFormFixture.h"

#include <vireonixviewerreporting/ReportPDFCreator.h>
#include <vireonixviewerreporting/ReportWidget.h>

#include <platform/FailureBox.h>
#include <testsupport/TempDataFolder.h>

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

using namespace vx::test;

namespace {

// Passes per timed loop. main sets it before the tests run and keeps it at 1 or more, since the
// averages divide by it.
int repeats = 3;

// One phrase is 33 characters with the seed filled in, so 152 of them make 5016, cut to 5000. The
// seed makes the four texts differ.
QString text5000(char seed)
{
    QString text;
    while (text.size() < 5000)
        text += QString("report %1 fourteen words of text, ").arg(QChar(seed));
    return text.left(5000);
}

// Takes what follows the first "Pages:" in pdfinfo's output, up to the line end, so "Pages:   7"
// gives 7. If the tool doesn't start or prints no such line, the result is 0.
int pagesOf(const QString& pdf)
{
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).section("Pages:", 1).section('\n', 0, 0).trimmed().toInt();
}

// Adds nothing to the fixture, but gives the benchmark a suite name of its own, so the
// instantiation below applies to this suite alone.
class ReportPDFBench : public ReportFormTest
{
};

TEST_P(ReportPDFBench, PagesPerSecond)
{
    const int p = tenDayPatient();
    const int session = db.value("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ?", {p}).toInt();
    marker("Seizure-Vireonix", session, "2024-03-02 10:00:00", "2024-03-02 10:01:00", 2);
    marker("Seizure-Vireonix", session, "2024-03-09 10:00:00", "2024-03-09 10:01:00", 2);
    DBMarkersWatcher* m = startWatchers(p, 2);
    ReportWidget* page = ui.reportingWidget;
    // Only the report page shows, as in the viewer (the other pages are not painted meanwhile).
    for (QWidget* sibling : page->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (sibling != page)
            sibling->hide();
    page->setDBConnectionArgs(db.args());
    ASSERT_TRUE(page->init(m, watchers->base.sleeps()));
    page->refreshView(p);
    const QString texts[] = {text5000('a'), text5000('b'), text5000('c'), text5000('d')};
    // The texts go in after refreshView, so nothing that call writes to these fields can replace
    // them.
    ui.indicationForTestingTextEdit->setPlainText(texts[0]);
    ui.summarayFindingsTextEdit->setPlainText(texts[1]);
    ui.diagnosticSignificanceTextEdit->setPlainText(texts[2]);
    ui.clinicalCommentTextEdit->setPlainText(texts[3]);
    std::vector<s_ReportEEGImageSeries> ref(2), cur(3);
    QPixmap eeg(1600, 400);
    eeg.fill(Qt::darkBlue);
    // The counter runs on across both lists: ref gets 1 and 2, cur gets 3 to 5, so no marker id
    // repeats. The ten images share one pixel buffer, as QPixmap copies are implicitly shared.
    int id = 1;
    for (auto* list : {&ref, &cur})
        for (s_ReportEEGImageSeries& s : *list) {
            s.markerid = id++;
            s.beginTimeString = "2024-03-02 10:00:00";
            s.markerTypeName = "Seizure-Vireonix";
            s.comment = "A comment";
            s.images = {{0, eeg}, {1, eeg}};
        }
    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    creator.setEEGImageSeries(ref, cur);
    QTemporaryDir out;
    const QString pdf = out.filePath("bench.pdf");

    QElapsedTimer clock;
    clock.start();
    // Each pass writes to the same path, so the page count below is that of the last report. It is
    // read after the clock, which keeps the pdfinfo process out of the measured time.
    for (int i = 0; i < repeats; ++i)
        ASSERT_TRUE(creator.generateReport(pdf));
    const double reportSeconds = clock.nsecsElapsed() / 1e9;
    const int pages = pagesOf(pdf);

    // The same pages and texts through QPrinter alone: each text laid out once and painted page by page.
    clock.restart();
    int plainPages = 0;
    for (int i = 0; i < repeats; ++i) {
        // Resolution and file name are set before the painter, because constructing it starts the
        // print job. At the end of each pass the painter is destroyed before the printer, so
        // finishing the PDF is part of the measured time.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setResolution(150);
        printer.setPageMargins(QMarginsF(13, 13, 13, 13), QPageLayout::Millimeter);
        printer.setOutputFileName(out.filePath("plain.pdf"));
        QPainter painter(&printer);
        const QRectF rect = printer.pageRect(QPrinter::DevicePixel);
        // Starts at 1 because the printer opens its first page without a newPage call.
        int drawn = 1;
        for (const QString& text : texts) {
            QTextDocument doc;
            QFont font("Arial");
            font.setPointSize(14);
            doc.setDefaultFont(font);
            doc.setDocumentMargin(0);
            doc.setTextWidth(rect.width());
            doc.setPlainText(text);
            const double height = doc.documentLayout()->documentSize().height();
            // Moves a window one page high down the text: a text 2.5 pages high takes three
            // passes, at 0, 1 and 2 page heights. The second condition stops the painting once the
            // report's page count is reached.
            for (double top = 0; top < height && drawn < pages; top += rect.height()) {
                // Without the reset the shifts would add up: after one and two page heights, the
                // third page would sit three heights up instead of two.
                painter.resetTransform();
                painter.translate(0, -top);
                doc.drawContents(&painter, QRectF(0, top, rect.width(), rect.height()));
                printer.newPage();
                ++drawn;
            }
        }
        // Pads with blank pages up to the report's count, so that both rates cover the same number
        // of pages.
        while (drawn < pages) {
            printer.newPage();
            ++drawn;
        }
        plainPages = drawn;
    }
    const double plainSeconds = clock.nsecsElapsed() / 1e9;
    std::printf("generateReport: %d pages, %.1f pages/s (%.3f s per report)\n", pages,
                pages * repeats / reportSeconds, reportSeconds / repeats);
    std::printf("QPrinter alone: %d pages of the same texts, %.1f pages/s\n", plainPages,
                plainPages * repeats / plainSeconds);

    // The split of a 20,000-character text beside one layout of it.
    QString long20k;
    // The phrase has 38 characters, so 527 of them make 20026 before the cut to 20000.
    while (long20k.size() < 20000)
        long20k += "fourteen words of a long report text, ";
    long20k.truncate(20000);
    clock.restart();
    int count = 0;
    for (int i = 0; i < repeats; ++i)
        count = creator.fittingCharacters(long20k, 1400);
    const double splitSeconds = clock.nsecsElapsed() / 1e9 / repeats;
    clock.restart();
    int height = 0;
    for (int i = 0; i < repeats; ++i) {
        QTextDocument doc;
        QFont font("Arial");
        font.setPointSize(14);
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        // An A4 page less 13 mm on both sides is 184 mm wide, which at 150 dpi comes to about 1087
        // pixels, the text width of the plain run above.
        doc.setTextWidth(1087);
        doc.setPlainText(long20k);
        // QTextDocument lays out lazily, so asking for the height inside the loop brings the
        // layout into the measured time.
        height = ReportPDFCreator::documentHeight(doc);
    }
    const double layoutSeconds = clock.nsecsElapsed() / 1e9 / repeats;
    std::printf("split of 20,000 characters: %.1f ms (%d characters fit), one layout: %.1f ms (height %d)\n",
                splitSeconds * 1e3, count, layoutSeconds * 1e3, height);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportPDFBench, ::testing::Values(Backend::Firebird),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(backendName(info.param)); });

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin on construction; with
    // offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::test::TempDataFolder processFolder;
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags, so argv[1] is the first argument left.
    // Text or 0 makes atoi return 0, which is raised to 1.
    if (argc > 1)
        repeats = std::max(1, atoi(argv[1]));
    return RUN_ALL_TESTS();
}
