#pragma once
// Keys, certificates and signed packages made at test time with the openssl
// tool, the way a publisher signs its packages.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace packagesigning {

// Runs openssl with arguments in folder; false (with its output logged) when it fails.
inline bool openssl(const QString &folder, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.start(QStringLiteral("openssl"), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning() << "openssl" << arguments << tool.readAllStandardError();
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A key and its certificate, both PEM files in a folder.
struct Signer
{
    QString folder;
    QString name;
    QString key() const { return folder + "/" + name + ".key"; }
    QString certificate() const { return folder + "/" + name + ".pem"; }
    QByteArray certificatePem() const { return readFile(certificate()); }
    // As "openssl x509 -noout -subject -nameopt RFC2253" prints it, without "subject=".
    QString subject() const
    {
        QByteArray text;
        openssl(folder, {"x509", "-in", certificate(), "-noout", "-subject", "-nameopt", "RFC2253"}, &text);
        return QString::fromUtf8(text).trimmed().remove(QRegularExpression("^subject=\\s*"));
    }
};

inline const QStringList keyOptions = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// A self-signed certificate for subject ("/CN=...").
inline Signer selfSigned(const QString &folder, const QString &name, const QString &subject)
{
    Signer signer{folder, name};
    openssl(folder, QStringList{"req", "-x509"} + keyOptions
                        + QStringList{"-keyout", signer.key(), "-out", signer.certificate(), "-days", "2",
                                      "-subj", subject});
    return signer;
}

// A certificate for subject issued by issuer.
inline Signer issuedBy(const Signer &issuer, const QString &name, const QString &subject)
{
    Signer signer{issuer.folder, name};
    const QString request = issuer.folder + "/" + name + ".csr";
    openssl(issuer.folder, QStringList{"req", "-new"} + keyOptions
                               + QStringList{"-keyout", signer.key(), "-out", request, "-subj", subject});
    openssl(issuer.folder, {"x509", "-req", "-in", request, "-CA", issuer.certificate(), "-CAkey", issuer.key(),
                            "-CAcreateserial", "-out", signer.certificate(), "-days", "2"});
    return signer;
}

// content signed by signer with the signature carrying the content; format is
// the tool's -outform (SMIME, its default, PEM or DER). detached leaves the content out.
inline QByteArray sign(const Signer &signer, const QByteArray &content, const QString &format = "SMIME",
                       bool detached = false)
{
    const QString in = signer.folder + "/content.bin";
    const QString out = signer.folder + "/signed.bin";
    writeFile(in, content);
    QStringList arguments{"cms", "-sign", "-binary", "-in", in, "-signer", signer.certificate(), "-inkey",
                          signer.key(), "-outform", format, "-out", out};
    if (!detached)
        arguments << "-nodetach";
    if (!openssl(signer.folder, arguments))
        return QByteArray();
    return readFile(out);
}

// Names, in the deployment's settings file ($TOVRIN_SERVER_CONFIG), the
// publisher whose packages update the client: anchor's certificate, which is
// put beside the file, and the subject its signer bears.
inline bool namePublisher(const Signer &anchor, const QString &subject)
{
    const QString settingsPath = qEnvironmentVariable("TOVRIN_SERVER_CONFIG");
    const QString certificate = QFileInfo(settingsPath).dir().filePath(QStringLiteral("publisher.pem"));
    if (QFileInfo(anchor.certificate()) != QFileInfo(certificate)
        && !writeFile(certificate, anchor.certificatePem()))
        return false;
    QFile settings(settingsPath);
    return settings.open(QIODevice::Append)
           && settings.write("updatePublisherCertificate=publisher.pem\nupdatePublisherSubject=\""
                             + subject.toUtf8() + "\"\n") > 0;
}

} // namespace packagesigning
