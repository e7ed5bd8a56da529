/*
 * Drives the patient page's editors with synthetic keys and focus changes, and counts the signals
 * that mark the end of an edit. Tests that depend on focus put the editor into a Window, give it
 * the focus, act, then call leave() so that a second widget takes the focus. Signal spies keep
 * counting across the steps of a test unless cleared, so most expected counts build on the steps
 * before them. The QR code and implant location tests instead check painted pixels and the state
 * of the picker's buttons.
 */
#include "WidgetTestSupport.h"

#include <vireonixviewerpatientmanager/CommentTextEdit.h>
#include <vireonixviewerpatientmanager/FocusComboBox.h>
#include <vireonixviewerpatientmanager/FocusLineEdit.h>
#include <vireonixviewerpatientmanager/ImplantLocationWidget.h>
#include <vireonixviewerpatientmanager/QRCodeWidget.h>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace vx::test;

namespace {

// A window with the editor and a second focusable widget to leave it for.
struct Window
{
    QWidget window;
    QPushButton* other;
    // The layout reparents the editor to the window, so the window deletes it when the test ends;
    // callers create it with new and must not delete it themselves.
    explicit Window(QWidget* editor)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        other = new QPushButton("other", &window);
        layout->addWidget(other);
        window.show();
        // Qt gives keyboard focus only inside the active window, so without activation the
        // focus-in and focus-out events the tests count would not arrive.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Pending events are processed before returning, so callers can read the spies straight away.
    void leave() { other->setFocus(Qt::TabFocusReason); QApplication::processEvents(); }
};

} // namespace

TEST(FocusLineEditTest, ReturnAndLeavingReportOnceEach)
{
    auto* edit = new FocusLineEdit;
    Window w(edit);
    QSignalSpy spy(edit, &FocusLineEdit::sig_editingFinished);
    // Watches the base class's own signal: a count of zero shows that the Return key never got
    // through to QLineEdit.
    QSignalSpy own(edit, &QLineEdit::returnPressed);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(spy.count(), 1);
    w.leave();
    EXPECT_EQ(spy.count(), 1) << "Return then leaving: one signal";
    EXPECT_EQ(own.count(), 0) << "the Return is consumed";
    // A new focus starts a new edit, so leaving counts again and the total goes from 1 to 2.
    edit->setFocus();
    QApplication::processEvents();
    w.leave();
    EXPECT_EQ(spy.count(), 2) << "leaving without Return";
    edit->setFocus();
    // Two confirming keys without a focus change between them report twice: 2 + 2 = 4.
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(spy.count(), 4);
    // Ordinary keys still reach the base class and are typed without a report.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->text(), "a");
    EXPECT_EQ(spy.count(), 4);
}

TEST(FocusComboBoxTest, ThePopupIsNoLeavingAndConfirmingKeysReportAfterTheBase)
{
    auto* box = new FocusComboBox;
    box->addItems({"one", "two", "three"});
    Window w(box);
    QSignalSpy spy(box, &FocusComboBox::sig_editingFinished);
    box->setFocus();
    QApplication::processEvents();
    box->showPopup();
    QApplication::processEvents();
    EXPECT_EQ(spy.count(), 0) << "opening the list";
    box->hidePopup();
    // Starts from the last entry so that the Up key below has a known target: index 2 becomes 1.
    box->setCurrentIndex(2);
    w.leave();
    EXPECT_EQ(spy.count(), 1);
    box->setFocus();
    QApplication::processEvents();
    // Records the index at the moment of the signal. Had the report come before the base class
    // handled the key, a stale index could be seen; -1 would mean that no signal came.
    int indexAtSignal = -1;
    QObject::connect(box, &FocusComboBox::sig_editingFinished, [&] { indexAtSignal = box->currentIndex(); });
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(spy.count(), 1);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(indexAtSignal, 1);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(spy.count(), 3);
    // The count goes from 3 to 4. If the key press reported as well as the focus-out, it would be
    // 5.
    QTest::keyClick(box, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(spy.count(), 4) << "Tab reports only through its focus-out";
}

TEST(CommentTextEditTest, ReportsWhetherTheTextChangedAndPastesPlainText)
{
    auto* edit = new CommentTextEdit;
    edit->setPlainText("Note");
    Window w(edit);
    QSignalSpy spy(edit, &CommentTextEdit::sig_editingFinished);
    // The closure runs while the editor has the focus; the flag is the signal argument expected
    // once the focus has left.
    struct Case { std::function<void()> typing; bool changed; };
    // The cases share one editor and run in order. The first two must end with "Note" again, since
    // the third relies on it: "note" differs from it by case alone and still counts as a change.
    const Case cases[] = {
        {[] {}, false},
        {[&] { QTest::keyClick(edit, Qt::Key_X); QTest::keyClick(edit, Qt::Key_Backspace); }, false},
        {[&] { edit->setPlainText("note"); }, true},
    };
    for (const Case& c : cases) {
        spy.clear();
        edit->setFocus();
        QApplication::processEvents();
        // From the end, X gives "Notex" and Backspace gives "Note" again, so an edit that cancels
        // itself out must report false.
        edit->moveCursor(QTextCursor::End);
        c.typing();
        w.leave();
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toBool(), c.changed);
    }
    // Offers both forms at once. Had the HTML been inserted, the text would carry a blank and a
    // placeholder character for the image after "bold".
    QMimeData rich;
    rich.setHtml("<b>bold</b> <img src='x.png'>");
    rich.setText("bold");
    // The using declaration makes the paste handler public, so the test can call it without going
    // through the clipboard.
    struct Pasting : CommentTextEdit
    {
        using CommentTextEdit::insertFromMimeData;
    } pasting;
    pasting.insertFromMimeData(&rich);
    EXPECT_EQ(pasting.toPlainText(), "bold");
    // Position 2 lies inside "bold", and charFormat() describes the character before it, so a
    // normal weight shows that the formatting was dropped too.
    QTextCursor cursor(pasting.document());
    cursor.setPosition(2);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Normal);
    edit->clear();
    static_cast<Pasting*>(static_cast<CommentTextEdit*>(edit))->insertFromMimeData(&rich);
    EXPECT_EQ(edit->toPlainText(), "bold");
}

