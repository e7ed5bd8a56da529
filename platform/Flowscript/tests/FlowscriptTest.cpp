#include <flowbase/Velkengine.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

TEST(Flowscript, RefusesEveryModuleThroughTheEngineFailurePath)
{
    Algorithm alg;
    struct_algmodule m;
    m.name = QStringLiteral("spectral");
    m.library = QStringLiteral("@spectralModule");
    alg.modules << m;

    vx::test::LogCapture log;
    Velkengine engine;
    EXPECT_EQ(engine.load(alg), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Matlab modules are not supported on this platform")));
    EXPECT_TRUE(log.contains(QStringLiteral("Matlab module 'spectralModule'")));
    EXPECT_TRUE(log.contains(QStringLiteral("Instantiation of module spectral failed with an error in the constructor.")));
    EXPECT_EQ(engine.exit(), 0);
}

TEST(Flowscript, ExportsOnlyTheEntryPoints)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    QCoreApplication::applicationDirPath() + QStringLiteral("/libFlowscript.so")});
    ASSERT_TRUE(nm.waitForFinished(10000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList names;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.section(QLatin1Char(' '), -1);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("create"), QStringLiteral("destroy")}));
}
