#pragma once

// Draws the QR code of `text` (UTF-8, error correction low): three pixels per module after a
// border of one module. The owner sizes the widget to 3 * modules + 6 and calls update().

#include <QString>
#include <QWidget>

class QRCodeWidget : public QWidget
{
public:
    explicit QRCodeWidget(QWidget* parent = nullptr);

    // The symbol's modules per side for a text; 0 for an empty or unencodable text.
    static int symbolSize(const QString& text);

    QString text;

protected:
    void paintEvent(QPaintEvent* event) override;
};
