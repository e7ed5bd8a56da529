// The report page and its PDF report: the page's file choice and boxes, the written document read
// back with poppler-utils (page sizes, texts of every page, rendered pages), and the failure paths.

#include "ReportFormFixture.h"

#include <testsupport/DaysSince.h>

#include <vireonixviewerreporting/NocturnalSleepWidget.h>
#include <vireonixviewerreporting/ReportDataWidget.h>
#include <vireonixviewerreporting/ReportPDFCreator.h>
#include <vireonixviewerreporting/ReportWidget.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileDialog>
#include <QTimer>

#include <cmath>
#include <functional>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QtCharts/QValueAxis>

using namespace vx::test;

namespace {

// `text` with the day of a proposal made since `before` written "<today>".
QString todayMarked(QString text, const QDate& before)
{
    for (const QDate& day : daysSince(before))
        text.replace(day.toString("yyyy-MM-dd"), "<today>");
    return text;
}

// Answers the page's dialogs: the save dialog with `chosen`, every box with `answer`.
class PagePrompts : public ReportPagePrompts
{
public:
    QString chosen;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QStringList asked;
    QStringList proposed;
    QMessageBox::StandardButton warning(QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked << title + "|" + text;
        return QMessageBox::Ok;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& startPath, const QString& filter) override
    {
        proposed << caption + "|" + startPath + "|" + filter;
        return chosen;
    }
    QMessageBox::StandardButton question(const QString& title, const QString& text) override
    {
        asked << title + "|" + text;
        return answer;
    }
};

// Catches the opened URLs of the "file" scheme.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool havePoppler()
{
    return !QStandardPaths::findExecutable("pdftotext").isEmpty() &&
           !QStandardPaths::findExecutable("pdftoppm").isEmpty() && !QStandardPaths::findExecutable("pdfinfo").isEmpty();
}

// The text of each page.
QStringList pageTexts(const QString& pdf)
{
    QStringList pages = run("pdftotext", {"-layout", pdf, "-"}).split('\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The lines of all pages, each with its blanks simplified.
QStringList pageLines(const QString& pdf)
{
    QStringList lines;
    for (const QString& page : pageTexts(pdf))
        for (const QString& line : page.split('\n'))
            lines << line.simplified();
    return lines;
}

// Share of pixels of a rectangle that are not white.
double inked(const QImage& image, QRect area)
{
    area = area.intersected(image.rect());
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (qGray(image.pixel(x, y)) < 240)
                ++dark;
    return area.isEmpty() ? 0 : dark / (area.width() * area.height() / 4.0);
}

// Pixels of a rectangle whose channels differ from `colour` by at most `tolerance` in sum.
int pixelsNear(const QImage& image, QRect area, QColor colour, int tolerance = 60)
{
    area = area.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                     std::abs(c.blue() - colour.blue()) <=
                 tolerance;
        }
    return n;
}

// The bounding box of the pixels of a rectangle in the periods' blue tones (lines, wedges).
QRect bluishBox(const QImage& image, QRect area)
{
    area = area.intersected(image.rect());
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() - c.red() > 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Every page of a PDF rendered at 40 dpi, in page order.
QList<QImage> renderPages(const QString& pdf, const QString& folder)
{
    QDir().mkpath(folder);
    int rc = -1;
    run("pdftoppm", {"-r", "40", "-png", pdf, folder + "/p"}, &rc);
    QList<QImage> images;
    if (rc != 0)
        return images;
    for (const QString& name : QDir(folder).entryList({"p-*.png"}, QDir::Files, QDir::Name))
        images << QImage(folder + "/" + name);
    return images;
}

// An exemplar of pictures of one colour and size, labelled with the image generator's scales.
s_ReportEEGImageSeries exemplar(int marker, QColor colour, int pictures, QSize size)
{
    s_ReportEEGImageSeries s;
    s.markerid = marker;
    s.beginTimeString = "2024-03-09 10:00:00";
    s.markerTypeName = "Seizure-Vireonix";
    s.xEEGResolution = "0.65 sec/cm";
    s.yEEGResolution = QString::fromUtf8("140 \xCE\xBCV / cm");
    QPixmap picture(size);
    picture.fill(colour);
    for (int i = 0; i < pictures; ++i)
        s.images[i] = picture;
    return s;
}

// A read-only bind mount of a file or folder over itself while it lives.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString& path) : path(path)
    {
        if (!mount({"--bind", path, path}))
            return;
        mounted = true;
        readOnly = mount({"-o", "remount,bind,ro", path});
    }
    ~ReadOnlyMount()
    {
        if (mounted)
            QProcess::execute("umount", {path});
    }
    bool ok() const { return readOnly; }
    QString failure;

private:
    bool mount(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("mount", args);
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        failure = "mount " + args.join(' ') + ": " + QString::fromUtf8(p.readAll()).trimmed() + p.errorString();
        return false;
    }
    QString path;
    bool mounted = false, readOnly = false;
};

class ReportPDFTest : public ReportFormTest
{
protected:
    void SetUp() override
    {
        ReportFormTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        ASSERT_TRUE(out.isValid());
    }
    // A patient with seizures in both periods and one exemplar in each.
    int patient()
    {
        const int p = tenDayPatient("ID<7>/x");
        session = db.value("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ?", {p}).toInt();
        const int a = marker("Seizure-Vireonix", session, "2024-03-02 10:00:00", "2024-03-02 10:01:00", 2, "",
                             QString(300, 'c'));
        const int b = marker("Seizure-Vireonix", session, "2024-03-09 10:00:00", "2024-03-09 10:01:00", 2);
        imageSeries(a, {{0, jpegOf(Qt::red, 970, 175)}, {1, jpegOf(Qt::blue, 970, 175)}});
        imageSeries(b, {{0, jpegOf(Qt::darkGreen, 970, 175)}});
        spectrogram(a, jpegOf(Qt::darkCyan, 300, 100));
        spectrogram(b, jpegOf(Qt::darkMagenta, 300, 100));
        return p;
    }
    ReportWidget* openPage(int p, size_t markers)
    {
        DBMarkersWatcher* m = startWatchers(p, markers);
        ReportWidget* page = ui.reportingWidget;
        page->setDBConnectionArgs(db.args());
        page->setPrompts(&prompts);
        // As in the main window: the page is initialised hidden and shown to open a report.
        page->hide();
        EXPECT_TRUE(page->init(m, watchers->base.sleeps()));
        page->show();
        page->refreshView(p);
        return page;
    }
    void clickCreatePdf() { QTest::mouseClick(window.findChild<QToolButton*>("createPDFToolBtn"), Qt::LeftButton); }
    QStringList folderEntries() const
    {
        return QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Audit rows (their texts are enciphered).
    int audited() { return db.value("SELECT COUNT(*) FROM vireonix_transactionLog", {}).toInt(); }

    QTemporaryDir out;
    PagePrompts prompts;
    int session = -1;
};

TEST_P(ReportPDFTest, TheReportPageWritesEveryPageOfTheReport)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils missing (scripts/install-deps.sh installs them)";
    const int p = patient();
    ReportWidget* page = openPage(p, 2);
    ui.reportedByLineEdit->setText("Dr. Reporter");
    QString words;
    for (int i = 0; i < 700; ++i)
        words += "fourteen ";
    ui.indicationForTestingTextEdit->setPlainText("Indication text");
    ui.summarayFindingsTextEdit->setPlainText(words);
    ui.diagnosticSignificanceTextEdit->setPlainText("");
    // Splits of this one fall after blanks, full stops, commas, before line breaks and inside words.
    QString clinical = "Clinical text ";
    for (int i = 0; i < 160; ++i)
        clinical += QString("alpha%1, beta. gamma\ndelta epsilonzeta ").arg(i);
    ui.clinicalCommentTextEdit->setPlainText(clinical);
    // A name without suffix gets ".pdf"; an older file of that name is replaced.
    prompts.chosen = out.filePath("Smith");
    ASSERT_TRUE(writeFile(out.filePath("Smith.pdf"), "old"));
    ASSERT_TRUE(writeFile(out.filePath("SeizuresOverTime.svg"), "mine"));
    prompts.answer = QMessageBox::Yes;
    UrlCatcher catcher;
    LogCapture log;
    const int audits = audited();
    clickCreatePdf();

    const QString pdf = out.filePath("Smith.pdf");
    // A copy of the report for a developer's eye (VX_REPORT_PDF=<file.pdf>).
    if (qEnvironmentVariableIsSet("VX_REPORT_PDF")) {
        QFile::remove(qEnvironmentVariable("VX_REPORT_PDF"));
        QFile::copy(pdf, qEnvironmentVariable("VX_REPORT_PDF"));
    }
    ASSERT_TRUE(QFileInfo(pdf).size() > 1000) << log.joined().toStdString();
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(pdf)});
    EXPECT_TRUE(prompts.asked.contains("Vireonix Viewer|Open the generated PDF document?")) << prompts.asked.join("\n").toStdString();
    EXPECT_EQ(folderEntries(), (QStringList{"SeizuresOverTime.svg", "Smith.pdf"})) << "no chart or partial file left";
    EXPECT_EQ(page->lastFolder(), out.path());
    EXPECT_EQ(audited() - audits, 1);

