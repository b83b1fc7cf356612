#include "platform/signed-package.h"

#include <QFile>
#include <QtDebug>

// pem.h first: cms.h declares the PEM reader of CMS only after it.
#include <openssl/pem.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>

namespace platform {

namespace {

struct OpenSslFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
    void operator()(CMS_ContentInfo *cms) const { CMS_ContentInfo_free(cms); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(X509_STORE *store) const { X509_STORE_free(store); }
    void operator()(STACK_OF(X509) *certificates) const { sk_X509_free(certificates); }
};
template <typename T>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

void logOpenSslErrors(const char *what)
{
    QByteArray reasons;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        if (!reasons.isEmpty())
            reasons += "; ";
        reasons += text;
    }
    qWarning("signed package: %s%s%s", what, reasons.isEmpty() ? "" : ": ", reasons.constData());
}

OpenSslPtr<X509> readCertificate(const QByteArray &data)
{
    OpenSslPtr<BIO> bio(BIO_new_mem_buf(data.constData(), data.size()));
    OpenSslPtr<X509> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        ERR_clear_error();
        const auto *der = reinterpret_cast<const unsigned char *>(data.constData());
        certificate.reset(d2i_X509(nullptr, &der, data.size()));
    }
    return certificate;
}

// The package in any of the three forms the signing tool writes.
OpenSslPtr<CMS_ContentInfo> readPackage(const QByteArray &data)
{
    OpenSslPtr<BIO> bio(BIO_new_mem_buf(data.constData(), data.size()));
    OpenSslPtr<CMS_ContentInfo> cms(d2i_CMS_bio(bio.get(), nullptr));
    if (!cms) {
        bio.reset(BIO_new_mem_buf(data.constData(), data.size()));
        cms.reset(PEM_read_bio_CMS(bio.get(), nullptr, nullptr, nullptr));
    }
    if (!cms) {
        bio.reset(BIO_new_mem_buf(data.constData(), data.size()));
        BIO *detachedContent = nullptr;
        cms.reset(SMIME_read_CMS(bio.get(), &detachedContent));
        if (detachedContent) {
            // Content beside the signature is not what was signed into the package.
            BIO_free(detachedContent);
            cms.reset();
        }
    }
    ERR_clear_error();
    return cms;
}

QString subjectText(X509 *certificate)
{
    OpenSslPtr<BIO> out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
    char *text = nullptr;
    const long length = BIO_get_mem_data(out.get(), &text);
    return QString::fromUtf8(text, int(length));
}

QString normalisedSubject(QString subject)
{
    subject = subject.trimmed();
    if (subject.startsWith(QLatin1String("subject=")))
        subject = subject.mid(8).trimmed();
    return subject;
}

bool writePrivateFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.flush()) {
        file.remove();
        return false;
    }
    return true;
}

} // namespace

bool isUsablePublisher(const PackagePublisher &publisher)
{
    return readCertificate(publisher.certificate) && !normalisedSubject(publisher.subject).isEmpty();
}

PackageCheck verifySignedPackage(const QString &packagePath, const PackagePublisher &publisher,
                                 const QString &payloadPath)
{
    const OpenSslPtr<X509> publisherCertificate = readCertificate(publisher.certificate);
    const QString publisherSubject = normalisedSubject(publisher.subject);
    if (!publisherCertificate || publisherSubject.isEmpty()) {
        qWarning("signed package: no publisher is configured");
        return PackageCheck::NoPublisher;
    }

    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        return PackageCheck::Unreadable;
    const QByteArray data = file.readAll();
    file.close();

    const OpenSslPtr<CMS_ContentInfo> cms = readPackage(data);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get())) {
        qWarning("signed package: %s holds no signed content", qUtf8Printable(packagePath));
        return PackageCheck::NotSigned;
    }

    const OpenSslPtr<X509_STORE> store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), publisherCertificate.get());
    // The publisher's certificate is the anchor, whether or not it is a root;
    // a code-signing certificate is no mail certificate, so any purpose will do.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);

    // The content is kept in memory until every check has passed.
    const OpenSslPtr<BIO> content(BIO_new(BIO_s_mem()));
    if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, content.get(), CMS_BINARY) != 1) {
        logOpenSslErrors("the signature does not verify");
        return PackageCheck::BadSignature;
    }
    const OpenSslPtr<STACK_OF(X509)> signers(CMS_get0_signers(cms.get()));
    const int signerCount = signers ? sk_X509_num(signers.get()) : 0;
    if (signerCount == 0)
        return PackageCheck::BadSignature;
    for (int i = 0; i < signerCount; ++i) {
        const QString subject = subjectText(sk_X509_value(signers.get(), i));
        if (subject != publisherSubject) {
            qWarning("signed package: signed by %s, not by the publisher", qUtf8Printable(subject));
            return PackageCheck::OtherPublisher;
        }
    }

    char *bytes = nullptr;
    const long length = BIO_get_mem_data(content.get(), &bytes);
    if (!writePrivateFile(payloadPath, QByteArray::fromRawData(bytes, int(length))))
        return PackageCheck::NotWritten;
    return PackageCheck::Verified;
}

} // namespace platform
