// The last-session cache against the per-user settings file in a temporary data folder.

#include <vireonixviewermainuicore/ViewerStateCache.h>

#include <commonconfig/StoredPassword.h>
#include <testsupport/TempDataFolder.h>

#include <QSettings>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;
using vx::test::TempDataFolder;

namespace {

// The key is relative to the group open in `s`: "1/patientId" inside UserPatientSessions, the full
// path when no group is open.
QString plain(QSettings& s, const QString& key)
{
    return decryptStoredPassword(s.value(key).toString());
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and no
// settings left by another.
class ViewerStateCacheTest : public ::testing::Test
{
protected:
    // Writes a group of UserPatientSessions with the given plain values (encrypted unless raw).
    void writeGroup(const QString& group, const QString& patient, const QString& marker, const QString& time,
                    bool raw = false)
    {
        // Local to the call, so its destructor writes the values out before a cache loads them.
        QSettings s(ViewerStateCache::settingsFilePath(), QSettings::IniFormat);
        const auto put = [&](const char* key, const QString& value) {
            s.setValue(QStringLiteral("UserPatientSessions/") + group + QLatin1Char('/') + QLatin1String(key),
                       raw ? value : encryptStoredPassword(value));
        };
        put("patientId", patient);
        put("markerId", marker);
        put("eegTime", time);
    }
    // A null value removes the key. Unlike the session groups, this switch is stored as plain
    // text.
    void setRestore(const char* value)
    {
        QSettings s(ViewerStateCache::settingsFilePath(), QSettings::IniFormat);
        if (value)
            s.setValue(QStringLiteral("UserSettings/General/sessionCheckBox"), QString::fromLatin1(value));
        else
            s.remove(QStringLiteral("UserSettings/General/sessionCheckBox"));
    }

    TempDataFolder folder;
    // One time with a fraction and one without, because the stored text differs: only a fraction
    // other than zero adds digits after the seconds.
    const pt::ptime t1 = pt::time_from_string("2026-01-05 14:37:12.250000");
    const pt::ptime t2 = pt::time_from_string("2026-02-01 08:00:00");
};

TEST_F(ViewerStateCacheTest, StoresEncryptedGroupsRewritesInPlaceAndRestoresAfterARestart)
{
    {
        ViewerStateCache cache;
        cache.loadFromSettings();
        cache.storeSessionState(12, 345, t1);
        // No marker and no time are stored as values of their own, "-1" and "not-a-date-time", and
        // still take up a group.
        cache.storeSessionState(7, -1, pt::ptime(pt::not_a_date_time));
        cache.storeSessionState(12, 346, t2); // the same patient again: group "1" rewritten
        EXPECT_EQ(cache.storedMarkerId(12), 346);
    }
    QSettings s(ViewerStateCache::settingsFilePath(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("UserPatientSessions"));
    // Three stores but two patients, hence two groups, numbered in the order in which the patients
    // first came.
    EXPECT_EQ(s.childGroups(), (QStringList{"1", "2"}));
    EXPECT_EQ(plain(s, "1/patientId"), "12");
    EXPECT_EQ(plain(s, "1/markerId"), "346");
    EXPECT_EQ(plain(s, "1/eegTime"), "20260201T080000");
    EXPECT_EQ(plain(s, "2/patientId"), "7");
    EXPECT_EQ(plain(s, "2/markerId"), "-1");
    EXPECT_EQ(plain(s, "2/eegTime"), "not-a-date-time");
    EXPECT_NE(s.value("1/patientId").toString(), "12") << "stored encrypted";
    s.endGroup();

    // The viewer restarted: a new cache reads both patients back.
    ViewerStateCache restarted;
    restarted.loadFromSettings();
    EXPECT_EQ(restarted.storedMarkerId(12), 346);
    EXPECT_EQ(restarted.storedEegTime(12), t2);
    EXPECT_EQ(restarted.storedMarkerId(7), -1);
    EXPECT_TRUE(restarted.storedEegTime(7).is_not_a_date_time());
    // The same answer as for patient 7, whose stored marker is -1: the return value alone does not
    // tell a missing record from a record without a marker.
    EXPECT_EQ(restarted.storedMarkerId(99), -1) << "a patient without a record";
    EXPECT_TRUE(restarted.storedEegTime(99).is_not_a_date_time());

    // A fraction of a second travels as six digits.
    restarted.storeSessionState(7, 5, t1);
    // `restarted` is still alive here, so a store must reach the settings at once and not only
    // when the cache is destroyed.
    QSettings again(ViewerStateCache::settingsFilePath(), QSettings::IniFormat);
    // Still group 2: a cache that loaded the groups goes on using the names it found.
    EXPECT_EQ(plain(again, "UserPatientSessions/2/eegTime"), "20260105T143712.250000");
    ViewerStateCache third;
    third.loadFromSettings();
    EXPECT_EQ(third.storedEegTime(7), t1);
}

TEST_F(ViewerStateCacheTest, LoadingSkipsGroupsWithoutAPatientAndReadsBadTimesAsNone)
{
    writeGroup("1", "0", "1", "20260101T000000");
    writeGroup("2", "-4", "2", "20260101T000000");
    // Text that is no number reads as patient 0 and is skipped like groups 1 and 2, so the check
    // for 0 below covers it as well.
    writeGroup("3", "abc", "3", "20260101T000000");
    writeGroup("4", "5", "44", "2026-01-01 00:00:00");      // not the basic form
    writeGroup("5", "6", "x", "20261399T000000");           // no such date
    writeGroup("6", "8", "80", "20260101T000000");
    writeGroup("7", "8", "81", "20260102T000000");          // a later group of patient 8 wins
    writeGroup("8", "9", "90", "20260101T000000", true);    // not encrypted: no number
    ViewerStateCache cache;
    cache.loadFromSettings();
    for (int skipped : {0, -4, 9})
        EXPECT_EQ(cache.storedMarkerId(skipped), -1) << skipped;
    // A time that cannot be read costs only the time; the group's marker is kept.
    EXPECT_EQ(cache.storedMarkerId(5), 44);
    EXPECT_TRUE(cache.storedEegTime(5).is_not_a_date_time());
    EXPECT_EQ(cache.storedMarkerId(6), 0) << "a marker id that is no number reads as 0";
    EXPECT_TRUE(cache.storedEegTime(6).is_not_a_date_time());
    EXPECT_EQ(cache.storedMarkerId(8), 81);
    EXPECT_EQ(cache.storedEegTime(8), pt::time_from_string("2026-01-02 00:00:00"));

    // A new patient takes the count of groups plus one; a taken name moves on to the next free one.
    writeGroup("10", "3", "1", "20260101T000000");
    cache.storeSessionState(11, 1, t2);
    QSettings s(ViewerStateCache::settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(plain(s, "UserPatientSessions/11/patientId"), "11") << "nine groups: the count plus one is taken";
}

TEST_F(ViewerStateCacheTest, RestoreIsOfferedOnceAfterCreationOrAStoreAndOnlyWhenSwitchedOn)
{
    ViewerStateCache cache;
    EXPECT_FALSE(cache.isSessionRestoreEnabled()) << "missing key";
    setRestore("false");
    EXPECT_FALSE(cache.isSessionRestoreEnabled());
    setRestore("true");
    EXPECT_TRUE(cache.isSessionRestoreEnabled()) << "read at each call";
    // The question itself changes the state: the first call answers false and marks the restore as
    // done, so a caller must ask once and keep the answer.
    EXPECT_FALSE(cache.restoreAlreadyDone());
    EXPECT_TRUE(cache.restoreAlreadyDone());
    cache.storeSessionState(3, 4, t1);
    EXPECT_FALSE(cache.restoreAlreadyDone()) << "a store offers it again";
    EXPECT_TRUE(cache.restoreAlreadyDone());

    // Switched off, closing a patient still writes its state.
    setRestore(nullptr);
    cache.storeSessionState(4, 9, t2);
    ViewerStateCache other;
    other.loadFromSettings();
    EXPECT_EQ(other.storedMarkerId(4), 9);
}

} // namespace