    // Sizes: A4 portrait, the seizures-over-time page landscape.
    const int pages = run("pdfinfo", {pdf}).section("Pages:", 1).section('\n', 0, 0).trimmed().toInt();
    ASSERT_GE(pages, 8);
    const QString sizes = run("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf});
    QStringList pageSizes;
    for (const QString& line : sizes.split('\n'))
        if (line.startsWith("Page") && line.contains("size:"))
            pageSizes << line.section("size:", 1).section("pts", 0, 0).simplified();
    ASSERT_EQ(pageSizes.size(), pages);

    const QStringList texts = pageTexts(pdf);
    ASSERT_EQ(texts.size(), pages);
    int landscape = -1;
    for (int i = 0; i < pages; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(texts[i].contains("EEG report for:")) << texts[i].toStdString();
        EXPECT_TRUE(texts[i].contains("Dr. Reporter"));
        // The total is the number of pages printed, also after texts that ran over many pages.
        EXPECT_TRUE(texts[i].contains(QString("Page %1 of %2").arg(i + 1).arg(pages))) << texts[i].toStdString();
        if (texts[i].contains("Seizures over time"))
            landscape = i;
        EXPECT_EQ(pageSizes[i], i == landscape ? "842 x 595" : "595 x 842");
    }
    ASSERT_GE(landscape, 0);

    // Front page, then the sections in order.
    const QString all = texts.join('\n');
    EXPECT_TRUE(texts[0].contains("EEG Report") && texts[0].contains("Two-channel subcutaneous EEG"));
    EXPECT_TRUE(texts[0].contains("Patient details") && texts[0].contains("Recording and report summary"));
    EXPECT_TRUE(texts[0].contains("from 1 March 2024 to"));
    EXPECT_TRUE(texts[0].contains("Days of recording"));
    int at = 0;
    for (const char* title :
         {"Indication for testing", "Indication text", "Summary of the findings", "Diagnostic significance",
          "Clinical comments", "Clinical text", "Electrographic seizure details", "Seizure periodicity",
          "Seizures over time", "Sleep stages distribution",
          "Number of electrographic seizures during nocturnal sleep", "Examples of electrographic activity",
          "Activity 1 - Reference period", "Activity 1 - Current period"}) {
        const int next = all.indexOf(title, at);
        EXPECT_GE(next, at) << title;
        if (next >= 0)
            at = next;
    }
    EXPECT_TRUE(all.contains("Electrographic seizure rate per 24 hours"));
    QString squeezed = all;
    squeezed.remove(QRegularExpression("\\s"));
    EXPECT_TRUE(squeezed.contains(QString("Comment:") + QString(247, 'c') + "..."));
    // The long text runs over pages; a split inside a word ends with the hyphen and the word's rest
    // starts the next page.
    bool hyphenated = false;
    for (int i = 0; i + 1 < pages; ++i) {
        const QString body = texts[i].section("Page ", 0, 0).trimmed();
        const QString lastWord = body.section(QRegularExpression("\\s"), -1);
        if (lastWord.endsWith('-') && lastWord.size() > 1 && lastWord != "fourteen-") {
            const QString rest = texts[i + 1].section("Dr. Reporter", 1).trimmed().section(QRegularExpression("\\s"), 0, 0);
            EXPECT_EQ(lastWord.chopped(1) + rest, "fourteen") << lastWord.toStdString() << " " << rest.toStdString();
            hyphenated = true;
        }
    }
    EXPECT_TRUE(hyphenated);
    // Over every page break of the clinical comments no character is lost or doubled: the page
    // parts without their header, footer and split hyphen make the text again.
    {
        QString joined;
        bool inside = false;
        for (int i = 0; i < pages; ++i) {
            QString body = texts[i].section("Dr. Reporter", 1).section(QRegularExpression("Page \\d+ of \\d+"), 0, 0);
            if (!inside) {
                if (!body.contains("Clinical comments"))
                    continue;
                inside = true;
                body = body.section("Clinical comments", 1);
            }
            const bool last = body.contains("Electrographic seizure details");
            body = body.section("Electrographic seizure details", 0, 0).trimmed();
            if (!last && body.endsWith('-'))
                body.chop(1);
            joined += body;
            if (last)
                break;
        }
        QString expected = clinical;
        expected.remove(QRegularExpression("\\s"));
        joined.remove(QRegularExpression("\\s"));
        EXPECT_EQ(joined.toStdString(), expected.toStdString());
    }

    // Every page renders; the chart and exemplar areas carry ink.
    const QList<QImage> rendered = renderPages(pdf, out.filePath("render"));
    ASSERT_EQ(rendered.size(), pages);
    for (int i = 0; i < pages; ++i) {
        const QImage& image = rendered[i];
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(inked(image, image.rect()), 0.002) << "page " << i + 1 << " is blank";
        EXPECT_GT(inked(image, QRect(0, 0, image.width() / 5, image.height() / 8)), 0.05)
            << "no logo on page " << i + 1;
        if (i == landscape) {
            EXPECT_GT(inked(image, QRect(0, image.height() / 4, image.width(), image.height() / 2)), 0.02)
                << "the seizures-over-time chart is blank";
            // The legend row shows the chart's own symbols: the patient events' pink ring, no red
            // triangle and no orange dot.
            const QRect legendRow(0, image.height() * 15 / 100, image.width(), image.height() * 8 / 100);
            EXPECT_GT(pixelsNear(image, legendRow, QColor(237, 18, 123), 150), 0);
            EXPECT_EQ(pixelsNear(image, legendRow, QColor(200, 0, 0), 90), 0) << "a red triangle";
            EXPECT_EQ(pixelsNear(image, legendRow, QColor(240, 160, 0), 90), 0) << "an orange dot";
        }
        if (i == pages - 1)
            EXPECT_GT(inked(image, QRect(0, image.height() / 8, image.width(), image.height() / 4)), 0.05)
                << "the last spectrogram is missing";
    }
    auto pageOf = [&](const char* text) {
        for (int i = 0; i < pages; ++i)
            if (texts[i].contains(text))
                return i;
        return -1;
    };

    // Both periodicity charts show their wedges and lines in the period colours, daily on the
    // left, weekly on the right, above the legend.
    const int periodicity = pageOf("Seizure periodicity");
    ASSERT_GE(periodicity, 0);
    {
        const QImage& image = rendered[periodicity];
        const int w = image.width(), h = image.height();
        for (const QRect& chart : {QRect(0, h * 42 / 100, w / 2, h * 24 / 100),
                                   QRect(w / 2, h * 42 / 100, w / 2, h * 24 / 100)}) {
            const int ink = pixelsNear(image, chart, QColor(75, 118, 153)) + pixelsNear(image, chart, QColor(80, 210, 220));
            EXPECT_GE(ink, 3) << "periodicity chart at x " << chart.x() << " shows no period colour";
            // The seizures' wedges of 100 % reach the edge of a circle that fills the chart's half
            // of the page (a radius of about a quarter of the half).
            const QRect drawn = bluishBox(image, chart);
            EXPECT_GT(std::max(drawn.width(), drawn.height()), w / 10)
                << "periodicity chart at x " << chart.x() << ": " << drawn.width() << " x " << drawn.height()
                << " of a page " << w << " wide";
        }
    }
    // The legend under the charts shows the charts' colours, never the light and dark blues.
    {
        const QImage& image = rendered[periodicity];
        const QRect legend(0, image.height() * 65 / 100, image.width(), image.height() * 10 / 100);
        EXPECT_GT(pixelsNear(image, legend, QColor(75, 118, 153), 30), 0) << "no reference sample";
        EXPECT_GT(pixelsNear(image, legend, QColor(80, 210, 220), 30), 0) << "no current sample";
        EXPECT_EQ(pixelsNear(image, legend, QColor(143, 180, 217), 30), 0) << "a light blue sample";
        EXPECT_EQ(pixelsNear(image, legend, QColor(31, 95, 159), 30), 0) << "a dark blue sample";
    }
    // The sleep page: both charts beside their tables.
    const int sleep = pageOf("Sleep stages distribution");
    ASSERT_GE(sleep, 0);
    // The box plots' key is drawn with its captions, as text.
    EXPECT_TRUE(texts[sleep].contains(QRegularExpression("\\bmedian\\b")) &&
                texts[sleep].contains(QRegularExpression("5% +25% +75% +95%")))
        << texts[sleep].toStdString();
    {
        const QImage& image = rendered[sleep];
        const int w = image.width(), h = image.height();
        EXPECT_GT(inked(image, QRect(w * 55 / 100, h * 18 / 100, w * 40 / 100, h * 13 / 100)), 0.03)
            << "the sleep-stage chart is blank";
        EXPECT_GT(inked(image, QRect(w * 55 / 100, h * 44 / 100, w * 40 / 100, h * 6 / 100)), 0.01)
            << "the nocturnal-sleep chart is blank";
    }
    {
        // The sleep table's nine trend pictures (grey "=" here) all show: the chart's legend, drawn
        // into the chart's lower part, stays right of the table.
        int rc = -1;
        const QString page = QString::number(sleep + 1);
        run("pdftoppm", {"-r", "100", "-f", page, "-l", page, "-singlefile", "-png", pdf, out.filePath("sleep100")}, &rc);
        ASSERT_EQ(rc, 0);
        const QImage image(out.filePath("sleep100.png"));
        ASSERT_FALSE(image.isNull());
        std::vector<int> rows; // page rows with grey in the table's trend column
        for (int y = image.height() * 17 / 100; y < image.height() * 42 / 100; ++y)
            if (pixelsNear(image, QRect(image.width() * 45 / 100, y, image.width() * 9 / 100, 1), QColor(128, 128, 128), 12) > 0)
                rows.push_back(y);
        int pictures = 0;
        for (size_t i = 0; i < rows.size(); ++i)
            pictures += i == 0 || rows[i] - rows[i - 1] > 5;
        EXPECT_EQ(pictures, 9);
    }

    // The exemplars: the reference series' two images stacked on its page, its spectrogram on
    // the next, then the current series and its spectrogram; no picture on another's page.
    const int reference = pageOf("Activity 1 - Reference period"), current = pageOf("Activity 1 - Current period");
    EXPECT_EQ(reference, pages - 4);
    EXPECT_EQ(current, pages - 2);
    ASSERT_TRUE(reference >= 0 && current >= 0);
    const QColor pictures[] = {Qt::red, Qt::blue, Qt::darkCyan, Qt::darkGreen, Qt::darkMagenta};
    const int pageOfPicture[] = {reference, reference, reference + 1, current, current + 1};
    const int area = rendered[0].width() * rendered[0].height();
    for (int i = 0; i < 5; ++i)
        for (int page = reference; page < pages; ++page) {
            const int n = pixelsNear(rendered[page], rendered[page].rect(), pictures[i]);
            if (page == pageOfPicture[i])
                EXPECT_GT(n, area / 20) << "picture " << i << " missing on page " << page + 1;
            else
                EXPECT_LT(n, area / 200) << "picture " << i << " on page " << page + 1;
        }
}

TEST_P(ReportPDFTest, FileChoiceProposalCancelAndRefusingFolder)
{
    const int p = patient();
    ReportWidget* page = openPage(p, 2);
    const QDate before = QDate::currentDate();
    const QString documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0, QDir::homePath());

