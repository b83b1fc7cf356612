#pragma once
// Plain texts made from Qt's TLS objects: SSL error lists, certificate
// descriptions with fingerprints, and cipher descriptions.

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslError>
#include <QString>

// Upper-cased hexadecimal pairs joined by ":" (a lone last digit when the
// length is odd). Colons already in hex are dropped first, so a text that
// arrives already paired keeps single colons.
QString hexWithColons(const QByteArray &hex);

// Each error's text followed by "\n".
QString sslErrorsText(const QList<QSslError> &errors);

// The subject's values of attribute joined by ","; empty when there is none.
QString certSubjectText(const QSslCertificate &certificate, QSslCertificate::SubjectInfo attribute);

// Issued to, issued by, validity and SHA-1/MD5 fingerprints, one labelled
// line each; "\n-\n" for a null certificate.
QString certificateDescription(const QSslCertificate &certificate);

// The certificate's digest as colon-separated upper-case pairs; empty for a
// null certificate.
QString certificateDigestText(const QSslCertificate &certificate,
                              QCryptographicHash::Algorithm algorithm);

// Authentication, encryption, key exchange, name, protocol and bit sizes.
QString sslCipherText(const QSslCipher &cipher);
