/*
 * Turns the server's English change descriptions into translated text. translateCommitDesc matches
 * whole fixed forms by their opening words. Anything else goes line by line to
 * translateCommitDescLine, whose pattern is built once from the keys of commitOperationNames. Text
 * that matches nothing comes back unchanged.
 */
#include "utils/translate-commit-desc.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The server writes names between straight or typographic double quotes.
const QString openingQuote = QStringLiteral("[\"\u201C]");
const QString closingQuote = QStringLiteral("[\"\u201D]");

} // namespace

const QHash<QString, QString> &commitOperationNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("Added or modified"), QObject::tr("Added or modified")},
        {QStringLiteral("Added"), QObject::tr("Added")},
        {QStringLiteral("Deleted"), QObject::tr("Deleted")},
        {QStringLiteral("Removed"), QObject::tr("Removed")},
        {QStringLiteral("Modified"), QObject::tr("Modified")},
        {QStringLiteral("Renamed"), QObject::tr("Renamed")},
        {QStringLiteral("Moved"), QObject::tr("Moved")},
        {QStringLiteral("Added directory"), QObject::tr("Added folder")},
        {QStringLiteral("Removed directory"), QObject::tr("Remove folder")},
        {QStringLiteral("Renamed directory"), QObject::tr("Rename folder")},
        {QStringLiteral("Moved directory"), QObject::tr("Move folder")},
    };
    return names;
}

QString translateCommitDescLine(const QString &line)
{
    // The name keeps the quotes it came in.
    static const QRegularExpression pattern(
        QStringLiteral("(%1) (%2)(.*)(%3)\\s?(and ([0-9]+) more (files|directories))?")
            .arg(QStringList(commitOperationNames().keys()).join(QLatin1Char('|')), openingQuote, closingQuote));
    // The keys form one alternation, so their order does not matter: "Added" fails on "Added or
    // modified" at the quote, and the other key is then tried. match() finds the pattern anywhere
    // in the line.
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return line;
    const QString label = commitOperationNames().value(match.captured(1));
    // The greedy name group gives back characters only until a closing quote follows, so the name
    // runs to the last closing quote.
    const QString quotedName = match.captured(2) + match.captured(3) + match.captured(4);
    // The result is built from captures alone, so text before the operation word is dropped. Added
    // "a.txt" and 3 more files. gives Added, "a.txt", and 3 more, files, with the final period
    // written again.
    if (match.captured(5).isEmpty())
        return QStringLiteral("%1 %2.").arg(label, quotedName);
    const QString more = QObject::tr("and %1 more").arg(match.captured(6));
    // Anything other than "files" can only be "directories", since the pattern allows no third
    // word.
    const QString kind = match.captured(7) == QLatin1String("files") ? QObject::tr("files") : QObject::tr("folders");
    return QStringLiteral("%1 %2 %3 %4.").arg(label, quotedName, more, kind);
}

QString translateCommitDesc(const QString &description)
{
    QString text = description;
    // Every "repo" in the text becomes "library", so the branch below takes it.
    if (text.startsWith(QLatin1String("Reverted repo")))
        text.replace(QLatin1String("repo"), QLatin1String("library"));

    if (text.startsWith(QLatin1String("Reverted library"))) {
        return text.replace(QLatin1String("Reverted library to status at"),
                            QObject::tr("Restore repository to status at"));
    }
    if (text.startsWith(QLatin1String("Reverted file"))) {
        static const QRegularExpression revertedFile(
            QStringLiteral("Reverted file %1(.*)%2 to status at (.*)").arg(openingQuote, closingQuote));
        const QRegularExpressionMatch match = revertedFile.match(text);
        // A file revert of any other shape falls through to the line-by-line pass.
        if (match.hasMatch())
            return QObject::tr("Reverted file \"%1\" to status at %2.").arg(match.captured(1), match.captured(2));
    } else if (text.startsWith(QLatin1String("Recovered deleted directory"))) {
        return text.replace(QLatin1String("Recovered deleted directory"), QObject::tr("Recovered folder"));
    } else if (text.startsWith(QLatin1String("Changed library"))) {
        return text.replace(QLatin1String("Changed library name or description"),
                            QObject::tr("Changed repository name or description"));
    } else if (text.startsWith(QLatin1String("Changed repository"))) {
        return text.replace(QLatin1String("Changed repository name or description"),
                            QObject::tr("Changed repository name or description"));
    } else if (text.startsWith(QLatin1String("Merged")) || text.startsWith(QLatin1String("Auto merge"))) {
        // Any description starting with "Merged" or "Auto merge" gives this one fixed text,
        // whatever follows.
        return QObject::tr("Auto merge by system");
    }

    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = translateCommitDescLine(line);
    return lines.join(QLatin1Char('\n'));
}
