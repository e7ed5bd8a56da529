#pragma once

// The main window's key table: what a key press does, decided from the key, its modifiers and
// the visibility, focus and state of the widgets the window looks at.

#include <Qt>

struct KeyContext
{
    bool trendVisible = false;
    bool spectrogramVisible = false;
    bool reviewVisible = false;
    bool commentEditorFocused = false; // the marker rating's comment editor
    bool timeBoxFocused = false;       // the EEG page's time entry
    bool spectrogramButtonEnabled = false;
    bool trendButtonEnabled = false;
    bool editCommentEnabled = false;
    bool editCommentChecked = false;
};

enum class KeyAction {
    None,
    TrendBack30s,
    TrendForward30s,
    TrendPageBack,
    TrendPageForward,
    SpectrogramBack30s,
    SpectrogramForward30s,
    SpectrogramPageBack,
    SpectrogramPageForward,
    StepBackward,
    StepForward,
    CheckSpectrogramView,
    CheckEditComment,
    CheckTrendView,
    RateApproved,
    RateRejected,
    RateUncertain,
    PageBackward,
    PageForward,
    MoveToBegin,
    MoveToEnd,
    Escape,
    ZoomIn,
    ZoomOut,
    DefaultZoom,
};

struct KeyDecision
{
    KeyAction action = KeyAction::None;
    bool consumed = false;
};

KeyDecision decideKeyPress(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context);

// The marker-list rating code of a rating action (2 approved, 1 rejected, 3 uncertain); 0 else.
int ratingCode(KeyAction action);
