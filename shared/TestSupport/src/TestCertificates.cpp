/*
 * Builds a small certificate authority for TLS tests with OpenSSL and writes it out as PEM and
 * PKCS#12 files. generate() makes the keys first, then the CA certificate, whose name and key are
 * needed to issue the server and client certificates, and lastly a self-signed server certificate
 * outside that authority. Files are written only once all keys, certificates and the PKCS#12
 * container exist in memory. A failing step sets the error text and returns false, while the
 * owning pointers release the OpenSSL objects.
 */
#include <testsupport/TestCertificates.h>

#include <QDir>
#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace vx::test {

const char* const TestCertificates::kCaCommonName = "Vireonix Test HaldenRoot CA";
const char* const TestCertificates::kClientCommonName = "Vireonix Test Client";

namespace {

// One deleter type serves all the owning pointers, as overload resolution picks the matching
// OpenSSL free function.
struct Deleter
{
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(PKCS12* p) const { PKCS12_free(p); }
    // Frees the stack alone and not the certificates in it. generate() pushes a pointer that its
    // own Cert still owns, so freeing the elements here would release that certificate twice.
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter>;
using Cert = std::unique_ptr<X509, Deleter>;
using Bio = std::unique_ptr<BIO, Deleter>;

QString opensslError(const char* what)
{
    // Takes the oldest entry off OpenSSL's per-thread error queue, which is usually the root
    // cause; later entries stay queued.
    const unsigned long code = ERR_get_error();
    char text[256] = {0};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLatin1(text);
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the certificates from which values such as "hash" and "keyid:always"
    // are computed, so both need their public keys and names by now.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext() stores a copy, so the extension is freed here whether or not adding it
    // worked. Position -1 appends it at the end.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

enum class Kind { Ca, Server, Client };

// A certificate for `key`, signed by issuerKey (self-signed when issuer is null).
Cert makeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, Kind kind,
                     long serial)
{
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    // The version field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past keeps the certificate valid for a peer whose clock runs
    // slightly behind. It expires seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vireonix Tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // A self-signed certificate is its own signer. Its subject must be complete before this point,
    // because the next step copies it as the issuer name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    // The order matters for a self-signed certificate: the authority key identifier is taken from
    // the signer's subject key identifier, which is then the extension added just before it.
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash")
              && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    switch (kind) {
    case Kind::Ca:
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE")
             && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    // Clients match the host they connect to against the alternative names, so the server can be
    // reached both as localhost and as 127.0.0.1.
    case Kind::Server:
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment")
             && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth")
             && addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        break;
    case Kind::Client:
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment")
             && addExtension(cert.get(), signer, NID_ext_key_usage, "clientAuth");
        break;
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    // X509_sign() returns the signature's size, so zero or less means failure.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

bool writeBio(BIO* bio, const QString& path)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer: it must not be freed and is valid only while
    // the BIO lives.
    const long size = BIO_get_mem_data(bio, &data);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data, size) == size;
}

bool writeCertificatePem(X509* cert, const QString& path)
{
    Bio bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_X509(bio.get(), cert) == 1 && writeBio(bio.get(), path);
}

// With no cipher and no pass phrase callback the key is written as unencrypted PEM, so a server
// can load it without a prompt.
bool writeKeyPem(EVP_PKEY* key, const QString& path)
{
    Bio bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1
           && writeBio(bio.get(), path);
}

} // namespace

bool TestCertificates::generate(const QString& targetFolder, QString& error)
{
    error.clear();
    if (!QDir().mkpath(targetFolder)) {
        error = QStringLiteral("TestCertificates::generate - cannot create ") + targetFolder;
        return false;
    }
    // The paths are filled in before any file exists, so they say nothing about success; only the
    // return value does.
    folder = QDir(targetFolder).absolutePath();
    caCertificateFile = folder + QStringLiteral("/ca.pem");
    serverCertificateFile = folder + QStringLiteral("/server.pem");
    serverKeyFile = folder + QStringLiteral("/server.key");
    clientPkcs12File = folder + QStringLiteral("/client.pfx");
    clientCertificateFile = folder + QStringLiteral("/client.pem");
    untrustedServerCertificateFile = folder + QStringLiteral("/untrusted.pem");
    untrustedServerKeyFile = folder + QStringLiteral("/untrusted.key");
    clientPassPhrase = QByteArrayLiteral("test-pass-phrase");

    Key caKey(EVP_RSA_gen(2048));
    Key serverKey(EVP_RSA_gen(2048));
    Key clientKey(EVP_RSA_gen(2048));
    Key untrustedKey(EVP_RSA_gen(2048));
    if (!caKey || !serverKey || !clientKey || !untrustedKey) {
        error = opensslError("TestCertificates::generate - key generation failed");
        return false;
    }
    Cert ca = makeCertificate(kCaCommonName, caKey.get(), nullptr, nullptr, Kind::Ca, 1);
    // To makeCertificate() a null issuer means self-signed, so a failed CA must be caught here
    // rather than passed on.
    Cert server = ca ? makeCertificate("localhost", serverKey.get(), ca.get(), caKey.get(), Kind::Server, 2) : nullptr;
    Cert client = ca ? makeCertificate(kClientCommonName, clientKey.get(), ca.get(), caKey.get(), Kind::Client, 3)
                     : nullptr;
    // Has the same common name, kind and alternative names as the real server certificate. A
    // client that trusts only the test CA thus rejects it for its issuer and not for a host name
    // mismatch.
    Cert untrusted = makeCertificate("localhost", untrustedKey.get(), nullptr, nullptr, Kind::Server, 4);
    if (!ca || !server || !client || !untrusted) {
        error = opensslError("TestCertificates::generate - certificate creation failed");
        return false;
    }

    // The stack carries the CA certificate into the PKCS#12 container, next to the client's key
    // and certificate.
    std::unique_ptr<STACK_OF(X509), Deleter> chain(sk_X509_new_null());
    if (!chain || !sk_X509_push(chain.get(), ca.get())) {
        error = QStringLiteral("TestCertificates::generate - memory allocation error");
        return false;
    }
    // Default algorithms of OpenSSL 3: AES-256-CBC with PBKDF2, SHA-256 MAC.
    std::unique_ptr<PKCS12, Deleter> p12(PKCS12_create(clientPassPhrase.constData(), kClientCommonName,
                                                       clientKey.get(), client.get(), chain.get(), 0, 0, 0, 0, 0));
    if (!p12) {
        error = opensslError("TestCertificates::generate - PKCS#12 creation failed");
        return false;
    }
    Bio p12Bio(BIO_new(BIO_s_mem()));
    // The chain stops at the first failure; files written before that stay in the folder.
    const bool written = p12Bio && i2d_PKCS12_bio(p12Bio.get(), p12.get()) == 1
                         && writeBio(p12Bio.get(), clientPkcs12File)
                         && writeCertificatePem(ca.get(), caCertificateFile)
                         && writeCertificatePem(server.get(), serverCertificateFile)
                         && writeKeyPem(serverKey.get(), serverKeyFile)
                         && writeCertificatePem(client.get(), clientCertificateFile)
                         && writeCertificatePem(untrusted.get(), untrustedServerCertificateFile)
                         && writeKeyPem(untrustedKey.get(), untrustedServerKeyFile);
    if (!written) {
        error = QStringLiteral("TestCertificates::generate - cannot write the files into ") + folder;
        return false;
    }
    return true;
}

} // namespace vx::test
