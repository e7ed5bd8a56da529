/*
 * Builds the picker's children and keeps pointers to them, which ImplantLocationWidget inherits as
 * members. setupUi makes the grid first, because the radio buttons are added to it at once, then
 * the position buttons, then the texts. retranslateUi may run again after a change of language but
 * not before setupUi, as the pointers are null until then. The form owns the children and deletes
 * them.
 */
#pragma once

// The form of the implant location picker: side radio buttons above a 2 x 3 grid of position
// buttons.

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

namespace Ui {

// The namespace keeps this class apart from the widget of the same name that derives from it.
class ImplantLocationWidget
{
public:
    QGridLayout* gridLayout_2 = nullptr;
    QRadioButton* unknownRadioBtn = nullptr;
    QRadioButton* leftRadioBtn = nullptr;
    QRadioButton* rightRadioBtn = nullptr;
    QToolButton* implantloc_0_Btn = nullptr;
    QToolButton* implantloc_1_Btn = nullptr;
    QToolButton* implantloc_2_Btn = nullptr;
    QToolButton* implantloc_3_Btn = nullptr;
    QToolButton* implantloc_4_Btn = nullptr;
    QToolButton* implantloc_5_Btn = nullptr;

    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("ImplantLocationWidget"));
        form->resize(226, 168);
        gridLayout_2 = new QGridLayout(form);
        gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
        gridLayout_2->setSpacing(6);
        gridLayout_2->setContentsMargins(0, 0, 0, 0);
        unknownRadioBtn = radio(form, "unknownRadioBtn", 0, true);
        leftRadioBtn = radio(form, "leftRadioBtn", 1, false);
        rightRadioBtn = radio(form, "rightRadioBtn", 2, false);
        // Holds the members' addresses, so that one n ties together a button's member, object
        // name, picture and grid cell.
        QToolButton** buttons[6] = {&implantloc_0_Btn, &implantloc_1_Btn, &implantloc_2_Btn,
                                    &implantloc_3_Btn, &implantloc_4_Btn, &implantloc_5_Btn};
        for (int n = 0; n < 6; ++n) {
            auto* button = new QToolButton(form);
            button->setObjectName(QStringLiteral("implantloc_%1_Btn").arg(n));
            button->setCheckable(true);
            button->setChecked(n == 0);
            // Checking one position does not release the others, unlike the radio buttons, which
            // exclude their siblings; that is left to the code that handles the toggles.
            button->setAutoExclusive(false);
            button->setAutoRaise(false);
            button->setIconSize(QSize(64, 64));
            button->setIcon(QIcon(QStringLiteral(
                ":/file_/Resources/VireonixViewer/PatientManagement/implantlocIcons/implantlocation_left_%1.png")
                                      .arg(n)));
            // Row 0 holds the radio buttons, so n = 4 lands in row 1 + 4 / 3 = 2 and column 4 % 3
            // = 1.
            gridLayout_2->addWidget(button, 1 + n / 3, n % 3);
            *buttons[n] = button;
        }
        retranslateUi(form);
        // Qt connects only slots named in the pattern on_objectName_signal here, so the slot_
        // methods of ImplantLocationWidget need explicit connections.
        QMetaObject::connectSlotsByName(form);
    }

    void retranslateUi(QWidget* form)
    {
        form->setWindowTitle(QCoreApplication::translate("ImplantLocationWidget", "Form"));
        unknownRadioBtn->setText(QCoreApplication::translate("ImplantLocationWidget", "Unknown"));
        leftRadioBtn->setText(QCoreApplication::translate("ImplantLocationWidget", "Left"));
        rightRadioBtn->setText(QCoreApplication::translate("ImplantLocationWidget", "Right"));
        for (QToolButton* button : {implantloc_0_Btn, implantloc_1_Btn, implantloc_2_Btn, implantloc_3_Btn,
                                    implantloc_4_Btn, implantloc_5_Btn})
            button->setText(QStringLiteral("..."));
    }

private:
    QRadioButton* radio(QWidget* form, const char* name, int column, bool checked)
    {
        auto* button = new QRadioButton(form);
        button->setObjectName(QLatin1String(name));
        button->setChecked(checked);
        gridLayout_2->addWidget(button, 0, column);
        return button;
    }
};

} // namespace Ui
