#pragma once

// The editor of one of the report's four clinical texts.

#include <QTextEdit>

class ReportTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit ReportTextEdit(QWidget* parent);
};
