/*
 * Checks group membership, the login prompt and the password check against the accounts of the
 * machine it runs on, with made-up names for the failing cases. The dialog test opens the real
 * modal dialog and operates it from a timer.
 */
#include <platform/SystemLogin.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

TEST(SystemLoginTest, GroupMembershipOfTheEffectiveUser)
{
    const group* primary = getgrgid(getegid());
    ASSERT_NE(primary, nullptr);
    EXPECT_TRUE(vx::isEffectiveUserInGroup(QString::fromLocal8Bit(primary->gr_name)));
    EXPECT_FALSE(vx::isEffectiveUserInGroup("vx-no-such-group"));
    EXPECT_FALSE(vx::isEffectiveUserInGroup(""));
    EXPECT_EQ(vx::effectiveUserName(), QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
}

TEST(SystemLoginTest, TheLoginDialogStartsEmptyAndGivesWhatWasEnteredOnlyWhenAccepted)
{
    for (bool accept : {true, false}) {
        // Set before promptForLogin, which blocks until the dialog closes; the timer fires in the
        // dialog's event loop.
        QTimer::singleShot(50, [accept] {
            auto* dialog = qobject_cast<vx::LoginDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->userNameEdit()->text().isEmpty());
            EXPECT_TRUE(dialog->passwordEdit()->text().isEmpty());
            EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
            dialog->userNameEdit()->setText("anna");
            dialog->passwordEdit()->setText("pw");
            accept ? dialog->accept() : dialog->reject();
        });
        QString user, password;
        EXPECT_EQ(vx::promptForLogin(user, password), accept);
        // Text was typed in both rounds, so empty results after a reject show that the entry was
        // dropped.
        EXPECT_EQ(user, accept ? "anna" : "");
        EXPECT_EQ(password, accept ? "pw" : "");
    }
}

TEST(SystemLoginTest, AnUnknownServiceOrUserFailsWithAReason)
{
    // Not empty at first, so the last check shows that a failed login clears the caller's password
    // too.
    QString password = "x";
    QString reason;
    EXPECT_FALSE(vx::checkSystemPassword("vx-no-such-service", "vx-no-such-user", password, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(password.isEmpty());
}