    // The proposal: today, first and last name stripped of the characters a file name cannot hold.
    const int audits = audited();
    prompts.chosen.clear();
    clickCreatePdf();
    ASSERT_EQ(prompts.proposed.size(), 1);
    EXPECT_EQ(todayMarked(prompts.proposed[0], before),
              "Save report data...|" + documents + "/<today>_FirstID7x_LastID7x.pdf|PDF files (*.pdf)");
    EXPECT_TRUE(page->lastFolder().isEmpty()) << "a cancelled dialog keeps the folder";
    EXPECT_TRUE(folderEntries().isEmpty());

    // A folder that takes no file: the warning, nothing written, the folder not remembered.
    prompts.chosen = out.filePath("gone/r.pdf");
    clickCreatePdf();
    EXPECT_TRUE(prompts.asked.contains(
        "Vireonix Viewer|Cannot write into the file. Please close the existing document in your PDF viewer."));
    EXPECT_TRUE(page->lastFolder().isEmpty());

    // A written report remembers its folder for the next proposal; "No" opens nothing.
    prompts.chosen = out.filePath("r.txt");
    UrlCatcher catcher;
    clickCreatePdf();
    EXPECT_TRUE(QFileInfo::exists(out.filePath("r.txt"))) << "another suffix is kept";
    EXPECT_TRUE(catcher.urls.isEmpty());
    prompts.chosen.clear();
    clickCreatePdf();
    EXPECT_TRUE(todayMarked(prompts.proposed.last(), before)
                    .startsWith("Save report data...|" + out.path() + "/<today>_FirstID7x_LastID7x.pdf"));
    EXPECT_EQ(audited() - audits, 1) << "only the written report is audited, no cancelled or refused choice";
}

