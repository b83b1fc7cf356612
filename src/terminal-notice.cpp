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

QString terminalLine(const QString &text)
{
    // One line per notice, so that a reader of the output (a script, a
    // service's journal) takes each as one record.
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString line = text.trimmed();
    line.replace(lineBreaks, QStringLiteral(" "));
    // Text from the server (library names, its messages) may carry escape
    // sequences and other control characters, which a terminal would act on.
    QString printable;
    printable.reserve(line.size());
    for (const QChar c : qAsConst(line)) {
        if (c == QLatin1Char('\t') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            printable += QLatin1Char(' ');
        else if (c.category() != QChar::Other_Control)
            printable += c;
    }
    return printable;
}

void tellOnTerminal(const QString &text)
{
    std::fprintf(stderr, "%s\n", terminalLine(text).toLocal8Bit().constData());
    std::fflush(stderr);
}
