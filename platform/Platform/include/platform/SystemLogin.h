#pragma once

// The system's accounts: group membership of the effective user, the effective user's name,
// a password check through PAM, and a login dialog that asks for name and password.

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;

namespace vx {

// The effective user's account name; empty when it cannot be read.
QString effectiveUserName();

// Whether the effective user belongs to the group (primary or supplementary); false for an
// unknown group.
bool isEffectiveUserInGroup(const QString& group);

// Checks name and password through PAM for the service (authentication and account check).
// The password is overwritten and cleared before the function returns; it is never logged.
// False with a reason in error (the reason never holds the password).
bool checkSystemPassword(const QString& service, const QString& user, QString& password, QString* error = nullptr);

// Name and password, nothing preset. Accepted with OK, rejected with Cancel or Escape.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LoginDialog(QWidget* parent = nullptr);

    QString userName() const;
    // The entered password; the field is emptied.
    QString takePassword();

    QLineEdit* userNameEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
};

// Asks for name and password: the login dialog, or the test hook while one is set. False when
// the user cancelled.
using LoginPromptHook = std::function<bool(QString& user, QString& password)>;
void setLoginPromptHook(LoginPromptHook hook);
bool promptForLogin(QString& user, QString& password, QWidget* parent = nullptr);

} // namespace vx
