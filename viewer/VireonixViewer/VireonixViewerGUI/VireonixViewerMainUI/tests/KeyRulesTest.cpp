/*
 * Checks the key decisions of the viewer as a table, without a window or real key events. Each row
 * pairs a key, its modifiers and a window state built by context() with the expected action and
 * consumed flag, and one loop runs all rows through decideKeyPress. A second test covers the
 * numbers that ratingCode gives for actions.
 */
#include <vireonixviewermainuicore/KeyRules.h>

#include <gtest/gtest.h>

namespace {

// Review stands for the review page with neither the trend nor the spectrogram view on it; Hidden
// means that the review page itself is not shown.
enum View { Review, Trend, Spectrogram, Hidden };
enum Focus { NoFocus, CommentEditor, TimeBox };

// Builds a state in which at most one of the two views is visible and at most one input has the
// focus. The two view buttons and comment editing are enabled, so a row that needs something
// disabled has to change the result itself, as busy does below.
KeyContext context(View view, Focus focus = NoFocus)
{
    KeyContext c;
    c.reviewVisible = view != Hidden;
    c.trendVisible = view == Trend;
    c.spectrogramVisible = view == Spectrogram;
    c.commentEditorFocused = focus == CommentEditor;
    c.timeBoxFocused = focus == TimeBox;
    c.spectrogramButtonEnabled = true;
    c.trendButtonEnabled = true;
    c.editCommentEnabled = true;
    return c;
}

// The action and the consumed flag are expected separately because neither follows from the other:
// Ctrl+S while loading is consumed with no action, whereas Escape has an action and is still
// passed on.
struct Row
{
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    KeyContext context;
    KeyAction action;
    bool consumed;
};

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

} // namespace

