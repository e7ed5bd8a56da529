// The window-wide style sheet, checked in what the window draws.

#include <vireonixviewermainui/VireonixWindow.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

namespace {

int countPixels(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

int darkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 80;
    return n;
}

class MainStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<VireonixWindow>(QString(), nullptr);
        window->resize(1965, 1292);
        window->show();
        QApplication::processEvents();
    }
    QImage grab(QWidget* widget) const
    {
        QApplication::processEvents();
        return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    std::unique_ptr<VireonixWindow> window;
};

TEST_F(MainStyleTest, WindowIsGreyAndToolAndMenuBarsAreLight)
{
    EXPECT_FALSE(window->styleSheet().isEmpty());
    // Left of the global time plot the strip is empty: the window's own colour shows through.
    const QImage image = grab(window.get());
    const QPoint inStrip = window->globalTimeWidget->mapTo(window.get(), QPoint(30, 10));
    EXPECT_EQ(QColor(image.pixel(inStrip)), QColor(0xa6a6a6));
    // Between the comment button and the host button lies the menu bar's spacer.
    const int gapX = (window->editCommentBtn->geometry().right() + window->haldenHostToolBtn->x()) / 2;
    const QPoint inMenu = window->menuVireonixWidget->mapTo(window.get(), QPoint(gapX, 20));
    EXPECT_EQ(QColor(image.pixel(inMenu)), QColor(0xe9e9e9));
    // The tool bar's own colour, with the menu bar hidden as the window's initialisation leaves it.
    window->menuVireonixWidget->hide();
    const QImage toolBar = grab(window->toolBar);
    EXPECT_EQ(QColor(toolBar.pixel(toolBar.width() / 2, toolBar.height() / 2)), QColor(0xe9e9e9));
}

TEST_F(MainStyleTest, LegendSquaresHaveTheirColours)
{
    struct Square
    {
        QLabel* label;
        QRgb colour;
        QImage::Format format;
    };
    const Square squares[] = {
        {window->dataAvailableLegendLbl, 0xa8a8a8, QImage::Format_Grayscale8},
        {window->noDataAvailableLegendLbl, 0xe1e1e1, QImage::Format_Grayscale8},
        {window->dataAnalyzedLegendLbl, 0x00aa00, QImage::Format_Mono},
    };
    for (const Square& s : squares) {
        const QImage image = s.label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(image.size(), QSize(16, 16)) << s.label->objectName().toStdString();
        EXPECT_EQ(countPixels(image, s.colour), 16 * 16) << s.label->objectName().toStdString();
    }
    const QString folder = QStringLiteral(":/file_/Resources/VireonixViewer/PatientManagement/dataOverViewIcons/");
    EXPECT_EQ(QImage(folder + QStringLiteral("data_available.png")).format(), QImage::Format_Grayscale8);
    const QImage unfinished(folder + QStringLiteral("dataanalyzed_unfinished.png"));
    EXPECT_TRUE(unfinished.format() == QImage::Format_Indexed8 || unfinished.format() == QImage::Format_Mono)
        << unfinished.format();
    EXPECT_EQ(unfinished.colorCount(), 2);
    const QImage finished = QImage(folder + QStringLiteral("dataanalyzed_finished.png")).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(finished.size(), QSize(16, 16));
    EXPECT_EQ(countPixels(finished, 0x00aaff), 16 * 16);
    // On screen, too.
    window->reviewWidget->hide();
    window->patientManagerWidget->show();
    const QImage shown = grab(window->dataAnalyzedLegendLbl);
    EXPECT_GT(countPixels(shown, 0x00aa00), 16 * 16 - 1);
}

