#include "selfsignedcertificate.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject in the context, as a self-signed extension needs.
    X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores its own copy, so the local extension is freed either way.
    X509_EXTENSION_free(extension);
    return added;
}

bool setRandomSerial(X509 *certificate)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // Serials are signed DER integers; clearing the top bit of the first byte keeps the 16 bytes a
    // positive number.
    bytes[0] &= 0x7f; // keep the serial positive
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_bin2bn(bytes, sizeof bytes, nullptr),
                                                       BN_free);
    return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate));
}

} // namespace

SelfSignedCertificate::SelfSignedCertificate()
{
    // On failure only the certificate is freed, which makes isValid false; the key, if made, is
    // released by the destructor.
    if (!build()) {
        X509_free(m_certificate);
        m_certificate = nullptr;
    }
}

SelfSignedCertificate::~SelfSignedCertificate()
{
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

bool SelfSignedCertificate::build()
{
    m_key = EVP_EC_gen("P-256");
    m_certificate = X509_new();
    if (!m_key || !m_certificate)
        return false;
    X509_NAME *name = X509_get_subject_name(m_certificate);
    const auto text = [](const char *s) { return reinterpret_cast<const unsigned char *>(s); };
    // Version 2 is X.509 v3, which extensions need. The chain stops at the first failing step, and
    // the certificate is valid from an hour back, to allow for clock skew, to a week ahead.
    return X509_set_version(m_certificate, 2) == 1 && setRandomSerial(m_certificate)
           && X509_gmtime_adj(X509_getm_notBefore(m_certificate), -3600)
           && X509_gmtime_adj(X509_getm_notAfter(m_certificate), 7L * 24 * 3600)
           && X509_set_pubkey(m_certificate, m_key) == 1
           && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, text("Tovrin Test Server"), -1, -1, 0) == 1
           && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, text("127.0.0.1"), -1, -1, 0) == 1
           && X509_set_issuer_name(m_certificate, name) == 1
           && addExtension(m_certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
           && X509_sign(m_certificate, m_key, EVP_sha256()) > 0;
}

QByteArray SelfSignedCertificate::pem() const
{
    if (!m_certificate)
        return QByteArray();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), m_certificate) != 1)
        return QByteArray();
    char *data = nullptr;
    // The data stays owned by the BIO, so it is copied into the QByteArray before the BIO is
    // freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(size));
}
