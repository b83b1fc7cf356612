/*
 * The publisher is read first, then the package, then its signature is checked against a store
 * holding only the publisher's certificate, then every signer's subject is compared, and only then
 * is the embedded content written out. OpenSslPtr frees each OpenSSL object on every early return.
 * The error queue is cleared after failures that are expected, so logOpenSslErrors reports only
 * the failure it is called for.
 */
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

// One overload per OpenSSL type, so OpenSslPtr<T> picks the matching free function.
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
    // ERR_get_error pops one code at a time and returns 0 when the queue is empty, so this drains
    // it.
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        if (!reasons.isEmpty())
            reasons += "; ";
        reasons += text;
    }
    // For example "signed package: the signature does not verify: reason one; reason two", or just
    // the first part when the queue held nothing.
    qWarning("signed package: %s%s%s", what, reasons.isEmpty() ? "" : ": ", reasons.constData());
}

OpenSslPtr<X509> readCertificate(const QByteArray &data)
{
    OpenSslPtr<BIO> bio(BIO_new_mem_buf(data.constData(), data.size()));
    OpenSslPtr<X509> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        // The failed PEM attempt leaves errors queued; cleared so they are not reported later as
        // if the DER read had failed.
        ERR_clear_error();
        const auto *der = reinterpret_cast<const unsigned char *>(data.constData());
        // d2i_X509 advances der, which is why a copy of the pointer is passed.
        certificate.reset(d2i_X509(nullptr, &der, data.size()));
    }
    return certificate;
}

// The package in any of the three forms the signing tool writes, read
// straight from its file: the file's bytes are not kept beside what they
// parse into.
OpenSslPtr<CMS_ContentInfo> readPackage(BIO *file)
{
    OpenSslPtr<CMS_ContentInfo> cms(d2i_CMS_bio(file, nullptr));
    // Each later form rereads the file from its start, and only when the rewind works.
    if (!cms && BIO_reset(file) == 0)
        cms.reset(PEM_read_bio_CMS(file, nullptr, nullptr, nullptr));
    if (!cms && BIO_reset(file) == 0) {
        BIO *detachedContent = nullptr;
        cms.reset(SMIME_read_CMS(file, &detachedContent));
        if (detachedContent) {
            // Content beside the signature is not what was signed into the package.
            BIO_free(detachedContent);
            cms.reset();
        }
    }
    // Errors from the forms that did not match would otherwise surface in a later
    // logOpenSslErrors.
    ERR_clear_error();
    return cms;
}

QString subjectText(X509 *certificate)
{
    OpenSslPtr<BIO> out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
    char *text = nullptr;
    // The memory BIO's text is not NUL-terminated, so its length is used; the QString copies it
    // before out is freed.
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

bool writePrivateFile(const QString &path, const ASN1_OCTET_STRING &data)
{
    QFile file(path);
    // NewOnly fails when the path exists, so an existing file is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const qint64 length = ASN1_STRING_length(&data);
    if (file.write(reinterpret_cast<const char *>(ASN1_STRING_get0_data(&data)), length) != length
        || !file.flush()) {
        // A partly written payload is removed, so no truncated content is left behind.
        file.remove();
        return false;
    }
    return true;
}

} // namespace

bool isUsablePublisher(const PackagePublisher &publisher)
{
    // The same two checks verifySignedPackage makes before it opens the package.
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

    const OpenSslPtr<BIO> file(BIO_new_file(QFile::encodeName(packagePath).constData(), "rb"));
    if (!file) {
        ERR_clear_error();
        return PackageCheck::Unreadable;
    }
    const OpenSslPtr<CMS_ContentInfo> cms = readPackage(file.get());
    // Detached signed data has no content inside to verify or write, so it is refused like
    // unsigned data.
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

    // The signature is checked over the content where it lies in the package,
    // and the content written out only once every check has passed.
    if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, nullptr, CMS_BINARY) != 1) {
        logOpenSslErrors("the signature does not verify");
        return PackageCheck::BadSignature;
    }
    // The stack is freed here; the certificates in it stay owned by cms.
    const OpenSslPtr<STACK_OF(X509)> signers(CMS_get0_signers(cms.get()));
    const int signerCount = signers ? sk_X509_num(signers.get()) : 0;
    if (signerCount == 0)
        return PackageCheck::BadSignature;
    for (int i = 0; i < signerCount; ++i) {
        const QString subject = subjectText(sk_X509_value(signers.get(), i));
        // An exact string match against the normalised subject, both in RFC 2253 form; a single
        // signer of another subject fails the package.
        if (subject != publisherSubject) {
            qWarning("signed package: signed by %s, not by the publisher", qUtf8Printable(subject));
            return PackageCheck::OtherPublisher;
        }
    }

    ASN1_OCTET_STRING *const *content = CMS_get0_content(cms.get());
    // NotWritten also covers a payloadPath that already exists.
    if (!content || !*content || !writePrivateFile(payloadPath, **content))
        return PackageCheck::NotWritten;
    return PackageCheck::Verified;
}

} // namespace platform
