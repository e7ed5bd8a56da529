#pragma once

// The editor of the implant's side and position: unknown, left or right, and one of six
// pictured positions (0 also when none is known). Reports the end of an edit on Escape,
// Return or Enter and on leaving the widget for somewhere outside it.

#include <vireonixviewerpatientmanager/ImplantLocationWidgetForm.h>
#include <vireonixviewerpatientmanagercore/ImplantPosition.h>

#include <QWidget>

class ImplantLocationWidget : public QWidget, public Ui::ImplantLocationWidget
{
    Q_OBJECT

public:
    explicit ImplantLocationWidget(QWidget* parent = nullptr);

    bool init();
    void setImplantLocation(ImplantLocation location);
    void setImplantOrientation(ImplantOrientation orientation);
    ImplantLocation getImplantLocation();
    ImplantOrientation getImplantOrientation();
    void setCachedValues(ImplantLocation location, ImplantOrientation orientation);
    void setEditingFinishedBlocked(bool blocked);
    void reset();
    void updateOrientationIcons(bool leftSide);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sig_editingFinished();

private slots:
    void slot_unknownRadioBtnToggled(bool checked);
    void slot_leftRadioBtnToggled(bool checked);
    void slot_rightRadioBtnToggled(bool checked);
    void slot_implantloc_0_BtnToggled(bool checked);
    void slot_implantloc_1_BtnToggled(bool checked);
    void slot_implantloc_2_BtnToggled(bool checked);
    void slot_implantloc_3_BtnToggled(bool checked);
    void slot_implantloc_4_BtnToggled(bool checked);
    void slot_implantloc_5_BtnToggled(bool checked);

private:
    QToolButton* positionButton(int n) const;
    void positionToggled(int n, bool checked);
    void sideChosen(bool leftPictures, bool enablePositions);

    ImplantLocation cachedLocation = IMPLANT_LOCATION_UNKNOWN;
    ImplantOrientation cachedOrientation = IMPLANT_ORIENTATION_0;
    bool editingFinishedBlocked = false;
};