// The proposed name: both names when both are there (tested before the characters a file name
// cannot hold are removed), else the patient label; without a label read, only the date.
TEST_P(ReportPDFTest, ProposedNameFromNamesOrLabel)
{
    const int p = patient();
    ReportWidget* page = openPage(p, 2);
    const QDate before = QDate::currentDate();
    const struct
    {
        const char* first;
        const char* last;
        const char* proposed;
    } cases[] = {{"Ann Marie", "O'Neil\t", "_AnnMarie_O'Neil.pdf"},
                 {"?*", "Lee", "__Lee.pdf"},
                 {"", "Lee", "_ID7x.pdf"},
                 {"Ann", "", "_ID7x.pdf"}};
    prompts.chosen.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        db.exec("UPDATE vireonix_patients SET firstName = ?, lastName = ? WHERE patientID = ?",
                {QString(c.first), QString(c.last), p});
        page->refreshView(p);
        clickCreatePdf();
        EXPECT_TRUE(todayMarked(prompts.proposed.last().section('|', 1, 1), before).endsWith(QString("/<today>") + c.proposed))
            << prompts.proposed.last().toStdString();
    }
    LogCapture log;
    QSqlDatabase::database(QStringLiteral("ReportPatient"), false).close();
    clickCreatePdf();
    EXPECT_TRUE(todayMarked(prompts.proposed.last().section('|', 1, 1), before).endsWith("/<today>_.pdf"))
        << prompts.proposed.last().toStdString();
    EXPECT_TRUE(folderEntries().isEmpty());
}

// The real dialogs: the save dialog takes a typed name in the proposed folder, the question box
// answered No opens nothing.
TEST_P(ReportPDFTest, TheRealSaveDialogWritesTheTypedName)
{
    const int p = patient();
    ReportWidget* page = ui.reportingWidget;
    DBMarkersWatcher* m = startWatchers(p, 2);
    page->setDBConnectionArgs(db.args());
    ASSERT_TRUE(page->init(m, watchers->base.sleeps()));
    page->refreshView(p);
    const QDate before = QDate::currentDate();
    QString proposed, question;
    bool answered = false;
    std::function<void()> step = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            proposed = dialog->selectedFiles().value(0);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            dialog->setDirectory(out.path());
            name->setText("typed");
            QTest::keyClick(name, Qt::Key_Return);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            question = box->windowTitle() + "|" + box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&') == "No")
                    QTest::mouseClick(b, Qt::LeftButton);
            answered = true;
            return;
        }
        QTimer::singleShot(50, step);
    };
    QTimer::singleShot(50, step);
    UrlCatcher catcher;
    clickCreatePdf();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(todayMarked(proposed, before).endsWith("/<today>_FirstID7x_LastID7x.pdf"))
        << proposed.toStdString();
    EXPECT_EQ(question, "Vireonix Viewer|Open the generated PDF document?");
    EXPECT_TRUE(QFileInfo(out.filePath("typed.pdf")).size() > 1000) << folderEntries().join(",").toStdString();
    EXPECT_TRUE(catcher.urls.isEmpty());
    EXPECT_EQ(page->lastFolder(), out.path());
}

