/*
 * Checks that the source can be opened, then creates the target and writes one fixed EDF header to
 * it, reporting failures through a false return and the error text.
 */
#include <vireonixviewerpatientmanager/EEG2EDFConverter.h>

#include <QFile>

EEG2EDFConverter::EEG2EDFConverter() = default;
EEG2EDFConverter::~EEG2EDFConverter() = default;

bool EEG2EDFConverter::convertToEDF(QString& source, QString& target, QString& error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Error during opening source file: ") + source;
        return false;
    }
    QFile out(target);
    // NewOnly makes the open fail if the target exists, so the remove() further down can only
    // delete a file created by this call.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = QStringLiteral("Unable to open the destination file: ") + target;
        return false;
    }
    // A 256-byte header without signals or data records.
    QByteArray header = QByteArray("0").leftJustified(8, ' ');
    header += QByteArray("X X X X").leftJustified(80, ' ');
    header += QByteArray("Startdate X X X X").leftJustified(80, ' ');
    // Date and time, eight characters each with no separator; the widths add up to
    // 8+80+80+16+8+44+8+8+4 = 256.
    header += QByteArray("01.01.0000.00.00");
    header += QByteArray("256").leftJustified(8, ' ');
    header += QByteArray().leftJustified(44, ' ');
    header += QByteArray("0").leftJustified(8, ' ');
    header += QByteArray("1").leftJustified(8, ' ');
    header += QByteArray("0").leftJustified(4, ' ');
    // flush() pushes out buffered bytes, so a late write error is still caught here.
    if (out.write(header) != header.size() || !out.flush()) {
        error = QStringLiteral("Error during read-write process of EEG data.");
        out.close();
        out.remove();
        return false;
    }
    return true;
}
