/*
 * Checks which mount a path belongs to and which drive kind follows from it. The classification
 * and link tests run on MountFixture, which creates real folders and a matching mountinfo text, so
 * that links and ".." can be resolved on disk. The others parse hand-written text with
 * fromMountInfo or load a table through fromFile and system. Paths are then put to kindOf and
 * driveOf, which have to agree on the mount.
 */
#include "MountFixture.h"

#include <platform/MountTable.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using vx::DriveKind;

TEST(MountTable, PathsAreClassifiedByTheLongestMountHoldingThem)
{
    vx::test::MountFixture fixture;
    const vx::MountTable& table = fixture.table();
    // The eleven mounts of the fixture and its line for "/".
    ASSERT_EQ(table.entries().size(), 12);
    struct Case
    {
        const char* path; // below the fixture's root; empty: the root "/" itself
        DriveKind kind;
        const char* mountPoint;
    };
    // "share/localer" and "diskette" begin with the text of a mount point but lie outside it, so a
    // match has to end at a folder border. "card" has to come out Removable although its own
    // sys-block folder holds no removable file; the flag lies one folder up, in sdc.
    const Case cases[] = {
        {"disk/eeg/a.edf", DriveKind::Fixed, "disk"},
        {"disk", DriveKind::Fixed, "disk"},
        {"share/eeg/a.edf", DriveKind::Remote, "share"},
        {"share/local/a.edf", DriveKind::Fixed, "share/local"},
        {"share/localer/a.edf", DriveKind::Remote, "share"},
        {"nfs/x", DriveKind::Remote, "nfs"},
        {"ssh/x", DriveKind::Remote, "ssh"},
        {"my share/x.edf", DriveKind::Remote, "my share"},
        {"usb/rec/a.edf", DriveKind::Removable, "usb"},
        {"card/a.edf", DriveKind::Removable, "card"},
        {"cd/a.edf", DriveKind::Removable, "cd"},
        {"ram/a.edf", DriveKind::Unsupported, "ram"},
        {"proc/self", DriveKind::Unsupported, "proc"},
        {"diskette/a.edf", DriveKind::Fixed, nullptr}, // not a mount: the root's disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = fixture.path(c.path);
        EXPECT_EQ(table.kindOf(path), c.kind);
        const vx::MountEntry* drive = table.driveOf(path);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->mountPoint, c.mountPoint ? fixture.path(c.mountPoint) : QString("/"));
    }
    // Written with "..", "." and doubled slashes, the path is taken in its clean form.
    EXPECT_EQ(table.kindOf(fixture.path("disk/../share//eeg/./a.edf")), DriveKind::Remote);
    // The table text holds "my\040share"; the entry has to give it back with a real blank.
    EXPECT_EQ(table.driveOf(fixture.path("my share"))->source, "//srv/my share");
}

TEST(MountTable, LinksInThePathAreFollowedToTheirMount)
{
    vx::test::MountFixture fixture;
    // new.edf is never created, so the link has to be followed from the part of the path that
    // exists.
    ASSERT_TRUE(QFile::link(fixture.path("share/eeg"), fixture.path("disk/to-share")));
    QDir().mkpath(fixture.path("share/eeg"));
    EXPECT_EQ(fixture.table().kindOf(fixture.path("disk/to-share/new.edf")), DriveKind::Remote);
}

TEST(MountTable, LaterMountOnTheSamePointHidesTheEarlierOne)
{
    const QString text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         "2 1 0:40 / /srv/eeg rw - ext4 /dev/sda2 rw\n"
                         "3 2 0:41 / /srv/eeg rw - nfs srv:/eeg rw,vers=3\n";
    // Without a sys-block folder there is no removable flag to read, and the ext4 root still
    // counts as Fixed.
    const vx::MountTable table = vx::MountTable::fromMountInfo(text, "/nonexistent");
    EXPECT_EQ(table.kindOf("/srv/eeg/a.edf"), DriveKind::Remote);
    EXPECT_EQ(table.kindOf("/srv/eegx"), DriveKind::Fixed);
}

TEST(MountTable, DamagedLinesAreSkippedAndAnEmptyTableHoldsNothing)
{
    const QString text = "garbage\n"
                         "5 1 8:1 / /data rw\n"                       // no separator
                         "6 1 8:1 / relative rw - ext4 /dev/sda1 rw\n" // not absolute
                         "7 1 8:1 / /ok rw shared:3 master:2 - xfs /dev/sdd rw\n"
                         "8 1 8:1 / /notype rw -\n";
    const vx::MountTable table = vx::MountTable::fromMountInfo(text, "/nonexistent");
    ASSERT_EQ(table.entries().size(), 1);
    EXPECT_EQ(table.entries().first().fileSystemType, "xfs");
    EXPECT_EQ(table.kindOf("/ok/x"), DriveKind::Fixed);
    // The one entry left is /ok and no line mounts "/", so this path lies on no drive.
    EXPECT_EQ(table.kindOf("/elsewhere"), DriveKind::None);

    const vx::MountTable none = vx::MountTable::fromFile("/nonexistent/mountinfo");
    EXPECT_TRUE(none.entries().isEmpty());
    EXPECT_EQ(none.driveOf("/"), nullptr);
    EXPECT_EQ(none.kindOf("/tmp"), DriveKind::None);
}

TEST(MountTable, TheSystemTableHoldsTheRootAndProc)
{
    const vx::MountTable table = vx::MountTable::system();
    ASSERT_NE(table.driveOf("/"), nullptr);
    EXPECT_EQ(table.kindOf("/proc/self/status"), DriveKind::Unsupported);
}
