#pragma once

// A combo box of the patient information that reports the end of an edit.

#include <QComboBox>

class FocusComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit FocusComboBox(QWidget* parent);
};
