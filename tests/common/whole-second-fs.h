#pragma once
// A small ext4 file system with 128-byte inodes, whose file times keep whole
// seconds only (as vfat, exFAT and sshfs keep coarse ones), loop-mounted in a
// mount namespace of the test process's own.

#include "common/own-mounts.h"

#include <QProcess>

namespace testenv {

// Mounts the file system, of bytes (its image sparse beside folder), on
// folder (made where missing); the empty text, or why it could not be done.
inline QString mountWholeSecondFileSystem(const QString &folder, qint64 bytes = 8 << 20)
{
    const QString namespaceFailure = ownMountNamespace();
    if (!namespaceFailure.isEmpty())
        return namespaceFailure;
    const QString image = folder + QStringLiteral(".img");
    QFile file(image);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return QStringLiteral("no room for the image");
    file.close();
    const auto run = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return program + QStringLiteral(": ") + process.errorString() + QLatin1Char(' ')
                + QString::fromLocal8Bit(process.readAll());
        return QString();
    };
    QString failure = run(QStringLiteral("mkfs.ext4"), {"-q", "-F", "-I", "128", image});
    if (failure.isEmpty())
        failure = run(QStringLiteral("mount"), {"-o", "loop", image, folder});
    return failure;
}

} // namespace testenv