// Read-only mounts refuse the report (the tests run as root, whom file modes do not stop): a
// folder gets the page's warning before anything is drawn; a file whose folder takes files
// cannot be replaced, so the run fails and its temporary file goes. The old file stays.
TEST_P(ReportPDFTest, ReadOnlyFolderOrFileKeepsTheOldReport)
{
    const int p = patient();
    ReportWidget* page = openPage(p, 2);
    const QString folder = out.filePath("ro"), held = out.filePath("held.pdf");
    ASSERT_TRUE(writeFile(folder + "/r.pdf", "old") && writeFile(held, "held"));
    ReadOnlyMount roFolder(folder);
    if (!roFolder.ok())
        GTEST_SKIP() << "mounting is not permitted here: " << roFolder.failure.toStdString();
    ReadOnlyMount roFile(held);
    ASSERT_TRUE(roFile.ok()) << roFile.failure.toStdString();
    ASSERT_FALSE(QFile(folder + "/x").open(QIODevice::WriteOnly)) << "the mount is not read-only";
    const QString cannotWrite = "Vireonix Viewer|Cannot write into the file. Please close the existing document in your PDF viewer.";
    const QString failed = "Vireonix Viewer|The PDF report generation returned with an error, some information in the "
                           "report may be missing.";
    LogCapture log;

    prompts.chosen = folder + "/r.pdf";
    clickCreatePdf();
    EXPECT_TRUE(prompts.asked.contains(cannotWrite)) << prompts.asked.join("\n").toStdString();
    EXPECT_FALSE(prompts.asked.contains(failed));
    EXPECT_TRUE(page->lastFolder().isEmpty());
    EXPECT_EQ(readFile(folder + "/r.pdf"), "old");

    // The creator on its own: the printer's file cannot be begun.
    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    EXPECT_FALSE(creator.generateReport(folder + "/r"));
    EXPECT_TRUE(log.contains("ReportPDFCreator::generateReport - Cannot write to file " + folder + "/r.pdf", QtWarningMsg));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"r.pdf"});

    prompts.asked.clear();
    prompts.chosen = held;
    clickCreatePdf();
    EXPECT_EQ(prompts.asked, QStringList{failed});
    EXPECT_TRUE(log.contains("ReportPDFCreator::generateReport - Cannot write to file " + held, QtWarningMsg));
    EXPECT_EQ(readFile(held), "held");
    EXPECT_EQ(folderEntries(), QStringList{"held.pdf"}) << "no temporary or chart file left";
    EXPECT_EQ(page->lastFolder(), out.path()) << "the folder took the file";
}

// The summary's periods in the configured language; a creator that wrote one report writes the
// next from the top of page 1 with the same logo; without exemplars the report ends with the
// sleep page.
TEST_P(ReportPDFTest, PeriodLanguageAndARepeatedRun)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils missing (scripts/install-deps.sh installs them)";
    const int p = patient();
    openPage(p, 2);
    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    const struct
    {
        bool german;
        const char* file;
        const char* reference;
        const char* current;
    } runs[] = {{false, "en.pdf", "from 1 March 2024 to 6 March 2024", "from 7 March 2024 to 11 March 2024"},
                {true, "de.pdf", "from 1 März 2024 to 6 März 2024", "from 7 März 2024 to 11 März 2024"},
                {false, "again.pdf", "from 1 March 2024 to 6 March 2024", "from 7 March 2024 to 11 March 2024"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.file);
        {
            auto settings = openCommonSettings(QStringLiteral("VireonixCommonConfig_V2_2"));
            setIsGerman(*settings, r.german);
            settings->sync();
        }
        ASSERT_TRUE(creator.generateReport(out.filePath(r.file)));
        const QStringList texts = pageTexts(out.filePath(r.file));
        ASSERT_GE(texts.size(), 4);
        const QString first = texts[0].simplified();
        EXPECT_TRUE(first.contains(r.reference) && first.contains(r.current)) << texts[0].toStdString();
        EXPECT_TRUE(texts.last().contains("Number of electrographic seizures during nocturnal sleep"));
        EXPECT_FALSE(texts.join('\n').contains("Examples of electrographic activity"));
        EXPECT_TRUE(texts.last().contains(QString("Page %1 of %2").arg(texts.size()).arg(texts.size())));
    }
    const QImage first = renderPages(out.filePath("en.pdf"), out.filePath("en")).value(0);
    const QImage again = renderPages(out.filePath("again.pdf"), out.filePath("again")).value(0);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first == again) << "the second run's first page differs from the first run's";
}

// Stored periods after the recording print the default periods and the page's note, never a
// period that runs backwards.
TEST_P(ReportPDFTest, StoredPeriodsOutsideTheRecordingPrintTheDefaultsWithANote)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils missing (scripts/install-deps.sh installs them)";
    const int p = patient();
    db.insert("vireonix_Reports", "reportID",
              {"patientID", "referencePeriodBegin", "referencePeriodEnd", "currentPeriodBegin", "currentPeriodEnd"},
              {p, "2030-01-01", "2030-01-05", "2030-01-06", "2030-02-01"});
    openPage(p, 2);
    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    ASSERT_TRUE(creator.generateReport(out.filePath("r.pdf")));
    const QString first = pageTexts(out.filePath("r.pdf")).value(0).simplified();
    EXPECT_TRUE(first.contains("from 1 March 2024 to 6 March 2024")) << first.toStdString();
    EXPECT_TRUE(first.contains("from 7 March 2024 to 11 March 2024")) << first.toStdString();
    EXPECT_TRUE(first.contains("The stored report periods did not fit the recording (2024-03-01 to 2024-03-11); the "
                               "default periods are shown."))
        << first.toStdString();
    EXPECT_FALSE(first.contains("2030"));
    EXPECT_FALSE(first.contains(QRegularExpression("Days of recording\\s+-"))) << first.toStdString();
}

// A period that holds no recording says so where its seizure figures stand, on the page and in
// the PDF, and compares with nothing; the other period keeps its figures.
TEST_P(ReportPDFTest, APeriodWithoutRecordingSaysSoInPlaceOfItsSeizureFigures)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils missing (scripts/install-deps.sh installs them)";
    const int p = db.addPatient("G", "2026-01-01 00:00:00");
    db.addFile(p, folder.filePath("g1.edf"), "2024-03-01 10:00:00", "1/1", 2 * 86400);
    db.addFile(p, folder.filePath("g2.edf"), "2024-03-06 00:00:00", "1/1", 5 * 86400);
    db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-12 00:00:00", "2024-03-12 00:00:00");
    session = db.value("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ?", {p}).toInt();
    marker("Seizure-Vireonix", session, "2024-03-07 10:00:00", "2024-03-07 10:01:00", 2);
    db.insert("vireonix_Reports", "reportID",
              {"patientID", "referencePeriodBegin", "referencePeriodEnd", "currentPeriodBegin", "currentPeriodEnd"},
              {p, "2024-03-04", "2024-03-05", "2024-03-06", "2024-03-10"});
    openPage(p, 1);
    for (const char* name : {"refSeizuresSumLbl", "refSeizuresSeizLbl", "refSeizureRateSumLbl", "refSeizureRateSeizLbl",
                             "refSeizureRatePerDaySeizLbl"})
        EXPECT_EQ(label(name)->text(), "no recording") << name;
    EXPECT_EQ(label("curSeizuresSumLbl")->text(), "1");
    EXPECT_EQ(label("curSeizureRateSumLbl")->text(), "0.20");
    EXPECT_TRUE(label("arrowSeizuresSumLbl")->pixmap(Qt::ReturnByValue).isNull()) << "no trend against no recording";
    EXPECT_EQ(label("seizureNumberLabel")->text(), "Reference period total electrographic seizures (100%) = no recording\n"
                                                   "Current period total electrographic seizures (100%) = 1");
    {
        // No seizure at night: the count axis runs 0 to 2 in whole numbers, not in halves.
        const QtCharts::QValueAxis* counts = ui.nocturnalSleepWidget->valueAxis();
        EXPECT_EQ(counts->max(), 2);
        EXPECT_EQ(counts->tickCount(), 3);
    }

    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("G");
    ASSERT_TRUE(creator.generateReport(out.filePath("gap.pdf")));
    const QStringList lines = pageLines(out.filePath("gap.pdf"));
    for (const char* row : {"Electrographic seizures no recording 1",
                            "Electrographic seizure rate per 24 hours no recording 0.20",
                            "Reference period total electrographic seizures (100%) = no recording"})
        EXPECT_TRUE(lines.contains(row)) << row << "\n" << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.join('\n').contains(QRegularExpression("Electrographic seizures? (rate per 24 hours )?0(\\.00)? ")));
}

