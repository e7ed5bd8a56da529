#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The message box of an error code that a viewer component reported. Created by its user for
// one error and deleted by it; holds no state.
class ErrorCodesMsg : public QObject
{
    Q_OBJECT

public:
    ErrorCodesMsg() = default;
    ~ErrorCodesMsg() override;

    // Shows the box of `errorCode` (modal, parented to `parent`, one OK button) and returns
    // when it is closed; the loading errors then emit sig_resetErrorCodes. A few codes show
    // nothing.
    void showErrorMessage(int errorCode, QWidget* parent, QString detail);
    // The critical box: `text`, and when `detail` is not empty a line break, "ErrorMessage: "
    // and the detail.
    void showErrorDetailBox(QWidget* parent, QString detail, QString title, QString text);

signals:
    void sig_resetErrorCodes();
};
