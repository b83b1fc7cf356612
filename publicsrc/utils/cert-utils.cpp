/*
 * Formats SSL certificate and cipher details as plain multi-line text, where each line is a label
 * padded with spaces to a fixed width, then the value and a newline. certificateDescription lists
 * subject and issuer names, the serial number, the validity dates and SHA1 and MD5 fingerprints
 * under section headings. hexWithColons groups hex digits in colon-separated pairs for the serial
 * number and the fingerprints.
 */
#include "utils/cert-utils.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

namespace {

// 28 leaves room after "OrganizationalUnitName(OU):", 27 characters, the longest name label; dates
// and cipher fields use narrower columns.
const int kNameLabelWidth = 28;
const int kDateLabelWidth = 14;
const int kCipherLabelWidth = 17;

QString labelled(const QString &label, int width, const QString &value)
{
    // leftJustified pads but does not truncate, so a label longer than width just pushes the value
    // to the right.
    return label.leftJustified(width) + value + QLatin1Char('\n');
}

QString orNotPart(const QString &value)
{
    // An empty value, where the certificate lacks the attribute, shows a translated placeholder
    // instead.
    return value.isEmpty() ? QObject::tr("<Not Part of Certificate>") : value;
}

QString issuerText(const QSslCertificate &certificate, QSslCertificate::SubjectInfo attribute)
{
    // Several values for one attribute are joined with commas.
    return certificate.issuerInfo(attribute).join(QLatin1Char(','));
}

// Common names, organizations and organizational units of one side.
template <typename Reader>
QString namesSection(const QSslCertificate &certificate, Reader read)
{
    // read is either certSubjectText or issuerText, so one layout serves both "Issued To" and
    // "Issued By".
    return labelled(QStringLiteral("CommonName(CN):"), kNameLabelWidth,
                    orNotPart(read(certificate, QSslCertificate::CommonName)))
           + labelled(QStringLiteral("Organization(O):"), kNameLabelWidth,
                      orNotPart(read(certificate, QSslCertificate::Organization)))
           + labelled(QStringLiteral("OrganizationalUnitName(OU):"), kNameLabelWidth,
                      orNotPart(read(certificate, QSslCertificate::OrganizationalUnitName)));
}

} // namespace

QString hexWithColons(const QByteArray &hex)
{
    // Existing colons are dropped and letters upper-cased, then a colon goes before every even
    // index after the first pair: "0a1b2c" becomes "0A:1B:2C", and an odd count such as "abc"
    // gives "AB:C".
    const QString digits = QString::fromLatin1(hex).remove(QLatin1Char(':')).toUpper();
    QString paired;
    // Reserves room for the digits plus about one colon per pair.
    paired.reserve(digits.size() + digits.size() / 2);
    for (int i = 0; i < digits.size(); ++i) {
        if (i >= 2 && i % 2 == 0)
            paired += QLatin1Char(':');
        paired += digits.at(i);
    }
    return paired;
}

QString sslErrorsText(const QList<QSslError> &errors)
{
    QString text;
    // Each error string goes on its own line, and an empty list gives an empty string.
    for (const QSslError &error : errors)
        text += error.errorString() + QLatin1Char('\n');
    return text;
}

QString certSubjectText(const QSslCertificate &certificate, QSslCertificate::SubjectInfo attribute)
{
    return certificate.subjectInfo(attribute).join(QLatin1Char(','));
}

QString certificateDescription(const QSslCertificate &certificate)
{
    // A null certificate gives only a dash between newlines instead of the sections.
    if (certificate.isNull())
        return QStringLiteral("\n-\n");
    return QStringLiteral("\nIssued To\n") + namesSection(certificate, certSubjectText)
           + labelled(QStringLiteral("Serial Number:"), kNameLabelWidth,
                      orNotPart(hexWithColons(certificate.serialNumber())))
           + QStringLiteral("\nIssued By\n") + namesSection(certificate, issuerText)
           + QStringLiteral("\nPeriod Of Validity\n")
           + labelled(QStringLiteral("Begins On:"), kDateLabelWidth,
                      certificate.effectiveDate().toString(Qt::TextDate))
           + labelled(QStringLiteral("Expires On:"), kDateLabelWidth,
                      certificate.expiryDate().toString(Qt::TextDate))
           + QStringLiteral("\nFingerprints\n") + QStringLiteral("SHA1 Fingerprint:\n")
           + certificateDigestText(certificate, QCryptographicHash::Sha1) + QLatin1Char('\n')
           + QStringLiteral("MD5 Fingerprint:\n")
           + certificateDigestText(certificate, QCryptographicHash::Md5) + QLatin1Char('\n');
}

QString certificateDigestText(const QSslCertificate &certificate,
                              QCryptographicHash::Algorithm algorithm)
{
    // A null certificate gives an empty string.
    if (certificate.isNull())
        return QString();
    // digest returns raw bytes, and toHex turns them into lowercase hex, which hexWithColons
    // upper-cases and pairs.
    return hexWithColons(certificate.digest(algorithm).toHex());
}

QString sslCipherText(const QSslCipher &cipher)
{
    // The bit counts are printed as decimal numbers, and the other fields use the cipher's own
    // text.
    return labelled(QStringLiteral("Authentication:"), kCipherLabelWidth, cipher.authenticationMethod())
           + labelled(QStringLiteral("Encryption:"), kCipherLabelWidth, cipher.encryptionMethod())
           + labelled(QStringLiteral("Key Exchange:"), kCipherLabelWidth, cipher.keyExchangeMethod())
           + labelled(QStringLiteral("Cipher Name:"), kCipherLabelWidth, cipher.name())
           + labelled(QStringLiteral("Protocol:"), kCipherLabelWidth, cipher.protocolString())
           + labelled(QStringLiteral("Supported Bits:"), kCipherLabelWidth,
                      QString::number(cipher.supportedBits()))
           + labelled(QStringLiteral("Used Bits:"), kCipherLabelWidth, QString::number(cipher.usedBits()));
}
