#include "terminal-notice.h"

#include <QRegularExpression>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> withoutDisplay{false};

} // namespace

void setRunsWithoutDisplay(bool without)
{
    withoutDisplay = without;
}

bool runsWithoutDisplay()
{
    return withoutDisplay;
}

void tellOnTerminal(const QString &text)
{
    // One line per notice, so that a reader of the output (a script, a
    // service's journal) takes each as one record.
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString line = text.trimmed();
    line.replace(lineBreaks, QStringLiteral(" "));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
