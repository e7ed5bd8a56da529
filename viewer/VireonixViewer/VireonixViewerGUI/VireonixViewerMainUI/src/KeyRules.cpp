/*
 * Turns a key press into an action and a flag telling whether the window takes the key, from the
 * arguments alone and without keeping any state. decideKeyPress is an ordered list of tests in
 * which the first match wins, so moving a test can change what a key does. viewMove gets the first
 * look at Ctrl combinations, and ratingCode translates the rating actions afterwards.
 */
#include <vireonixviewermainuicore/KeyRules.h>

namespace {

KeyDecision consumed(KeyAction action)
{
    return {action, true};
}

KeyDecision passedOn(KeyAction action = KeyAction::None)
{
    return {action, false};
}

// Ctrl held: the trend view's moves while it is visible, else the spectrogram view's.
bool viewMove(int key, bool shift, const KeyContext& c, KeyDecision& decision)
{
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return false;
    const bool left = key == Qt::Key_Left;
    // The trend view wins when both views are visible. Ctrl+Shift+Left then gives TrendBack30s,
    // and Ctrl+Left gives TrendPageBack.
    if (c.trendVisible) {
        decision = consumed(shift ? (left ? KeyAction::TrendBack30s : KeyAction::TrendForward30s)
                                  : (left ? KeyAction::TrendPageBack : KeyAction::TrendPageForward));
        return true;
    }
    if (c.spectrogramVisible) {
        decision = consumed(shift ? (left ? KeyAction::SpectrogramBack30s : KeyAction::SpectrogramForward30s)
                                  : (left ? KeyAction::SpectrogramPageBack : KeyAction::SpectrogramPageForward));
        return true;
    }
    return false;
}

} // namespace

KeyDecision decideKeyPress(int key, Qt::KeyboardModifiers modifiers, const KeyContext& c)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);

    KeyDecision decision;
    // Runs before the review check, so these moves work while the review is hidden. With neither
    // view visible the key falls through, and in a visible review Ctrl+Left ends as PageBackward
    // and Ctrl+Shift+Left as StepBackward.
    if (ctrl && viewMove(key, shift, c, decision))
        return decision;
    if (!c.reviewVisible)
        return passedOn();

    // Has to stand before the plain arrow test below, which ignores modifiers and would turn a
    // step into a page. No focus is checked, so Shift with an arrow steps even from the comment
    // editor.
    if (shift && key == Qt::Key_Left)
        return consumed(KeyAction::StepBackward);
    if (shift && key == Qt::Key_Right)
        return consumed(KeyAction::StepForward);
    // A view button is checked only while it is enabled; the key is taken either way.
    if (ctrl && key == Qt::Key_S)
        return consumed(c.spectrogramButtonEnabled ? KeyAction::CheckSpectrogramView : KeyAction::None);
    if (ctrl && key == Qt::Key_E)
        return consumed(c.editCommentEnabled && !c.editCommentChecked ? KeyAction::CheckEditComment
                                                                      : KeyAction::None);
    if (ctrl && key == Qt::Key_T)
        return consumed(c.trendButtonEnabled ? KeyAction::CheckTrendView : KeyAction::None);
    // Leaves Ctrl+A and its like alone, and lets the letters through as text while the comment is
    // being edited. Shift is not tested, so a capital letter rates too.
    if (!ctrl && (key == Qt::Key_A || key == Qt::Key_R || key == Qt::Key_U)) {
        if (c.commentEditorFocused)
            return passedOn();
        return consumed(key == Qt::Key_A ? KeyAction::RateApproved
                                         : key == Qt::Key_R ? KeyAction::RateRejected : KeyAction::RateUncertain);
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        if (c.commentEditorFocused || c.timeBoxFocused)
            return passedOn();
        return consumed(key == Qt::Key_Left ? KeyAction::PageBackward : KeyAction::PageForward);
    }
    if (key == Qt::Key_Home)
        return consumed(KeyAction::MoveToBegin);
    if (key == Qt::Key_End)
        return consumed(KeyAction::MoveToEnd);
    // The only action reported without taking the key, so the caller can act on it and still pass
    // the event on.
    if (key == Qt::Key_Escape)
        return passedOn(KeyAction::Escape);
    // Shift is not tested here, so a plus that is typed with Shift held zooms in as well.
    if (ctrl && (key == Qt::Key_Plus || key == Qt::Key_BracketRight))
        return consumed(KeyAction::ZoomIn);
    if (ctrl && key == Qt::Key_Minus)
        return consumed(KeyAction::ZoomOut);
    if (ctrl && key == Qt::Key_0)
        return consumed(KeyAction::DefaultZoom);
    return passedOn();
}

int ratingCode(KeyAction action)
{
    switch (action) {
    case KeyAction::RateApproved:
        return 2;
    case KeyAction::RateRejected:
        return 1;
    case KeyAction::RateUncertain:
        return 3;
    default:
        return 0;
    }
}
