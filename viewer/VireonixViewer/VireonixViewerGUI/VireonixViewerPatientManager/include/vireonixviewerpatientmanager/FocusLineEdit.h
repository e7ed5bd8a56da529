#pragma once

// A line edit of the patient information that reports the end of an edit.

#include <QLineEdit>

class FocusLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit FocusLineEdit(QWidget* parent);
};
