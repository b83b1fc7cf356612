// Peak memory of the update package check (platform::verifySignedPackage)
// against `openssl cms -verify` on the same packages, as the growth of each
// process's peak resident memory over its run on a tiny package, in package
// sizes. Both run as child processes, measured by wait4's ru_maxrss.
// Run by hand: bench_verify [MiB]   (256 unless given)

#include "benchsupport.h"
#include "common/packagesigning.h"

#include "platform/signed-package.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

namespace {

const QString checkArgument = QStringLiteral("--check");

// Peak resident memory of a run of program with arguments, in KiB; -1 when it failed.
qint64 peakKiBOf(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> strings{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        strings.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Quiet: the tool reports each verification on stderr.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

struct Package
{
    QString path;
    QString payload; // where the checks write the content; removed before each run
};

// The two checkers over one package: what each adds to its peak, in KiB.
struct Growth
{
    qint64 ours = -1;
    qint64 peer = -1;
};

class Bench
{
public:
    Bench(const QString &self, const QString &folder) : m_self(self), m_folder(folder)
    {
        m_publisher = packagesigning::selfSigned(folder, QStringLiteral("publisher"),
                                                 QStringLiteral("/O=Tovrin/CN=Tovrin Updates"));
    }

    Package sign(const QString &content, const QString &format)
    {
        const Package package{content + QLatin1Char('.') + format, content + QLatin1Char('.') + format + ".out"};
        packagesigning::openssl(m_folder, {"cms", "-sign", "-binary", "-nodetach", "-in", content, "-signer",
                                           m_publisher.certificate(), "-inkey", m_publisher.key(), "-outform",
                                           format, "-out", package.path});
        return package;
    }

    qint64 ours(const Package &package)
    {
        QFile::remove(package.payload);
        return peakKiBOf(m_self, {checkArgument, package.path, m_publisher.certificate(), m_publisher.subject(),
                                  package.payload});
    }

    qint64 peer(const Package &package, const QString &format)
    {
        QFile::remove(package.payload);
        return peakKiBOf(QStringLiteral("openssl"),
                         {"cms", "-verify", "-binary", "-inform", format, "-in", package.path, "-CAfile",
                          m_publisher.certificate(), "-partial_chain", "-purpose", "any", "-out", package.payload});
    }

private:
    QString m_self;
    QString m_folder;
    packagesigning::Signer m_publisher;
};

int runCheck(char **argv)
{
    const platform::PackagePublisher publisher{packagesigning::readFile(QString::fromLocal8Bit(argv[3])),
                                               QString::fromLocal8Bit(argv[4])};
    const platform::PackageCheck check = platform::verifySignedPackage(QString::fromLocal8Bit(argv[2]), publisher,
                                                                       QString::fromLocal8Bit(argv[5]));
    return check == platform::PackageCheck::Verified ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && checkArgument == QLatin1String(argv[1]))
        return runCheck(argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) << 20;
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    QCoreApplication app(argc, argv);
    const QString big = home.filePath(QStringLiteral("big.bin"));
    const QString tiny = home.filePath(QStringLiteral("tiny.bin"));
    if (!bench::makeBigFile(big, size) || !bench::makeBigFile(tiny, 4096))
        return 1;
    Bench bench(QCoreApplication::applicationFilePath(), home.path());

    std::printf("package of %lld MiB; peak growth over a 4 KiB package, in package sizes\n",
                static_cast<long long>(size >> 20));
    for (const QString &format : {QStringLiteral("DER"), QStringLiteral("SMIME")}) {
        const Package small = bench.sign(tiny, format);
        const Package large = bench.sign(big, format);
        // Runs taken in turns; the lowest of three counts.
        Growth best;
        for (int round = 0; round < 3; ++round) {
            const Growth growth{bench.ours(large) - bench.ours(small),
                                bench.peer(large, format) - bench.peer(small, format)};
            best.ours = best.ours < 0 ? growth.ours : qMin(best.ours, growth.ours);
            best.peer = best.peer < 0 ? growth.peer : qMin(best.peer, growth.peer);
        }
        const double packageKiB = double(QFileInfo(large.path).size()) / 1024;
        std::printf("%-6s client %.2fx   openssl cms -verify %.2fx   ratio %.2f\n", qPrintable(format),
                    best.ours / packageKiB, best.peer / packageKiB, double(best.ours) / double(best.peer));
        QFile::remove(large.path);
        QFile::remove(large.payload);
    }
    return 0;
}