// The four statistics tables copy the page's labels row by row: each description with its two
// values on one line, in the tables' row order; period headers lose their line breaks and rich
// text arrives as plain text, while a plain text keeps its angle brackets.
TEST_P(ReportPDFTest, StatisticsTablesCopyThePageLabelsRowByRow)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils missing (scripts/install-deps.sh installs them)";
    const int p = patient();
    openPage(p, 2);
    struct Row
    {
        const char* description; // label of the row's description
        const char* values;      // value labels: this stem with "Ref"/"Cur" (or "ref"/"cur" in front)
        bool prefixed;
    };
    const std::vector<std::vector<Row>> tables = {
        {{"descDaysTotalSumLbl", "DaysTotalSum", true}, {"descUsageSumLbl", "UsageSum", true},
         {"descSeizuresSumLbl", "SeizuresSum", true}, {"descDiaryEntriesSumLbl", "DiaryEntriesSum", true},
         {"descMedianNocSleepSumLbl", "MedianNocSleepSum", true}, {"descNocSeizuresSumLbl", "NocSeizuresSum", true}},
        {{"descDaysTotalSeizLbl", "DaysTotalSeiz", true}, {"descUsageSeizLbl", "UsageSeiz", true},
         {"descUsageDaySeizLbl", "UsageDaySeiz", true}, {"descUsageNightSeizLbl", "UsageNightSeiz", true},
         {"descUsagePerDaySeizLbl", "UsagePerDaySeiz", true}, {"descSeizuresSeizLbl", "SeizuresSeiz", true},
         {"descSeizureRateSeizLbl", "SeizureRateSeiz", true},
         {"descSeizureRatePerDaySeizLbl", "SeizureRatePerDaySeiz", true},
         {"descDiaryEntriesSeizLbl", "DiaryEntriesSeiz", true}},
        {{"daysOfRecordingSleepLbl", "daysOfRecordingSleep", false},
         {"nocturnalSleepPeriodTimeLbl", "medianNocturnalSleepPeriodTime", false},
         {"medianNocturnalSleepTimeLbl", "medianNocturnalSleepTime", false},
         {"medianWakeAfterSleepLbl", "medianWakeAfterSleep", false}, {"medianRemLbl", "medianRem", false},
         {"medianN1Lbl", "medianN1", false}, {"medianN2Lbl", "medianN2", false}, {"medianN3Lbl", "medianN3", false},
         {"percentageDaysWNapsLbl", "percentageDaysWNaps", false},
         {"medianDurationNapsLbl", "medianDurationNaps", false}},
        {{"totalSeizuresLbl", "totalSeizures", false}, {"nocturnalSeizuresLbl", "nocturnalSeizures", false},
         {"wakeSeizuresLbl", "wakeSeizures", false}, {"remSeizuresLbl", "remSeizures", false},
         {"n1SeizuresLbl", "n1Seizures", false}, {"n2SeizuresLbl", "n2Seizures", false},
         {"n3SeizuresLbl", "n3Seizures", false}}};
    // Every value label gets its own token: "r<n>" for the reference, "c<n>" for the current period.
    int n = 0;
    std::vector<std::vector<QString>> lines(tables.size());
    for (size_t t = 0; t < tables.size(); ++t)
        for (const Row& row : tables[t]) {
            const QString stem = QString::fromLatin1(row.values);
            const QString refName = row.prefixed ? "ref" + stem + "Lbl" : stem + "RefLbl";
            const QString curName = row.prefixed ? "cur" + stem + "Lbl" : stem + "CurLbl";
            QLabel* description = window.findChild<QLabel*>(row.description);
            QLabel* ref = window.findChild<QLabel*>(refName);
            QLabel* cur = window.findChild<QLabel*>(curName);
            ASSERT_TRUE(description && ref && cur) << row.description;
            ++n;
            ref->setText(QString("r%1").arg(n));
            cur->setText(QString("c%1").arg(n));
            lines[t].push_back(description->text().simplified() + " r" + QString::number(n) + " c" + QString::number(n));
        }
    label("curPeriodSleepStageDescLbl")->setText("Current\nheader");
    label("SleepStageLbl")->setText("<HTML><b>Stages</b> title</HTML>");
    label("remSeizuresRefLbl")->setText("a<b>c");
    lines[3][3] = label("remSeizuresLbl")->text().simplified() + " a<b>c c" + QString::number(n - 3);

    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    ASSERT_TRUE(creator.generateReport(out.filePath("tables.pdf")));
    const QStringList printed = pageLines(out.filePath("tables.pdf"));
    for (size_t t = 0; t < tables.size(); ++t) {
        int at = -1;
        for (const QString& expected : lines[t]) {
            // A chart beside the table may continue the line.
            int found = -1;
            for (int i = at + 1; i < printed.size() && found < 0; ++i)
                if (printed[i] == expected || printed[i].startsWith(expected + " "))
                    found = i;
            EXPECT_GT(found, at) << "table " << t << ": " << expected.toStdString();
            if (found >= 0)
                at = found;
        }
    }
    const QString all = printed.join('\n');
    EXPECT_TRUE(all.contains("Current header"));
    EXPECT_TRUE(printed.contains("Stages title")) << "the sleep section's rich-text title as plain text";
}

