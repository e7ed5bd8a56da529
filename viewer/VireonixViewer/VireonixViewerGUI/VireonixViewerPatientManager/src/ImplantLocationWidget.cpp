/*
 * Lets the user pick an implant side (unknown, left or right) and one of six positions, and
 * signals the end of editing. A side button's toggled slot runs sideChosen(), which swaps the
 * pictures, goes back to position 0 and enables or disables the position buttons. The getters read
 * the buttons and fall back on cached values. init() has to run first, because it makes the
 * connections and installs the event filter. Set the side before the position, as a change of side
 * resets the position.
 */
#include <vireonixviewerpatientmanager/ImplantLocationWidget.h>

#include <QDebug>
#include <QKeyEvent>

ImplantLocationWidget::ImplantLocationWidget(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
}

// Maps 0 to 5 to the buttons and gives nullptr for other numbers. setImplantOrientation() relies
// on that null, while the loops stay within 0 to 5 and use the result unchecked.
QToolButton* ImplantLocationWidget::positionButton(int n) const
{
    QToolButton* const buttons[6] = {implantloc_0_Btn, implantloc_1_Btn, implantloc_2_Btn,
                                     implantloc_3_Btn, implantloc_4_Btn, implantloc_5_Btn};
    return n >= 0 && n < 6 ? buttons[n] : nullptr;
}

bool ImplantLocationWidget::init()
{
    bool ok = true;
    ok &= bool(connect(unknownRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_unknownRadioBtnToggled(bool))));
    ok &= bool(connect(leftRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_leftRadioBtnToggled(bool))));
    ok &= bool(connect(rightRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_rightRadioBtnToggled(bool))));
    ok &= bool(connect(implantloc_0_Btn, SIGNAL(toggled(bool)), this, SLOT(slot_implantloc_0_BtnToggled(bool))));
    ok &= bool(connect(implantloc_1_Btn, SIGNAL(toggled(bool)), this, SLOT(slot_implantloc_1_BtnToggled(bool))));
    ok &= bool(connect(implantloc_2_Btn, SIGNAL(toggled(bool)), this, SLOT(slot_implantloc_2_BtnToggled(bool))));
    ok &= bool(connect(implantloc_3_Btn, SIGNAL(toggled(bool)), this, SLOT(slot_implantloc_3_BtnToggled(bool))));
    ok &= bool(connect(implantloc_4_Btn, SIGNAL(toggled(bool)), this, SLOT(slot_implantloc_4_BtnToggled(bool))));
    ok &= bool(connect(implantloc_5_Btn, SIGNAL(toggled(bool)), this, SLOT(slot_implantloc_5_BtnToggled(bool))));
    if (!ok) {
        qCritical().noquote() << "ImplantLocationWidget::init() - Not all signal/slot connections successful.";
        return false;
    }
    // setChecked() emits toggled only on a change. If this button is already checked, sideChosen()
    // does not run, so the loop below disables the positions itself.
    unknownRadioBtn->setChecked(true);
    for (int n = 0; n < 6; ++n)
        positionButton(n)->setEnabled(false);
    // Key and focus events go to the child that has the focus, so the filter is needed on the
    // children as well as on the widget. Children added after init() are not covered.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    installEventFilter(this);
    return true;
}

// A value other than 0, 1 or 2 leaves the current side as it is.
void ImplantLocationWidget::setImplantLocation(ImplantLocation location)
{
    switch (int(location)) {
    case 0: unknownRadioBtn->setChecked(true); break;
    case 1: leftRadioBtn->setChecked(true); break;
    case 2: rightRadioBtn->setChecked(true); break;
    default: break;
    }
}

// Call this after setImplantLocation(): choosing position 4 and then changing the side from
// unknown to left ends at position 0.
void ImplantLocationWidget::setImplantOrientation(ImplantOrientation orientation)
{
    if (QToolButton* button = positionButton(int(orientation)))
        button->setChecked(true);
}

// The cache is overwritten by whichever side is checked, so the value from setCachedValues() comes
// back only when no side button is checked.
ImplantLocation ImplantLocationWidget::getImplantLocation()
{
    if (unknownRadioBtn->isChecked())
        cachedLocation = IMPLANT_LOCATION_UNKNOWN;
    if (leftRadioBtn->isChecked())
        cachedLocation = IMPLANT_LOCATION_LEFT;
    if (rightRadioBtn->isChecked())
        cachedLocation = IMPLANT_LOCATION_RIGHT;
    return cachedLocation;
}

