#pragma once

#include <quillontest/SegmentPluginRun.h>

#include <platform/Folders.h>

#include <QStringList>

#include <gtest/gtest.h>

namespace quillontest {

// Expects the plug-in library lib<plugin>.so of the program folder to export its two entry
// points and nothing else; skips the test where the tool that lists the names is missing.
inline void expectOnlyEntryPoints(const QString& plugin)
{
    QStringList names;
    QString error;
    const int listed = exportedNames(vx::programFolder() + "/lib" + plugin + ".so", names, error);
    if (listed == 1)
        GTEST_SKIP() << error.toStdString();
    ASSERT_EQ(listed, 0) << error.toStdString();
    EXPECT_EQ(names, (QStringList{"create", "destroy"}));
}

} // namespace quillontest
