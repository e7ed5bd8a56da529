#pragma once

// The table of patients.

#include <QTableView>

class PatientsTableView : public QTableView
{
    Q_OBJECT

public:
    explicit PatientsTableView(QWidget* parent);
};