TEST(QRCodeWidgetTest, DrawsNothingForAnEmptyTextAndAPasscodeThatDecodesToItself)
{
    QRCodeWidget empty;
    empty.setFixedSize(69, 69);
    const QImage blank = grabbed(&empty);
    bool anyBlack = false;
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            anyBlack = anyBlack || blank.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_FALSE(anyBlack);

    const QString passcode = "483920";
    // 21 modules a side is the smallest QR symbol, version 1.
    const int modules = QRCodeWidget::symbolSize(passcode);
    ASSERT_EQ(modules, 21);
    QRCodeWidget code;
    code.text = passcode;
    // Three pixels a module plus a border of three pixels on both sides: 3 * 21 + 6 = 69.
    code.setFixedSize(3 * modules + 6, 3 * modules + 6);
    code.setStyleSheet("background: white");
    code.setAutoFillBackground(true);
    QPalette palette = code.palette();
    palette.setColor(QPalette::Window, Qt::white);
    code.setPalette(palette);
    QImage image = grabbed(&code);
    // The fixed pixel coordinates below hold only for this size.
    ASSERT_EQ(image.size(), QSize(69, 69));
    // The border of one module stays light; the finder pattern's corner is dark.
    for (int i = 0; i < 69; ++i) {
        EXPECT_NE(image.pixel(i, 0), qRgb(0, 0, 0));
        EXPECT_NE(image.pixel(0, i), qRgb(0, 0, 0));
    }
    // The border covers pixels 0 to 2, so (3, 3) is the first pixel of the symbol itself.
    EXPECT_EQ(image.pixel(3, 3), qRgb(0, 0, 0));

    // Decoding needs an external program. Where it is missing the test ends as skipped, but the
    // pixel checks above have already run.
    const QString zbar = QStandardPaths::findExecutable("zbarimg");
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (zbar-tools)";
    QTemporaryDir dir;
    const QString file = dir.filePath("code.png");
    // Enlarged to 276 pixels a side, which makes each module 12 pixels wide for the reader.
    ASSERT_TRUE(image.scaled(69 * 4, 69 * 4).save(file));
    QProcess process;
    process.start(zbar, {"--quiet", "--raw", file});
    ASSERT_TRUE(process.waitForFinished(30000));
    // zbarimg ends its output with a line break, which is why one is added to the expected text.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), passcode + "\n");
}

