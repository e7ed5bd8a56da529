/*
 * Builds one row out of a flat button with icon and text and a checkbox, and lets the two act as a
 * single check control. Releasing the button emits nothing by itself but flips the checkbox, whose
 * toggled signal then leads to sig_checkStateChanged. Both ways of changing the state therefore
 * end in the same signal, which is emitted without the new state.
 */
#include <globalmarkerlist/CustomWidget.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

void Ui::customWidgetAction::setupUi(QWidget* w)
{
    if (w->objectName().isEmpty())
        w->setObjectName(QStringLiteral("customWidgetAction"));
    w->resize(140, 29);
    w->setMinimumSize(140, 0);
    w->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }\nQPushButton::pressed { text-align: left; }"));
    horizontalLayout_2 = new QHBoxLayout(w);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(3);
    horizontalLayout_2->setContentsMargins(3, 0, 3, 0);
    iconHolder = new QPushButton(w);
    iconHolder->setObjectName(QStringLiteral("iconHolder"));
    iconHolder->setFlat(true);
    QIcon logo;
    logo.addFile(QStringLiteral(":/file_/Resources/Viewer/vireonixIcon.png"), QSize(), QIcon::Normal, QIcon::Off);
    iconHolder->setIcon(logo);
    horizontalLayout_2->addWidget(iconHolder, 1);
    typeCheckbox = new QCheckBox(w);
    typeCheckbox->setObjectName(QStringLiteral("typeCheckbox"));
    typeCheckbox->setChecked(true);
    horizontalLayout_2->addWidget(typeCheckbox, 0);
    retranslateUi(w);
}

void Ui::customWidgetAction::retranslateUi(QWidget* w)
{
    w->setWindowTitle(QString());
    iconHolder->setText(QCoreApplication::translate("customWidgetAction", "Quillon"));
    typeCheckbox->setText(QString());
}

CustomWidget::CustomWidget(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    // Connected after setupUi has checked the box, so the initial checked state is not announced.
    connect(typeCheckbox, &QCheckBox::toggled, this, &CustomWidget::slot_checkBoxToggled);
    connect(iconHolder, &QPushButton::released, this, &CustomWidget::slot_iconHolderTriggered);
}

void CustomWidget::slot_checkBoxToggled()
{
    emit sig_checkStateChanged();
}

void CustomWidget::slot_iconHolderTriggered()
{
    // The new state differs from the old one by construction, so setChecked emits toggled and
    // slot_checkBoxToggled runs.
    typeCheckbox->setChecked(!typeCheckbox->isChecked());
}
