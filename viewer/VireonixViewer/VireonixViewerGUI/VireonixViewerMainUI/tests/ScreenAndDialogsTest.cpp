// The initializing screen's countdown and keys, the image-series progress dialog's keys, and the
// patient comment dialog's keys, focus and text.

#include <vireonixviewermainui/ImageSeriesProgressDialog.h>
#include <vireonixviewermainui/PatientCommentDialog.h>
#include <vireonixviewermainui/VireonixInitializingScreen.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace {

// The status text after each tick of a screen's countdown (connected after the screen's own).
struct StatusRecorder
{
    // The connection captures `this` and has no context object, so it outlives the recorder: keep
    // the recorder where it was built and let no tick be delivered once it is gone.
    explicit StatusRecorder(VireonixInitializingScreen& screen)
    {
        QObject::connect(&screen.waitTimer, &QTimer::timeout, [this, &screen] { texts << screen.statusLbl->text(); });
    }
    // One entry per tick, also for a tick that leaves the label unchanged, so the list's length
    // counts the ticks.
    QStringList texts;
};

// Compared with the label character by character, including the middle line that holds a single
// space.
QString countdownText(int seconds)
{
    return QStringLiteral("Waiting for Halden host... (%1s)\n \nPress Esc to cancel").arg(seconds);
}

