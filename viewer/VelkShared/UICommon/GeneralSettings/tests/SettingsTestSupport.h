#pragma once

#include "../../../../VireonixViewer/ViewerCommon/tests/MessageBoxAnswerer.h"
#include "../../../../../platform/Platform/tests/MountFixture.h"

#include <commonconfig/CommonConfig.h>
#include <platform/MountTable.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vx::test {

// Saves a picture of `widget` as <name>.png in $VX_SCREENSHOT_DIR when that is set.
inline void saveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// While it lives, the process's mount table is the fixture's (see MountFixture).
class FixtureMounts
{
public:
    FixtureMounts() { MountTable::setSystemTableForTests(&fixture.table()); }
    ~FixtureMounts() { MountTable::setSystemTableForTests(nullptr); }
    MountFixture fixture;
};

// A read-only file system (tmpfs mounted "ro") in a temporary folder; needs root.
class ReadOnlyFolder
{
public:
    ReadOnlyFolder()
    {
        m_mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                QStringLiteral("-o"), QStringLiteral("ro,size=1m"),
                                                                QStringLiteral("tmpfs"), m_dir.path()})
                    == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
    }
    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// The MySQL fields' texts and the like, for table checks.
inline bool shownAndEnabled(const QWidget* w)
{
    return w->isVisibleTo(w->window()) && w->isEnabled();
}

} // namespace vx::test