// A chart file that cannot be read as a picture is drawn as nothing: the report is still
// written, the chart's area stays white, and no chart file is left behind.
TEST_P(ReportPDFTest, AnUnreadableChartIsLeftEmpty)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils missing (scripts/install-deps.sh installs them)";
    const int p = patient();
    openPage(p, 2);
    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    // The run's chart folder lies in the temporary folder; each chart file is damaged by the
    // first events processed after its export.
    QTemporaryDir temp;
    const QByteArray previous = qgetenv("TMPDIR");
    const bool hadPrevious = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    QStringList damaged;
    QTimer spoiler;
    QObject::connect(&spoiler, &QTimer::timeout, [&] {
        QDirIterator files(temp.path(), {"*.svg"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (readFile(file) != "damaged" && writeFile(file, "damaged"))
                damaged << QFileInfo(file).fileName();
        }
    });
    spoiler.start(0);
    const bool written = creator.generateReport(out.filePath("damaged.pdf"));
    spoiler.stop();
    if (hadPrevious)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");

    EXPECT_TRUE(written);
    EXPECT_TRUE(damaged.contains("SeizuresOverTime.svg")) << damaged.join(",").toStdString();
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "the chart folder is left";
    EXPECT_EQ(folderEntries(), QStringList{"damaged.pdf"});
    const QStringList texts = pageTexts(out.filePath("damaged.pdf"));
    const QList<QImage> pages = renderPages(out.filePath("damaged.pdf"), out.filePath("render"));
    ASSERT_EQ(pages.size(), texts.size());
    for (int i = 0; i < pages.size(); ++i)
        if (texts[i].contains("Seizures over time")) {
            const QImage& image = pages[i];
            EXPECT_LT(inked(image, QRect(0, image.height() / 4, image.width(), image.height() / 2)), 0.002)
                << "a damaged chart drew something";
        }
}

// Exemplars of the current period alone: the first shares the section's page, each later one
// starts a page; a stack of images taller than the page stays on its page (the break comes
// before the spectrogram only); a series without spectrogram gets a page of header and footer.
TEST_P(ReportPDFTest, CurrentExemplarsAloneAndTheirPages)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils missing (scripts/install-deps.sh installs them)";
    const int p = patient();
    openPage(p, 2);
    auto series = [](int marker, QColor colour, int images) { return exemplar(marker, colour, images, {1000, 600}); };
    QPixmap spectrogram(300, 100);
    spectrogram.fill(Qt::darkCyan);
    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    creator.setEEGImageSeries({}, {series(1, Qt::red, 3), series(2, Qt::darkGreen, 1)});
    creator.setSpectrogramImages({{1, spectrogram}});
    const QDate before = QDate::currentDate();
    ASSERT_TRUE(creator.generateReport(out.filePath("current.pdf")));

    const QStringList texts = pageTexts(out.filePath("current.pdf"));
    const QList<QImage> pages = renderPages(out.filePath("current.pdf"), out.filePath("render"));
    ASSERT_EQ(pages.size(), texts.size());
    // Every header names the one day of the run, midnight passing during it or not.
    QStringList generated;
    for (const QString& text : texts)
        generated << QRegularExpression("Generated:\\s*(\\d{4}-\\d\\d-\\d\\d)").match(text).captured(1);
    ASSERT_FALSE(generated.isEmpty());
    EXPECT_EQ(generated.count(generated.first()), generated.size()) << generated.join(' ').toStdString();
    EXPECT_TRUE(daysSince(before).contains(QDate::fromString(generated.first(), "yyyy-MM-dd")))
        << generated.first().toStdString();
    const int first = int(texts.size()) - 4;
    ASSERT_GE(first, 0);
    EXPECT_TRUE(texts[first].contains("Examples of electrographic activity") &&
                texts[first].contains("Activity 1 - Current period"))
        << texts[first].toStdString();
    EXPECT_FALSE(texts[first - 1].contains("Activity"));
    EXPECT_TRUE(texts[first + 2].contains("Activity 2 - Current period"));
    const QString last = texts[first + 3];
    EXPECT_TRUE(last.contains("Reported by:") && last.contains(QString("Page %1 of ").arg(texts.size())));
    EXPECT_FALSE(last.contains("Activity") || last.contains("Comment") || last.contains("Date:"))
        << last.toStdString();
    const int area = pages[0].width() * pages[0].height();
    EXPECT_GT(pixelsNear(pages[first], pages[first].rect(), Qt::red), area / 3) << "the stack fills its page";
    EXPECT_LT(pixelsNear(pages[first + 1], pages[first + 1].rect(), Qt::red), area / 200);
    EXPECT_GT(pixelsNear(pages[first + 1], pages[first + 1].rect(), Qt::darkCyan), area / 40);
    EXPECT_GT(pixelsNear(pages[first + 2], pages[first + 2].rect(), Qt::darkGreen), area / 20);
    const QImage& empty = pages[first + 3];
    EXPECT_LT(inked(empty, QRect(0, empty.height() / 6, empty.width(), empty.height() * 2 / 3)), 0.001);
}

// The exemplar's EEG pictures print at their own 150 dots per inch, so that the labelled scales
// hold on paper; a picture wider than the page is drawn smaller and its labels give the scales
// printed.
TEST_P(ReportPDFTest, ExemplarPicturesPrintAtTheScaleTheirLabelsGive)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils missing (scripts/install-deps.sh installs them)";
    const int p = patient();
    openPage(p, 2);
    auto series = [](int marker, QColor colour, int width) { return exemplar(marker, colour, 1, {width, 175}); };
    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    creator.setEEGImageSeries({series(1, Qt::red, 970)}, {series(2, Qt::darkGreen, 2174)});
    // A spectrogram at twice the pictures' resolution keeps it on paper.
    QPixmap spectrogram(2000, 700);
    spectrogram.fill(Qt::darkCyan);
    creator.setSpectrogramImages({{1, spectrogram}});
    ASSERT_TRUE(creator.generateReport(out.filePath("scale.pdf")));
    EXPECT_TRUE(run("pdfimages", {"-list", out.filePath("scale.pdf")}).contains(QRegularExpression("\\s2000\\s+700\\s")))
        << run("pdfimages", {"-list", out.filePath("scale.pdf")}).toStdString();
    const QStringList texts = pageTexts(out.filePath("scale.pdf"));
    const int reference = int(texts.indexOf(QRegularExpression("(?s).*Activity 1 - Reference period.*")));
    const int current = int(texts.indexOf(QRegularExpression("(?s).*Activity 1 - Current period.*")));
    ASSERT_TRUE(reference >= 0 && current > reference);
    EXPECT_TRUE(texts[reference].simplified().contains("x axis: 0.65 sec/cm")) << texts[reference].toStdString();
    EXPECT_TRUE(texts[reference].simplified().contains(QString::fromUtf8("y axis: 140 \xCE\xBCV / cm")));
    // Half its width fits the page: twice the scales.
    EXPECT_TRUE(texts[current].simplified().contains("x axis: 1.3 sec/cm")) << texts[current].toStdString();
    EXPECT_TRUE(texts[current].simplified().contains(QString::fromUtf8("y axis: 280 \xCE\xBCV / cm")));

    // Rendered at 150 dpi, a pixel of the page is a pixel of the picture.
    const struct
    {
        int page;
        QColor colour;
        QSize size;
    } printed[] = {{reference, Qt::red, {970, 175}}, {current, Qt::darkGreen, {1087, 88}}};
    for (const auto& c : printed) {
        SCOPED_TRACE(c.page);
        int rc = -1;
        const QString page = QString::number(c.page + 1);
        run("pdftoppm", {"-r", "150", "-f", page, "-l", page, "-singlefile", "-png", out.filePath("scale.pdf"),
                         out.filePath("scale")},
            &rc);
        ASSERT_EQ(rc, 0);
        const QImage image(out.filePath("scale.png"));
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (pixelsNear(image, QRect(x, y, 1, 1), c.colour, 40))
                    box |= QRect(x, y, 1, 1);
        EXPECT_NEAR(box.width(), c.size.width(), 2);
        EXPECT_NEAR(box.height(), c.size.height(), 2);
    }
}

