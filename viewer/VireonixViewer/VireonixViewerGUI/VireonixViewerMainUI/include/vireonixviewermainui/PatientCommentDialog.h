#pragma once

// Edits a patient's free-text comment: takes the text, hands back the edited text. Ctrl+Enter
// saves from the editor and from either button; Tab moves the focus.

#include <QDialog>

#include "ui_PatientCommentDialog.h"

class PatientCommentDialog : public QDialog, public Ui::PatientCommentDialog
{
    Q_OBJECT

public:
    PatientCommentDialog(const QString& comment, QWidget* parent);

    QString getComment() const;

    bool eventFilter(QObject* watched, QEvent* event) override;
};
