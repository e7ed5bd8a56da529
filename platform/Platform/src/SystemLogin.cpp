/*
 * Checks a user's name and password through PAM, looks up the effective user and its groups, and
 * asks for a login by dialog or by an installed hook. The prompt fills a name and a password,
 * which the check then takes; the check empties the caller's password whatever the outcome.
 */
#include <platform/SystemLogin.h>

#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include <security/pam_appl.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vx {

namespace {

LoginPromptHook g_loginHook;

// Overwrites the bytes before clearing, because clear() alone lets go of the memory with its
// content still in it.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, std::size_t(bytes.size()));
    bytes.clear();
}

void wipe(QString& text)
{
    for (QChar& c : text)
        c = QChar(0);
    text.clear();
}

// Borrows the password bytes; they must outlive the PAM handle whose conversation uses them.
struct Credentials
{
    const char* password;
};

// Called back by PAM during the check. The array and its strings pass to PAM, which releases them
// with free(), so they must come from calloc and strdup.
int conversation(int count, const pam_message** messages, pam_response** responses, void* data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    const auto* credentials = static_cast<const Credentials*>(data);
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            replies[i].resp = strdup(credentials->password);
            break;
        case PAM_PROMPT_ECHO_ON:
            // A second name prompt gets nothing: the name was given at pam_start.
            replies[i].resp = strdup("");
            break;
        // Notices and error texts need no answer; their reply stays null from calloc.
        default:
            break;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace

QString effectiveUserName()
{
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

bool isEffectiveUserInGroup(const QString& group)
{
    const QByteArray groupName = group.toLocal8Bit();
    const ::group* target = getgrnam(groupName.constData());
    if (!target)
        return false;
    const gid_t wanted = target->gr_gid;
    // The primary group of the process is compared first; after that the account database decides,
    // not the supplementary groups the process holds.
    if (getegid() == wanted)
        return true;
    const passwd* entry = getpwuid(geteuid());
    if (!entry)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
        // When the room is too small, count comes back as the number needed: with 100 groups the
        // first call fails, sets 100, and the second call fits.
        groups.resize(std::size_t(count));
        if (getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    // Only the first count entries are filled; with 5 groups the other 59 of the 64 are no
    // memberships.
    for (int i = 0; i < count; ++i)
        if (groups[std::size_t(i)] == wanted)
            return true;
    return false;
}

bool checkSystemPassword(const QString& service, const QString& user, QString& password, QString* error)
{
    QByteArray secret = password.toUtf8();
    wipe(password);
    const QByteArray serviceName = service.toLocal8Bit();
    const QByteArray userName = user.toLocal8Bit();
    Credentials credentials{secret.constData()};
    pam_conv conv{conversation, &credentials};
    pam_handle_t* handle = nullptr;
    int result = pam_start(serviceName.constData(), userName.constData(), &conv, &handle);
    // The flag refuses accounts that have an empty password.
    if (result == PAM_SUCCESS)
        result = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // A right password is not enough: the account itself must be usable, for example not expired.
    if (result == PAM_SUCCESS)
        result = pam_acct_mgmt(handle, PAM_SILENT);
    // The text is fetched while the handle is still open; on success the error string is left
    // untouched.
    if (result != PAM_SUCCESS && error)
        *error = QString::fromLocal8Bit(pam_strerror(handle, result));
    if (handle)
        pam_end(handle, result);
    // Wiped only after pam_end, since the conversation reads the password from these bytes.
    wipe(secret);
    return result == PAM_SUCCESS;
}

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent), m_user(new QLineEdit(this)), m_password(new QLineEdit(this))
{
    setWindowTitle(tr("Log in"));
    m_user->setObjectName(QStringLiteral("userNameLineEdit"));
    m_password->setObjectName(QStringLiteral("passwordLineEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("User name:"), m_user);
    layout->addRow(tr("Password:"), m_password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString LoginDialog::userName() const
{
    return m_user->text();
}

// Empties the field as it hands the text over, so the dialog shows no password afterwards.
QString LoginDialog::takePassword()
{
    QString password = m_password->text();
    m_password->clear();
    return password;
}

// An empty hook brings the dialog back.
void setLoginPromptHook(LoginPromptHook hook)
{
    g_loginHook = std::move(hook);
}

// With the dialog, user and password are changed only when it is accepted. A hook replaces the
// dialog entirely, and its result is returned as it is.
bool promptForLogin(QString& user, QString& password, QWidget* parent)
{
    if (g_loginHook)
        return g_loginHook(user, password);
    LoginDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) {
        dialog.takePassword();
        return false;
    }
    user = dialog.userName();
    password = dialog.takePassword();
    return true;
}

} // namespace vx
