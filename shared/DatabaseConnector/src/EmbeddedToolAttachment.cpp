#include <databaseconnector/EmbeddedToolAttachment.h>

#include <platform/EmbeddedFirebird.h>

#include <QFile>
#include <QFileInfo>

#include <ibase.h>

#include <algorithm>

EmbeddedToolAttachment::EmbeddedToolAttachment(const QString& databasePath)
{
    if (!QFileInfo(databasePath).isFile())
        return;
    vx::useSharedEmbeddedFirebird();
    const QByteArray path = QFile::encodeName(databasePath);
    constexpr char user[] = "SYSDBA";
    constexpr short userLength = sizeof(user) - 1;
    char parameters[3 + userLength] = {isc_dpb_version1, isc_dpb_user_name, char(userLength)};
    std::copy(user, user + userLength, parameters + 3);
    ISC_STATUS_ARRAY status{};
    isc_db_handle attachment = 0;
    const vx::EmbeddedFirebirdAttachLock attaching;
    if (isc_attach_database(status, 0, path.constData(), &attachment, short(sizeof(parameters)), parameters))
        return;
    // An attachment on a lock table of its own stays for the rest of the process (see there).
    if (vx::checkEmbeddedFirebirdAttachment())
        m_attachment = attachment;
}

EmbeddedToolAttachment::~EmbeddedToolAttachment()
{
    if (!m_attachment)
        return;
    ISC_STATUS_ARRAY status{};
    isc_db_handle attachment = m_attachment;
    const vx::EmbeddedFirebirdAttachLock detaching;
    isc_detach_database(status, &attachment);
}
