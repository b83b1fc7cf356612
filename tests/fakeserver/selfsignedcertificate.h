#pragma once
// A fresh key and self-signed certificate for 127.0.0.1 and localhost, made in
// memory; every instance has a new key, so a new fingerprint.

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/x509.h>

class SelfSignedCertificate
{
public:
    SelfSignedCertificate();
    ~SelfSignedCertificate();
    SelfSignedCertificate(const SelfSignedCertificate &) = delete;
    SelfSignedCertificate &operator=(const SelfSignedCertificate &) = delete;

    bool isValid() const { return m_certificate != nullptr; }
    X509 *certificate() const { return m_certificate; }
    EVP_PKEY *key() const { return m_key; }
    QByteArray pem() const;

private:
    bool build();

    EVP_PKEY *m_key = nullptr;
    X509 *m_certificate = nullptr;
};