// With no position checked, the last cached orientation is returned.
ImplantOrientation ImplantLocationWidget::getImplantOrientation()
{
    for (int n = 0; n < 6; ++n)
        if (positionButton(n)->isChecked())
            cachedOrientation = ImplantOrientation(n);
    return cachedOrientation;
}

void ImplantLocationWidget::setCachedValues(ImplantLocation location, ImplantOrientation orientation)
{
    cachedLocation = location;
    cachedOrientation = orientation;
}

void ImplantLocationWidget::setEditingFinishedBlocked(bool blocked)
{
    editingFinishedBlocked = blocked;
}

// If another side was selected, the toggled slot also goes back to position 0 and disables the
// positions. The cached values are not touched.
void ImplantLocationWidget::reset()
{
    unknownRadioBtn->setChecked(true);
}

// For the left side and n = 3 the picture is "implantlocation_left_3.png". The unknown side uses
// the left pictures too.
void ImplantLocationWidget::updateOrientationIcons(bool leftSide)
{
    for (int n = 0; n < 6; ++n)
        positionButton(n)->setIcon(
            QIcon(QStringLiteral(":/file_/Resources/VireonixViewer/PatientManagement/implantlocIcons/"
                                 "implantlocation_%1_%2.png")
                      .arg(leftSide ? QStringLiteral("left") : QStringLiteral("right"))
                      .arg(n)));
}

void ImplantLocationWidget::sideChosen(bool leftPictures, bool enablePositions)
{
    updateOrientationIcons(leftPictures);
    // setChecked() works on disabled buttons as well, and its toggled signal makes
    // positionToggled() uncheck the other five.
    implantloc_0_Btn->setChecked(true);
    for (int n = 0; n < 6; ++n)
        positionButton(n)->setEnabled(enablePositions);
}

void ImplantLocationWidget::slot_unknownRadioBtnToggled(bool checked)
{
    if (checked)
        sideChosen(true, false);
    setFocus(Qt::OtherFocusReason);
}

void ImplantLocationWidget::slot_leftRadioBtnToggled(bool checked)
{
    if (checked)
        sideChosen(true, true);
    setFocus(Qt::OtherFocusReason);
}

void ImplantLocationWidget::slot_rightRadioBtnToggled(bool checked)
{
    if (checked)
        sideChosen(false, true);
    setFocus(Qt::OtherFocusReason);
}

// Makes the six buttons exclusive. If 0 is checked and 3 gets checked, the loop unchecks 0, which
// calls this method again with checked false; that nested call skips the loop, so the recursion
// ends there.
void ImplantLocationWidget::positionToggled(int n, bool checked)
{
    if (checked) {
        for (int other = 0; other < 6; ++other)
            positionButton(other)->setChecked(other == n);
    }
    setFocus(Qt::OtherFocusReason);
}

void ImplantLocationWidget::slot_implantloc_0_BtnToggled(bool checked) { positionToggled(0, checked); }
void ImplantLocationWidget::slot_implantloc_1_BtnToggled(bool checked) { positionToggled(1, checked); }
void ImplantLocationWidget::slot_implantloc_2_BtnToggled(bool checked) { positionToggled(2, checked); }
void ImplantLocationWidget::slot_implantloc_3_BtnToggled(bool checked) { positionToggled(3, checked); }
void ImplantLocationWidget::slot_implantloc_4_BtnToggled(bool checked) { positionToggled(4, checked); }
void ImplantLocationWidget::slot_implantloc_5_BtnToggled(bool checked) { positionToggled(5, checked); }

bool ImplantLocationWidget::eventFilter(QObject* watched, QEvent* event)
{
    // While blocked, neither keys nor focus loss emit the signal; the events still reach the base
    // class.
    if (!editingFinishedBlocked) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
                emit sig_editingFinished();
        } else if (event->type() == QEvent::FocusOut) {
            // Clicking a button of this panel, or the setFocus() in the slots, moves the focus
            // within the panel and also produces FocusOut. With the mouse over the panel or one of
            // its buttons, the edit is therefore taken as still going on.
            bool overOwnButton = underMouse();
            for (QWidget* button : std::initializer_list<QWidget*>{unknownRadioBtn, leftRadioBtn, rightRadioBtn})
                overOwnButton = overOwnButton || button->underMouse();
            for (int n = 0; n < 6; ++n)
                overOwnButton = overOwnButton || positionButton(n)->underMouse();
            if (!overOwnButton)
                emit sig_editingFinished();
        }
    }
    return QWidget::eventFilter(watched, event);
}
