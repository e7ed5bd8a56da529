#include <fetchwell/RecordingStates.h>

#include <QRegularExpression>

namespace fetchwell {

QString toDatabaseTimeText(const QDateTime& time)
{
    QString text = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const int ms = time.time().msec();
    if (ms != 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return text;
}

QDateTime fromDatabaseTimeText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,6}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return QDateTime();
    QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return QDateTime();
    const QString fraction = match.captured(2);
    if (!fraction.isEmpty()) {
        const int micro = (fraction + QStringLiteral("000000").left(6 - fraction.size())).toInt();
        time = time.addMSecs(micro / 1000);
    }
    return time;
}

QString recordingRowPath(const QString& fileName)
{
    QString path = fileName;
    path.replace(QLatin1String(kPackageSuffix), QLatin1String(kRecordingSuffix));
    return path;
}

bool isValidNotificationIdentifier(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool parsePackageCount(const QString& text, int& count)
{
    count = 0;
    if (text.isEmpty() || text.size() > 6)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int value = text.toInt();
    if (value > kMaxHttpPackages)
        return false;
    count = value;
    return true;
}

void registerRecordingMetaTypes()
{
    qRegisterMetaType<newFilesContainer>("newFilesContainer");
    qRegisterMetaType<QList<newFilesContainer>>("QList<newFilesContainer>");
}

} // namespace fetchwell

bool newFilesContainer::operator==(const newFilesContainer& o) const
{
    return patientID == o.patientID && fileAssocID == o.fileAssocID && GUID == o.GUID
           && connectionState == o.connectionState && filePath == o.filePath && failedAttempts == o.failedAttempts
           && numberHTTPPackages == o.numberHTTPPackages && packageNumber == o.packageNumber
           && isSystemReport == o.isSystemReport;
}