TEST(ImplantLocationWidgetTest, SideAndPositionRules)
{
    auto* picker = new ImplantLocationWidget;
    ASSERT_TRUE(picker->init());
    EXPECT_EQ(picker->getImplantLocation(), IMPLANT_LOCATION_UNKNOWN);
    EXPECT_EQ(picker->getImplantOrientation(), IMPLANT_ORIENTATION_0);
    // The position buttons stay disabled until a side has been chosen.
    EXPECT_FALSE(picker->implantloc_3_Btn->isEnabled());
    // Kept for the comparison further down, where the same button must show another picture for
    // the right side.
    const QImage leftIcon = picker->implantloc_0_Btn->icon().pixmap(64, 64).toImage();
    EXPECT_FALSE(leftIcon.isNull());

    picker->leftRadioBtn->setChecked(true);
    EXPECT_TRUE(picker->implantloc_3_Btn->isEnabled());
    picker->implantloc_3_Btn->setChecked(true);
    EXPECT_FALSE(picker->implantloc_0_Btn->isChecked());
    EXPECT_EQ(picker->getImplantOrientation(), IMPLANT_ORIENTATION_3);
    // Changing the side puts the position back to 0, so the 3 chosen on the left does not carry
    // over.
    picker->rightRadioBtn->setChecked(true);
    EXPECT_TRUE(picker->implantloc_0_Btn->isChecked());
    EXPECT_FALSE(picker->implantloc_3_Btn->isChecked());
    EXPECT_EQ(picker->getImplantLocation(), IMPLANT_LOCATION_RIGHT);
    EXPECT_EQ(picker->getImplantOrientation(), IMPLANT_ORIENTATION_0);
    EXPECT_NE(picker->implantloc_0_Btn->icon().pixmap(64, 64).toImage(), leftIcon) << "right pictures";

    picker->implantloc_2_Btn->setChecked(true);
    EXPECT_EQ(picker->getImplantOrientation(), IMPLANT_ORIENTATION_2);
    picker->implantloc_2_Btn->click(); // unchecks: no position checked
    EXPECT_FALSE(picker->implantloc_2_Btn->isChecked());
    EXPECT_EQ(picker->getImplantOrientation(), IMPLANT_ORIENTATION_2) << "the cached orientation";

    picker->setImplantLocation(IMPLANT_LOCATION_LEFT);
    picker->implantloc_4_Btn->setChecked(true);
    // Setting the side it already has must not count as a change; otherwise position 4 would fall
    // back to 0.
    picker->setImplantLocation(IMPLANT_LOCATION_LEFT); // already left: nothing
    EXPECT_TRUE(picker->implantloc_4_Btn->isChecked());
    // Values outside the enumerations are ignored, and the picker keeps left and position 4.
    picker->setImplantLocation(ImplantLocation(7));
    picker->setImplantOrientation(ImplantOrientation(9));
    EXPECT_EQ(picker->getImplantLocation(), IMPLANT_LOCATION_LEFT);
    EXPECT_EQ(picker->getImplantOrientation(), IMPLANT_ORIENTATION_4);
    picker->reset();
    // After the reset no side is chosen: a position can still be set by code and shows as checked,
    // but its button stays disabled.
    picker->setImplantOrientation(IMPLANT_ORIENTATION_4);
    EXPECT_TRUE(picker->implantloc_4_Btn->isChecked());
    EXPECT_FALSE(picker->implantloc_4_Btn->isEnabled());
    // Changes the stored values without moving the radio buttons, so the unknown side stays
    // checked.
    picker->setCachedValues(IMPLANT_LOCATION_RIGHT, IMPLANT_ORIENTATION_5);
    EXPECT_TRUE(picker->unknownRadioBtn->isChecked());
    // This picker was never put into a window, so the test has to delete it.
    delete picker;
}

TEST(ImplantLocationWidgetTest, KeysAndLeavingEndTheEditUnlessBlocked)
{
    auto* picker = new ImplantLocationWidget;
    ASSERT_TRUE(picker->init());
    Window w(picker);
    QSignalSpy spy(picker, &ImplantLocationWidget::sig_editingFinished);
    picker->leftRadioBtn->setFocus();
    QApplication::processEvents();
    spy.clear();
    // Handing the event straight to the filter exposes its return value and keeps Tab from really
    // moving the focus.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_FALSE(picker->eventFilter(picker->leftRadioBtn, &tab));
    EXPECT_EQ(spy.count(), 0) << "Tab";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(picker->eventFilter(picker->leftRadioBtn, &escape)) << "the key goes on to its receiver";
    EXPECT_EQ(spy.count(), 1);
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        spy.clear();
        QTest::keyClick(picker->leftRadioBtn, key);
        EXPECT_GE(spy.count(), 1) << key;
    }
    picker->setEditingFinishedBlocked(true);
    spy.clear();
    // While blocked, neither the key nor the loss of focus may report.
    QTest::keyClick(picker->leftRadioBtn, Qt::Key_Return);
    w.leave();
    EXPECT_EQ(spy.count(), 0);
    picker->setEditingFinishedBlocked(false);
    picker->leftRadioBtn->setFocus();
    QApplication::processEvents();
    // Puts the pointer on the outside button, off the picker, before the focus goes there.
    QTest::mouseMove(w.other);
    spy.clear();
    w.leave();
    EXPECT_GE(spy.count(), 1) << "leaving for a widget outside";
}