TEST(KeyTable, EveryRowOfTheReviewKeys)
{
    // All three controls are disabled, which must turn Ctrl+S, Ctrl+T and Ctrl+E into consumed
    // keys without an action, not into keys passed on.
    KeyContext busy = context(Review);
    busy.spectrogramButtonEnabled = false;
    busy.trendButtonEnabled = false;
    busy.editCommentEnabled = false;
    // Comment editing stays enabled here but is already checked, so Ctrl+E is consumed and must
    // not check it again.
    KeyContext editing = context(Review);
    editing.editCommentChecked = true;

    // The same key changes its meaning with the view: Ctrl+Shift+Left goes back 30 s in the trend
    // or spectrogram view, but is a StepBackward when neither is visible. Focus matters only for
    // some combinations: plain Left in the time box is left to the box, while Shift+Left there
    // still steps. A new rule needs rows for both its taken and its passed-on case.
    const Row rows[] = {
        // The trend view takes Ctrl with the arrows, else the spectrogram view, else the EEG.
        {"trend 30 s back", Qt::Key_Left, CtrlShift, context(Trend), KeyAction::TrendBack30s, true},
        {"trend 30 s forward", Qt::Key_Right, CtrlShift, context(Trend), KeyAction::TrendForward30s, true},
        {"trend page back", Qt::Key_Left, Ctrl, context(Trend), KeyAction::TrendPageBack, true},
        {"trend page forward", Qt::Key_Right, Ctrl, context(Trend), KeyAction::TrendPageForward, true},
        {"spectrogram 30 s back", Qt::Key_Left, CtrlShift, context(Spectrogram), KeyAction::SpectrogramBack30s, true},
        {"spectrogram page forward", Qt::Key_Right, Ctrl, context(Spectrogram), KeyAction::SpectrogramPageForward, true},
        {"Ctrl+Left with both views hidden pages the EEG", Qt::Key_Left, Ctrl, context(Review), KeyAction::PageBackward, true},
        {"Ctrl+Shift+Left with both views hidden steps", Qt::Key_Left, CtrlShift, context(Review), KeyAction::StepBackward, true},
        {"step back", Qt::Key_Left, Shift, context(Review), KeyAction::StepBackward, true},
        {"step forward", Qt::Key_Right, Shift, context(Trend), KeyAction::StepForward, true},
        {"spectrogram view", Qt::Key_S, Ctrl, context(Review), KeyAction::CheckSpectrogramView, true},
        {"spectrogram view while loading: taken, nothing done", Qt::Key_S, Ctrl, busy, KeyAction::None, true},
        {"trend view", Qt::Key_T, Ctrl, context(Review), KeyAction::CheckTrendView, true},
        {"trend view while loading: taken, nothing done", Qt::Key_T, Ctrl, busy, KeyAction::None, true},
        {"edit comment", Qt::Key_E, Ctrl, context(Review), KeyAction::CheckEditComment, true},
        {"edit comment while editing", Qt::Key_E, Ctrl, editing, KeyAction::None, true},
        {"edit comment disabled", Qt::Key_E, Ctrl, busy, KeyAction::None, true},
        {"approve", Qt::Key_A, None, context(Review), KeyAction::RateApproved, true},
        {"reject with Shift", Qt::Key_R, Shift, context(Review), KeyAction::RateRejected, true},
        {"uncertain with Alt", Qt::Key_U, Qt::AltModifier, context(Review), KeyAction::RateUncertain, true},
        {"A in the comment editor is typed", Qt::Key_A, None, context(Review, CommentEditor), KeyAction::None, false},
        {"Ctrl+A is no rating", Qt::Key_A, Ctrl, context(Review), KeyAction::None, false},
        {"page back", Qt::Key_Left, None, context(Review), KeyAction::PageBackward, true},
        {"page forward", Qt::Key_Right, None, context(Trend), KeyAction::PageForward, true},
        {"Left in the time box moves its cursor", Qt::Key_Left, None, context(Review, TimeBox), KeyAction::None, false},
        {"Right in the comment editor", Qt::Key_Right, None, context(Review, CommentEditor), KeyAction::None, false},
        {"Shift+Left in the time box still steps", Qt::Key_Left, Shift, context(Review, TimeBox), KeyAction::StepBackward, true},
        {"begin", Qt::Key_Home, None, context(Review), KeyAction::MoveToBegin, true},
        {"end with Ctrl", Qt::Key_End, Ctrl, context(Review), KeyAction::MoveToEnd, true},
        {"Escape is passed on", Qt::Key_Escape, None, context(Review), KeyAction::Escape, false},
        {"zoom in", Qt::Key_Plus, Ctrl, context(Review), KeyAction::ZoomIn, true},
        {"zoom in by ]", Qt::Key_BracketRight, Ctrl, context(Review), KeyAction::ZoomIn, true},
        {"zoom out", Qt::Key_Minus, Ctrl, context(Review), KeyAction::ZoomOut, true},
        {"default zoom", Qt::Key_0, Ctrl, context(Review), KeyAction::DefaultZoom, true},
        {"plus without Ctrl", Qt::Key_Plus, None, context(Review), KeyAction::None, false},
        {"other key", Qt::Key_X, None, context(Review), KeyAction::None, false},
        // Another page shown: nothing is taken, also not the trend keys of a hidden page.
        {"patient manager: Left", Qt::Key_Left, None, context(Hidden), KeyAction::None, false},
        {"patient manager: A", Qt::Key_A, None, context(Hidden), KeyAction::None, false},
        {"patient manager: Ctrl+S", Qt::Key_S, Ctrl, context(Hidden), KeyAction::None, false},
    };
    // Every row fails at the same source line, so the row's name in the message is what tells them
    // apart. EXPECT lets the remaining rows run after a failure.
    for (const Row& row : rows) {
        const KeyDecision d = decideKeyPress(row.key, row.modifiers, row.context);
        // The cast to int makes a failure print the two enumerator numbers.
        EXPECT_EQ(int(d.action), int(row.action)) << row.name;
        EXPECT_EQ(d.consumed, row.consumed) << row.name;
    }
}

TEST(KeyTable, RatingCodes)
{
    EXPECT_EQ(ratingCode(KeyAction::RateApproved), 2);
    EXPECT_EQ(ratingCode(KeyAction::RateRejected), 1);
    EXPECT_EQ(ratingCode(KeyAction::RateUncertain), 3);
    // An action that is no rating gives 0, which differs from the three rating codes 1, 2 and 3.
    EXPECT_EQ(ratingCode(KeyAction::PageBackward), 0);
}