TEST_F(MainStyleTest, ScrollBarsAreSixteenPixelsThickWithTheirImages)
{
    window->reviewWidget->hide();
    window->patientManagerWidget->show();
    QScrollArea* area = window->patientsDetailsScrollArea;
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Content ten times the pane, so that each handle is a short piece of its groove.
    window->patientDetailsWidget->setMinimumSize(area->width() * 10, area->height() * 10);
    QApplication::processEvents();
    QScrollBar* vertical = area->verticalScrollBar();
    QScrollBar* horizontal = area->horizontalScrollBar();
    EXPECT_EQ(vertical->sizeHint().width(), 16);
    EXPECT_EQ(horizontal->sizeHint().height(), 16);
    EXPECT_EQ(vertical->width(), 16);
    EXPECT_EQ(horizontal->height(), 16);
    const QRgb groove = 0xc9d3dc, handle = 0x5d7388, arrow = 0x3f5366;
    for (QScrollBar* bar : {vertical, horizontal}) {
        SCOPED_TRACE(bar->orientation() == Qt::Vertical ? "vertical" : "horizontal");
        const QImage image = grab(bar);
        EXPECT_GT(countPixels(image, groove), 100);
        EXPECT_GT(countPixels(image, handle), 50);
        // The arrows lie in the 21-pixel end margins.
        const QImage end = bar->orientation() == Qt::Vertical ? image.copy(0, 0, 16, 21)
                                                              : image.copy(0, 0, 21, 16);
        EXPECT_GT(countPixels(end, arrow), 10);
        EXPECT_EQ(countPixels(end, groove), 0);
    }
}

TEST_F(MainStyleTest, LegendButtonsAreBoldUncheckedAndNormalChecked)
{
    auto* unchecked = new QPushButton(QStringLiteral("EEG KX_P-KX_C"), window->eegPlotLegend);
    auto* checked = new QPushButton(QStringLiteral("EEG KX_P-KX_C"), window->eegPlotLegend);
    for (QPushButton* b : {unchecked, checked}) {
        b->setCheckable(true);
        b->resize(120, 30);
        b->show();
    }
    checked->setChecked(true);
    const QImage boldImage = grab(unchecked);
    const QImage normalImage = grab(checked);
    EXPECT_GT(countPixels(boldImage, 0xa6a6a6), 120 * 30 / 2) << "legend button background";
    EXPECT_GT(darkPixels(boldImage), darkPixels(normalImage) * 5 / 4) << "bold text is heavier";
    // The same button toggles between the two weights.
    checked->setChecked(false);
    EXPECT_EQ(darkPixels(grab(checked)), darkPixels(boldImage));
}

TEST_F(MainStyleTest, CheckedAutoScrollButtonsShowTheStopImage)
{
    const QRgb stop = 0xc62828;
    for (QPushButton* button : {window->autoScrollBtn, window->autoScrollFastBtn}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(countPixels(grab(button), stop), 0);
        button->setChecked(true);
        EXPECT_GT(countPixels(grab(button), stop), 20);
        button->setChecked(false);
    }
}

TEST(MainStyleSheet, IsCompressedAndAnUnreadableOneGivesNoStyleAndNoMessage)
{
    VireonixWindow window(QString(), nullptr);
    const QResource resource(QStringLiteral(":/file_/qss/stylesheet.qss"));
    ASSERT_TRUE(resource.isValid());
    EXPECT_NE(resource.compressionAlgorithm(), QResource::NoCompression);
    const QString text = VireonixWindow::readStyleSheet(QStringLiteral(":file_/qss/stylesheet.qss"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("QWidget {")));
    EXPECT_EQ(window.styleSheet(), text);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    vx::test::LogCapture log;
    EXPECT_TRUE(VireonixWindow::readStyleSheet(folder.filePath(QStringLiteral("missing.qss"))).isNull());
    EXPECT_TRUE(VireonixWindow::readStyleSheet(folder.path()).isNull()) << "a folder";
    EXPECT_TRUE(VireonixWindow::readStyleSheet(QStringLiteral(":/file_/qss/none.qss")).isNull());
    EXPECT_TRUE(log.messages().isEmpty()) << log.joined().toStdString();
}

} // namespace
