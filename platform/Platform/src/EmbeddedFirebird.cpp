#include <platform/EmbeddedFirebird.h>

#include <platform/Folders.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace vx {

QString useSharedEmbeddedFirebird()
{
    static std::once_flag once;
    static QString folder;
    std::call_once(once, [] {
        const QString ours = QDir::cleanPath(programFolder());
        const QString inherited = qEnvironmentVariable("FIREBIRD");
        if (QFileInfo::exists(ours + QLatin1Char('/') + QLatin1String(EmbeddedFirebirdConfigFile))) {
            if (!inherited.isEmpty() && QDir::cleanPath(inherited) != ours)
                qInfo().noquote() << QStringLiteral("useSharedEmbeddedFirebird - FIREBIRD pointed at ") + inherited
                                         + QStringLiteral("; the embedded engine uses the configuration beside the "
                                                          "programs instead.");
            qputenv("FIREBIRD", QFile::encodeName(ours));
            folder = ours;
            return;
        }
        folder = inherited;
        if (folder.isEmpty())
            qWarning().noquote() << QStringLiteral("useSharedEmbeddedFirebird - no ")
                                        + QLatin1String(EmbeddedFirebirdConfigFile)
                                        + QStringLiteral(" beside the programs in ") + ours
                                        + QStringLiteral("; the embedded database can be held by one process only.");
    });
    return folder;
}

} // namespace vx
