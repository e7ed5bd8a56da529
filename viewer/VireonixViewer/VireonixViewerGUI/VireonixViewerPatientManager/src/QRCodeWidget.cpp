/*
 * Paints the widget's text as a QR code and reports how many modules a side such a code has. Both
 * paths encode with the same LOW error correction, so the reported size matches the painted
 * symbol.
 */
#include <vireonixviewerpatientmanager/QRCodeWidget.h>

#include <QDebug>
#include <QPainter>

#include <qrcodegen/qrcodegen.hpp>

#include <exception>

QRCodeWidget::QRCodeWidget(QWidget* parent) : QWidget(parent)
{
}

// Counts modules, not pixels; 0 stands for empty text or text too long to encode.
int QRCodeWidget::symbolSize(const QString& text)
{
    if (text.isEmpty())
        return 0;
    try {
        const QByteArray utf8 = text.toUtf8();
        return qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::LOW).getSize();
    } catch (const std::exception& e) {
        qWarning().noquote() << "QRCodeWidget::symbolSize - text cannot be encoded:" << e.what();
        return 0;
    }
}

void QRCodeWidget::paintEvent(QPaintEvent*)
{
    if (text.isEmpty())
        return;
    const QByteArray utf8 = text.toUtf8();
    try {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::LOW);
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
        const int size = code.getSize();
        // The offset of 3 leaves a margin one module wide at the left and top: module (2, 0)
        // starts at pixel (9, 3).
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (code.getModule(x, y))
                    painter.drawRect(3 * x + 3, 3 * y + 3, 3, 3);
    } catch (const std::exception& e) {
        qWarning().noquote() << "QRCodeWidget::paintEvent - text cannot be encoded:" << e.what();
    }
}
