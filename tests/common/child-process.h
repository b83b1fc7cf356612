#pragma once
// A program a test starts (the client, a helper copy of the test itself):
// how it ended, and what it wrote to its error output. The sanitizers write
// their reports there, and a report fails the test like a wrong exit code.

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace childprocess {

// True once the process has ended, before this call or within timeoutMs.
// Qt's waitForFinished answers false for a process that has already ended,
// as one may have while the test's event loop ran.
inline bool waitForEnd(QProcess &process, int timeoutMs)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

// Everything the process wrote to its error output so far. It is kept on the
// process object, so that a test reading it for its own ends leaves it whole
// for the check at the end.
inline QString errorOutput(QProcess &process)
{
    static const char *const kSeen = "tovrinErrorOutputSeen";
    const QByteArray seen = process.property(kSeen).toByteArray() + process.readAllStandardError();
    process.setProperty(kSeen, seen);
    return QString::fromLocal8Bit(seen);
}

// The lines of output from the first sanitizer report on (or the thread
// check's, see tests/preload/thread-check.cpp); empty when there is none.
inline QString sanitizerReport(const QString &output)
{
    static const QRegularExpression report(QStringLiteral(
        "runtime error:|ERROR: \\w*Sanitizer|SUMMARY: \\w*Sanitizer|tovrin thread check: threads left"));
    const QRegularExpressionMatch found = report.match(output);
    if (!found.hasMatch())
        return QString();
    const int lineStart = output.lastIndexOf(QLatin1Char('\n'), found.capturedStart()) + 1;
    return output.mid(lineStart);
}

// The process's command line, how it ended (or that it runs), and
// everything it wrote to its error output: what a failed test shows.
inline QString account(QProcess &process)
{
    QString state = QStringLiteral("still running");
    if (process.state() == QProcess::NotRunning) {
        state = process.exitStatus() == QProcess::NormalExit
                    ? QStringLiteral("exit code %1").arg(process.exitCode())
                    : QStringLiteral("ended by signal %1").arg(process.exitCode());
    }
    return QStringLiteral("%1 %2: %3; its error output:\n%4")
        .arg(process.program(), process.arguments().join(QLatin1Char(' ')), state, errorOutput(process));
}

// What is wrong with how the process ended: still running, ended by a
// signal, with another exit code than code, or with a sanitizer report.
// Empty when it ended cleanly.
inline QString endProblem(QProcess &process, int code)
{
    const QString output = errorOutput(process);
    const QString report = sanitizerReport(output);
    if (!report.isEmpty())
        return QStringLiteral("a report at its end:\n") + report;
    if (process.state() != QProcess::NotRunning)
        return QStringLiteral("still running");
    if (process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("ended by a signal; its error output:\n") + output;
    if (process.exitCode() != code)
        return QStringLiteral("exit code %1, not %2; its error output:\n").arg(process.exitCode()).arg(code) + output;
    return QString();
}

} // namespace childprocess