// The page cannot work without its database or its blocks: init says so in the log.
TEST_P(ReportPDFTest, PageInitRefusesWithoutDatabaseOrBlocks)
{
    startWatchers(tenDayPatient(), 0);
    const struct
    {
        bool database;
        const char* logged;
    } cases[] = {{false, "ReportWidget::init(): Function initializeDatabaseQueryHandler() returned with error."},
                 {true, "ReportWidget::initializeWidgets(): findChild<OBJ> returned with NULL."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        ReportWidget bare(nullptr);
        if (c.database)
            bare.setDBConnectionArgs(db.args());
        LogCapture log;
        EXPECT_FALSE(bare.init(watchers->markers(), watchers->base.sleeps()));
        EXPECT_TRUE(log.contains(c.logged, QtCriticalMsg)) << log.joined().toStdString();
    }
}

// A read that fails logs and warns, and the report is still written from what the page holds;
// the viewer stays open (no GUI error).
TEST_P(ReportPDFTest, AFailedReadWarnsAndTheReportIsStillWritten)
{
    const int p = patient();
    ReportWidget* page = openPage(p, 2);
    QSignalSpy errors(page, &ReportWidget::sig_sendGUIError);
    QSqlDatabase::database(QStringLiteral("ReportPatient"), false).close();
    prompts.chosen = out.filePath("read.pdf");
    LogCapture log;
    clickCreatePdf();
    EXPECT_TRUE(log.contains("ReportWidget::slot_createPDFReport - Could not read the database", QtCriticalMsg));
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_FALSE(prompts.asked.isEmpty());
    EXPECT_TRUE(prompts.asked.contains(
        "Vireonix Viewer|Could not read data from the database, some information in the report may be missing."));
    EXPECT_EQ(prompts.asked.last(), "Vireonix Viewer|Open the generated PDF document?");
    EXPECT_GT(QFileInfo(out.filePath("read.pdf")).size(), 1000);
}

TEST_P(ReportPDFTest, PatientRemovedWhileShownAbortsTheReport)
{
    const int p = patient();
    ReportWidget* page = openPage(p, 2);
    QSignalSpy aborts(page, &ReportWidget::sig_abort);
    page->hide();
    page->handlePatientsChanged({}, {}, {p});
    EXPECT_TRUE(aborts.isEmpty());
    page->show();
    page->handlePatientsChanged({}, {}, {p + 1});
    EXPECT_TRUE(aborts.isEmpty());
    page->handlePatientsChanged({}, {}, {p});
    ASSERT_EQ(aborts.size(), 1);
    EXPECT_EQ(aborts[0][0].toString(),
              "The report generation was aborted because the current patient was deleted by another user");

    // Updated and removed at once: the report is refreshed with the new data, then aborted.
    QStringList steps;
    QObject::connect(ui.reportEditWidget, &ReportEditWidget::sig_refreshView, page, [&] {
        steps << "refresh " + label("reportForPatientIdTitleLbl")->text();
    });
    QObject::connect(page, &ReportWidget::sig_abort, page, [&] { steps << "abort"; });
    db.exec("UPDATE vireonix_patients SET patientLabel = 'Renamed' WHERE patientID = ?", {p});
    page->handlePatientsChanged({}, {p}, {p});
    EXPECT_EQ(steps, (QStringList{"refresh Report for patient ID Renamed", "abort"}));
}

TEST_P(ReportPDFTest, CreatorFailuresLogAndKeepTheChosenFile)
{
    const int p = patient();
    openPage(p, 2);
    LogCapture log;
    ReportPDFCreator fresh;
    EXPECT_FALSE(fresh.generateReport(out.filePath("a.pdf")));
    EXPECT_TRUE(log.contains("ReportPDFCreator::generateReport - Values for the report are not initialized.", QtCriticalMsg));

    // A folder that takes no file: the existing report stays as it was.
    ReportPDFCreator creator;
    creator.setReportEditWidget(ui.reportEditWidget);
    creator.setReportDataWidget(ui.reportDataWidget);
    creator.setPatientLabel("A");
    EXPECT_FALSE(creator.generateReport(out.filePath("none/a.pdf")));
    EXPECT_TRUE(log.contains("ReportPDFCreator::generateReport - Cannot write to file " + out.filePath("none/a.pdf"),
                             QtWarningMsg));

    // A missing label stops the run after the first page, which replaces the chosen file.
    ASSERT_TRUE(writeFile(out.filePath("b.pdf"), "old"));
    delete window.findChild<QLabel*>("descSeizuresSumLbl");
    EXPECT_FALSE(creator.generateReport(out.filePath("b.pdf")));
    EXPECT_TRUE(log.contains("ReportPDFCreator::createRecordingAndReportSummary - findChild returned nullptr.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("Function createRecordingAndReportSummary() returned with error.", QtCriticalMsg));
    QFile written(out.filePath("b.pdf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(5) == "%PDF-");
    EXPECT_EQ(folderEntries(), QStringList{"b.pdf"});

    // The page's run that fails warns and audits no report.
    const int audits = audited();
    prompts.chosen = out.filePath("c.pdf");
    clickCreatePdf();
    EXPECT_TRUE(prompts.asked.contains("Vireonix Viewer|The PDF report generation returned with an error, some "
                                       "information in the report may be missing."))
        << prompts.asked.join("\n").toStdString();
    EXPECT_EQ(audited(), audits);
}

} // namespace

namespace {
INSTANTIATE_TEST_SUITE_P(Backends, ReportPDFTest, ::testing::Values(Backend::Firebird),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(backendName(info.param)); });
} // namespace

#include "ReportPDFTest.moc"
