#pragma once

// Holder of the three seizure-type check boxes: reports the end of an edit on Escape, Return,
// Enter or when it loses the focus.

#include <QWidget>

class SeizureTypePatientInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SeizureTypePatientInfoWidget(QWidget* parent = nullptr);

    void init();
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sig_editingFinished();
};