// Returns true as soon as the condition holds and false once more than `ms` have passed. The
// condition is tested before any event is processed, so one that already holds delivers nothing.
bool waitFor(const std::function<bool()>& condition, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        // The tests run no event loop of their own, so timer ticks arrive only through this call.
        // The 5 ms limit brings the loop back to the condition soon, though several short ticks
        // may pass in one call.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

TEST(VireonixInitializingScreen, FormTextsAndTheStateBeforeTheGuiIsReady)
{
    VireonixInitializingScreen screen(nullptr);
    EXPECT_EQ(screen.statusLbl->text(), QStringLiteral("Initializing User Interface ..."));
    EXPECT_EQ(screen.statusLbl->styleSheet(), QStringLiteral("font: 75 9pt \"Arial\""));
    EXPECT_EQ(screen.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(screen.size(), QSize(644, 455));
    // A maximum of 0 turns a QProgressBar into a busy indicator without a percentage.
    EXPECT_EQ(screen.haldenInitProgressBar->maximum(), 0);
    screen.setStatusText(QStringLiteral("Loading recording"), true);
    EXPECT_EQ(screen.statusLbl->text(), QStringLiteral("Loading recording ..."));
    // Without this the closing check for a hidden screen would hold from the start.
    screen.show();
    // The screen closes only when both arguments are true; either of the first two calls leaves it
    // open, and the first already hides the progress bar.
    screen.setInitializationState(false, false);
    EXPECT_TRUE(screen.haldenInitProgressBar->isHidden());
    EXPECT_TRUE(screen.isVisible());
    screen.setInitializationState(true, false);
    EXPECT_TRUE(screen.isVisible());
    screen.setInitializationState(true, true);
    EXPECT_FALSE(screen.isVisible());
}

TEST(VireonixInitializingScreen, HostNeverReportedCountsDownFrom59To0ThenEndsOnce)
{
    VireonixInitializingScreen screen(nullptr);
    // The wait takes 61 ticks: 60 that show 59 down to 0 and one that ends it. At 2 ms each that
    // is about 0.12 s, far below the 10 s limit of waitFor.
    screen.setTickInterval(2);
    screen.show();
    QSignalSpy ended(&screen, &VireonixInitializingScreen::sig_sendHaldenInitialized);
    screen.slot_isGuiInitialized();
    // A second start before the first tick adds no second tick per interval.
    screen.slot_isGuiInitialized();
    // Connected after the start, yet it misses no tick, because none is delivered before waitFor
    // processes events.
    StatusRecorder status(screen);
    // With `>= 1` a doubled signal fails at the exact count below instead of running into the
    // timeout.
    ASSERT_TRUE(waitFor([&] { return ended.count() >= 1; }));
    QStringList expected;
    for (int s = 59; s >= 0; --s)
        expected << countdownText(s);
    expected << countdownText(0); // the tick that ends the wait leaves the label
    EXPECT_EQ(status.texts, expected);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(screen.waitTimer.isActive());
    EXPECT_TRUE(screen.haldenInitProgressBar->isHidden());
    // The form starts with Qt::NoFocus; after the wait has begun the screen accepts keyboard
    // focus, which its Esc key needs.
    EXPECT_EQ(screen.focusPolicy(), Qt::StrongFocus);

    // A later start ends at its first tick: the counter is never reset.
    screen.slot_isGuiInitialized();
    ASSERT_TRUE(waitFor([&] { return ended.count() == 2; }));
    EXPECT_FALSE(screen.waitTimer.isActive());
    EXPECT_EQ(screen.statusLbl->text(), countdownText(0));
}

TEST(VireonixInitializingScreen, HostReportedFirstEndsAtOnceWithoutCountdown)
{
    VireonixInitializingScreen screen(nullptr);
    QSignalSpy ended(&screen, &VireonixInitializingScreen::sig_sendHaldenInitialized);
    screen.slot_isHaldenInitialized();
    screen.slot_isGuiInitialized();
    // No events are processed before this check, so the signal has to come from within
    // slot_isGuiInitialized itself.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(screen.waitTimer.isActive());
    EXPECT_EQ(screen.statusLbl->text(), QStringLiteral("Initializing User Interface ..."));
}

TEST(VireonixInitializingScreen, EscapeEndsTheWaitAtOnceAndTheCountdownOnceMore)
{
    VireonixInitializingScreen screen(nullptr);
    // At 20 ms a full countdown lasts about 1.2 s, which leaves time to send keys and the host's
    // report while it still runs.
    screen.setTickInterval(20);
    screen.show();
    QSignalSpy ended(&screen, &VireonixInitializingScreen::sig_sendHaldenInitialized);
    screen.slot_isGuiInitialized();
    ASSERT_TRUE(waitFor([&] { return screen.waitSeconds >= 2; }));
    QTest::keyClick(&screen, Qt::Key_A);
    QTest::keyClick(&screen, Qt::Key_Return);
    EXPECT_EQ(ended.count(), 0);
    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_EQ(ended.count(), 1);
    // Esc sends the signal but does not stop the timer. A receiver therefore gets the signal a
    // second time when the countdown ends.
    EXPECT_TRUE(screen.waitTimer.isActive());
    // Reported during the countdown: the next tick ends it.
    screen.slot_isHaldenInitialized();
    ASSERT_TRUE(waitFor([&] { return ended.count() == 2; }));
    EXPECT_FALSE(screen.waitTimer.isActive());
    // Below 60 the counter has not run out, so it was the host's report that ended the wait.
    EXPECT_LT(screen.waitSeconds, 60);
}

TEST(ImageSeriesProgressDialog, EscapeAsksToCancelAndLeavesTheDialogOpen)
{
    ImageSeriesProgressDialog dialog;
    dialog.show();
    QSignalSpy cancelled(&dialog, &ImageSeriesProgressDialog::sig_dialogCancelled);
    // A plain QProgressDialog answers Esc with its own canceled signal; this spy shows that the
    // key does not get that far.
    QSignalSpy baseCancelled(&dialog, &QProgressDialog::canceled);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Space would press a focused button, so the single count below also shows that this key
    // requests no cancel.
    QTest::keyClick(&dialog, Qt::Key_Space);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(baseCancelled.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

TEST(PatientCommentDialog, OpensWithTheCommentAndTheCursorAtItsEnd)
{
    PatientCommentDialog dialog(QStringLiteral("first line\nsecond"), nullptr);
    EXPECT_EQ(dialog.getComment(), QStringLiteral("first line\nsecond"));
    // The position counts a line break as one character, as the string does: 10 + 1 + 6 = 17 for
    // this text.
    EXPECT_EQ(dialog.commentTextEdit->textCursor().position(), dialog.getComment().size());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.size(), QSize(600, 300));
    EXPECT_EQ(dialog.buttonBox->button(QDialogButtonBox::Save)->toolTip(), QStringLiteral("Save comment (Ctrl+Enter)"));
    EXPECT_EQ(dialog.buttonBox->button(QDialogButtonBox::Cancel)->toolTip(), QStringLiteral("Cancel (Esc)"));
    PatientCommentDialog empty(QString(), nullptr);
    EXPECT_TRUE(empty.getComment().isEmpty());
}

TEST(PatientCommentDialog, CtrlEnterSavesFromTheEditorAndFromEitherButton)
{
    struct Case
    {
        const char* target;
        Qt::Key key;
    };
    // Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad; Qt reports them
    // separately, so both are tried.
    for (const Case c : {Case{"editor", Qt::Key_Return}, Case{"editor", Qt::Key_Enter}, Case{"save", Qt::Key_Return},
                         Case{"cancel", Qt::Key_Return}, Case{"cancel", Qt::Key_Enter}}) {
        PatientCommentDialog dialog(QStringLiteral("x"), nullptr);
        dialog.show();
        QWidget* target = dialog.commentTextEdit;
        // QByteArray compares the characters; comparing the two `const char*` directly would
        // compare addresses.
        if (QByteArray(c.target) == "save")
            target = dialog.buttonBox->button(QDialogButtonBox::Save);
        if (QByteArray(c.target) == "cancel")
            target = dialog.buttonBox->button(QDialogButtonBox::Cancel);
        QTest::keyClick(target, c.key, Qt::ControlModifier);
        // A new dialog's result is 0, which equals Rejected, so Accepted can only come from the
        // key. This holds for the Cancel button too: with Ctrl the key saves instead of pressing
        // it.
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.target;
        EXPECT_EQ(dialog.getComment(), QStringLiteral("x"));
    }
}

TEST(PatientCommentDialog, PlainReturnBreaksTheLineTabMovesTheFocusEscapeCancels)
{
    PatientCommentDialog dialog(QStringLiteral("ab"), nullptr);
    dialog.show();
    // QApplication::focusWidget() is null while no window of the application is active, and the
    // focus checks below depend on it.
    QApplication::setActiveWindow(&dialog);
    dialog.commentTextEdit->setFocus();
    QTest::keyClick(dialog.commentTextEdit, Qt::Key_Return);
    EXPECT_EQ(dialog.getComment(), QStringLiteral("ab\n"));
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(dialog.commentTextEdit, Qt::Key_Tab);
    EXPECT_EQ(dialog.getComment(), QStringLiteral("ab\n"));
    EXPECT_NE(QApplication::focusWidget(), dialog.commentTextEdit);
    // The check before this one would also pass with no focus at all; the cast requires that a
    // button really has it.
    EXPECT_TRUE(qobject_cast<QPushButton*>(QApplication::focusWidget()));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Rejected is also the result of a dialog nobody has answered, so only the closed window
    // proves that Esc worked.
    EXPECT_FALSE(dialog.isVisible());
}
