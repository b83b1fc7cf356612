#pragma once
// The check of a signed software package before it is installed.
//
// A package is a CMS signed-data file that carries its content, as
// "openssl cms -sign -nodetach -binary" writes it (S/MIME, PEM or DER). It
// verifies when its signature holds, its signers' certificates chain to the
// publisher's certificate (which may be the signer's own or one that issued it),
// and every signer's subject is the publisher's subject. Only then is the signed
// content written out, so nothing unverified reaches the disk.

#include <QByteArray>
#include <QString>

namespace platform {

enum class PackageCheck {
    Verified,
    Unreadable,     // the package file cannot be read
    NotSigned,      // no signed data with its content inside
    BadSignature,   // altered, or signed by no one the publisher stands for
    OtherPublisher, // a valid signature of another subject
    NoPublisher,    // the publisher's certificate is missing or unreadable
    NotWritten,     // verified, but the content could not be written out
};

struct PackagePublisher
{
    QByteArray certificate; // PEM or DER
    QString subject;        // RFC 2253, as "openssl x509 -noout -subject -nameopt RFC2253" prints it
};

// True when packages can verify against the publisher: its certificate reads
// and its subject is given.
bool isUsablePublisher(const PackagePublisher &publisher);

// Verifies the package at packagePath for publisher and writes its content to
// payloadPath, a new file that only this user can read and write.
PackageCheck verifySignedPackage(const QString &packagePath, const PackagePublisher &publisher,
                                 const QString &payloadPath);

} // namespace platform
