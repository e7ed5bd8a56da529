#pragma once

// The multi-line comment field: completes the word under the cursor from a completer's word
// list, takes only plain text from pasting and dropping, and reports on leaving whether its
// text changed.

#include <QString>
#include <QTextEdit>

class QCompleter;

class TextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit TextEdit(QWidget* parent = nullptr);
    ~TextEdit() override;

    // Null switches completion off. The caller keeps ownership of the completer.
    void setCompleter(QCompleter* completer);
    QCompleter* completer() const { return m_completer; }

signals:
    void sig_editingFinished(bool changed);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private slots:
    void insertCompletion(const QString& completion);

private:
    QString textUnderCursor() const;

    QCompleter* m_completer = nullptr;
    QString m_textAtFocusIn;
};
