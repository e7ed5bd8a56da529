#pragma once

// One row of the marker type filter menu: a flat button with the row's icon and name, and a
// check box that holds whether the row is chosen. A click on the name toggles the check box;
// every change of the check box is reported.

#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QPushButton;

namespace Ui {

class customWidgetAction
{
public:
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QPushButton* iconHolder = nullptr;
    QCheckBox* typeCheckbox = nullptr;

    void setupUi(QWidget* customWidgetAction);
    void retranslateUi(QWidget* customWidgetAction);
};

} // namespace Ui

class CustomWidget : public QWidget, public Ui::customWidgetAction
{
    Q_OBJECT

public:
    explicit CustomWidget(QWidget* parent);

signals:
    void sig_checkStateChanged();

private slots:
    void slot_checkBoxToggled();
    void slot_iconHolderTriggered();
};
