#pragma once
// Set-up shared by the whole-window benchmarks.
#include <commonconfig/CommonConfig.h>

#include <QFileInfo>
#include <QSettings>
#include <QString>

#include <cstdio>

namespace windowbench {

// The common configuration names the embedded database file.
inline void configureDatabaseFile(const QString& file)
{
    auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    const QFileInfo info(file);
    settings->setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), info.absolutePath() + QLatin1Char('/'));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseName"), info.fileName());
    settings->sync();
}

// The window's log lines would bury the figures: only critical ones are shown.
inline void quietLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace windowbench
