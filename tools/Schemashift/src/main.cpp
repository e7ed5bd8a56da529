/*
 * Builds the application, names it before migrate() because --version prints name and version, and
 * turns a non-zero result into -1, which a POSIX shell sees as 255.
 */
#include "SchemashiftApp.h"

#include <cstdio>
#include <memory>
#include <new>

int main(int argc, char* argv[])
{
    std::unique_ptr<SchemashiftApp> app(new (std::nothrow) SchemashiftApp(argc, argv));
    if (!app) {
        std::fputs("Cricital Error: Application must be terminated", stderr);
        return -1;
    }
    QCoreApplication::setApplicationName(QStringLiteral("Schemashift"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2.0"));
    const int result = app->migrate();
    app.reset();
    return result == 0 ? 0 : -1;
}
