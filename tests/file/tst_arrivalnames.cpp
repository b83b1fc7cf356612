/*
 * Tests ArrivalNames, which reads back the names sent items arrived under in a target folder and
 * refuses a send whose arrival names could not be told. Table cases build listings and items from
 * compact strings through entries, listing and items, then call readBack, readBackInPlace or
 * whyUnknowable. A regular-expression rule kept in expressionRule is the reference: NameMaker
 * draws seeded random names, forms and folders, and ArrivalNames must give exactly the answers
 * that rule gives for each. Fixed seeds make every run draw the same tables.
 */
#include "file/arrival-names.h"
#include "common/testmain.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <random>

namespace {

// "a.txt, D/, b.txt=7": a file, a folder, and a file whose id is "7".
std::vector<ListFilesInfo> entries(const QString &names)
{
    std::vector<ListFilesInfo> found;
    // Splits on ", " exactly and skips empty parts, so an empty string gives no entries and a name
    // cannot itself hold ", ".
    for (QString name : names.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        ListFilesInfo entry;
        // Everything after the first '=' is the id and the name is cut before it, so "b.txt=7"
        // gives name "b.txt" and id "7".
        const int idAt = name.indexOf('=');
        if (idAt >= 0) {
            entry.id = name.mid(idAt + 1);
            name.truncate(idAt);
        }
        // The type is read before the slash is chopped, because chopping removes the only folder
        // marker.
        entry.objectType = name.endsWith('/') ? QStringLiteral("dir") : QStringLiteral("file");
        if (name.endsWith('/'))
            name.chop(1);
        entry.name = name;
        found.push_back(entry);
    }
    return found;
}

// Names holding "\\" count as sent, but are left out, as a listing leaves them.
ArrivalNames::Listing listing(const QString &names, bool listed = true, bool whole = true)
{
    ArrivalNames::Listing made;
    made.listed = listed;
    made.whole = whole;
    // An unlisted folder is returned with no entries added and sent left as constructed.
    if (!listed)
        return made;
    for (const ListFilesInfo &entry : entries(names)) {
        // sent counts every parsed entry, including those with a backslash that are dropped below,
        // so sent can exceed the entries kept; "would reach the limit with names left out" relies
        // on this.
        ++made.sent;
        if (!entry.name.contains('\\'))
            made.entries.push_back(entry);
    }
    return made;
}

// "X.txt, D/, L.txt!": a server file, a server folder, a local copy alone.
std::vector<ArrivalNames::Item> items(const QString &names)
{
    std::vector<ArrivalNames::Item> found;
    for (QString name : names.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        ArrivalNames::Item item;
        // The '!' must be the last character and is stripped before the slash test, so "D/!" gives
        // a local folder.
        item.onServer = !name.endsWith('!');
        if (!item.onServer)
            name.chop(1);
        item.folder = name.endsWith('/');
        if (item.folder)
            name.chop(1);
        item.name = name;
        found.push_back(item);
    }
    return found;
}


// The rules as they were when every pair of names compiled expressions of
// its own: the new rules must answer as they did, only faster.
namespace expressionRule {

bool isNumbered(const QString &given, const QString &base, const QString &rest)
{
    // Builds ^base ?\(\d+\)rest$ with both parts escaped and case ignored, so base "X" and rest
    // ".txt" match "X (1).txt" and "x(12).TXT" but not "X (x).txt"; PCRE's $ also matches before
    // one final newline, which the generated line ends exercise.
    const QRegularExpression form(QStringLiteral("^%1 ?\\(\\d+\\)%2$")
                                      .arg(QRegularExpression::escape(base), QRegularExpression::escape(rest)),
                                  QRegularExpression::CaseInsensitiveOption);
    return form.match(given).hasMatch();
}

bool mayBeGivenFor(const QString &given, const QString &wanted)
{
    // A name may come back unchanged in any case, or numbered at its very end, as "X.txt (3)".
    if (given.compare(wanted, Qt::CaseInsensitive) == 0 || isNumbered(given, wanted, QString()))
        return true;
    // A dot at index 0 gives no split, so ".txt" only has its whole-name forms; "v1.2" splits into
    // "v1" and ".2" and accepts "v1 (1).2".
    const int dot = wanted.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && isNumbered(given, wanted.left(dot), wanted.mid(dot));
}

// Lowercased names let the checks below look names up without regard to case.
QSet<QString> lowerNames(const std::vector<ListFilesInfo> &entries)
{
    QSet<QString> names;
    for (const ListFilesInfo &entry : entries)
        names.insert(entry.name.toLower());
    return names;
}

// Returns an empty string when every arrival name can be told, else the first reason met.
QString whyUnknowable(const ArrivalNames::Listing &before, const QStringList &localNames,
                      const std::vector<ArrivalNames::Item> &items, int limit)
{
    if (!before.listed)
        return QStringLiteral("the target folder could not be listed");
    int sending = 0;
    for (const ArrivalNames::Item &item : items)
        sending += item.onServer ? 1 : 0;
    // Names left out of the listing still count through sent, so the larger of the two is used.
    const int listed = qMax(before.sent, int(before.entries.size()));
    // Only server items are counted as sent; with limit 4, two listed and two sent give 4 and
    // refuse.
    if (!before.whole || listed + sending >= limit)
        return QStringLiteral("the target folder holds more items than one listing shows");
    const QSet<QString> onServer = lowerNames(before.entries);
    // Local names not on the server are the ones a server item could later be confused with.
    QStringList localOnly;
    for (const QString &name : localNames) {
        if (!onServer.contains(name.toLower()))
            localOnly << name;
    }
    for (const ArrivalNames::Item &item : items) {
        const bool taken = onServer.contains(item.name.toLower());
        for (const ArrivalNames::Item &other : items) {
            if (&other == &item)
                continue;
            // A server item whose name is taken will be numbered, so another source already in one
            // of its numbered forms could not be told apart from it: "X.txt, X (1).txt" with X.txt
            // listed refuses.
            if (item.onServer && taken && mayBeGivenFor(other.name, item.name))
                return QStringLiteral("%1 may arrive under the name of %2").arg(item.name, other.name);
            // A local-only item in a numbered form of a server item clashes the same way from the
            // other side.
            if (!item.onServer && other.onServer && mayBeGivenFor(item.name, other.name))
                return QStringLiteral("%1 may arrive under the name of %2").arg(other.name, item.name);
        }
        // A local-only item keeps its name, so that name must be free both on the server and among
        // local names.
        if (!item.onServer && (taken || localNames.contains(item.name, Qt::CaseInsensitive)))
            return QStringLiteral("%1 is taken in the target folder").arg(item.name);
        for (const QString &local : qAsConst(localOnly)) {
            // A taken name will be numbered, so any numbered local form is reachable; a free name
            // only clashes with the same name in another case, as with local X (1).txt against a
            // taken X.txt.
            const bool reachable = taken ? mayBeGivenFor(local, item.name)
                                         : local.compare(item.name, Qt::CaseInsensitive) == 0;
            if (item.onServer && reachable)
                return QStringLiteral("%1 may arrive as the local item %2").arg(item.name, local);
        }
    }
    return QString();
}

QStringList readBack(const ArrivalNames::Listing &before, const ArrivalNames::Listing &after,
                     const std::vector<ArrivalNames::Item> &items)
{
    QStringList names;
    // Local-only items keep their own names; server items start empty, meaning not known.
    for (const ArrivalNames::Item &item : items)
        names << (item.onServer ? QString() : item.name);
    // Without both listings, or with a cut listing after, nothing more can be told and all server
    // items stay unknown.
    if (!before.listed || !after.listed || !after.whole)
        return names;
    // Old names compare exactly, so x.txt before and X.txt after count X.txt as new, as "taken in
    // another case" needs.
    QSet<QString> old;
    for (const ListFilesInfo &entry : before.entries)
        old.insert(entry.name);
    // Pointers into after.entries, which must outlive this function's lambdas.
    std::vector<const ListFilesInfo *> arrived;
    for (const ListFilesInfo &entry : after.entries) {
        if (!old.contains(entry.name))
            arrived.push_back(&entry);
    }
    const auto claim = [&](size_t index, const ListFilesInfo *entry) {
        names[int(index)] = entry->name;
        // Removing a claimed entry stops a second item from being given the same arrival.
        arrived.erase(std::find(arrived.begin(), arrived.end(), entry));
    };
    const auto candidates = [&](size_t index) {
        std::vector<const ListFilesInfo *> found;
        for (const ListFilesInfo *entry : arrived) {
            // Candidates must be of the item's kind, so a file cannot answer for a sent folder.
            if ((entry->objectType == QLatin1String("dir")) != items[index].folder
                || !mayBeGivenFor(entry->name, items[index].name))
                continue;
            // An entry exactly named like another server source is left to that source, so "X.txt,
            // X (1).txt" both new map one to one.
            const bool another = std::any_of(items.begin(), items.end(), [&](const ArrivalNames::Item &other) {
                return &other != &items[index] && other.onServer && other.name == entry->name;
            });
            if (!another)
                found.push_back(entry);
        }
        return found;
    };
    // The first pass claims only items whose single candidate bears their exact own name, taking
    // those entries out before any numbered guess.
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].onServer)
            continue;
        const std::vector<const ListFilesInfo *> found = candidates(i);
        if (found.size() == 1 && found.front()->name == items[i].name)
            claim(i, found.front());
    }
    // The second pass gives each remaining item a single candidate; in "taken twice" X (2).txt
    // fails the first pass, being numbered, and is claimed here, while two candidates leave an
    // item empty.
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].onServer || !names.at(int(i)).isEmpty())
            continue;
        const std::vector<const ListFilesInfo *> found = candidates(i);
        if (found.size() == 1)
            claim(i, found.front());
    }
    return names;
}

} // namespace expressionRule

// Names of the shapes the rules look at: stems with spaces, brackets, dots,
// digits, line ends, letters whose case folds in more than one way,
// characters outside the first plane, and half surrogate pairs.
class NameMaker
{
public:
    // std::mt19937 gives the same sequence for the same seed, which keeps failures repeatable.
    explicit NameMaker(quint32 seed) : m_random(seed) {}

    QString name()
    {
        // Names are one to five of these pieces joined, so stems, brackets, dots, digits and line
        // ends combine.
        static const QStringList pieces{
            "X", "x", "Report 0001", "a.b", "A.B", " ", "  ", ".", "..", ".txt", ".TXT", "(", ")", "(1)", " (2)",
            "(12)", "(x)", "()", "( 3)", "7", "\n", "\r", "\r\n", "\t", "\xC3\x84", "\xC3\xA4", "\xC3\x9F",
            "\xE1\xBA\x9E", "\xCE\xA3", "\xCF\x83", "\xCF\x82", "\xE2\x84\xAA", "k", "K", "\xC4\xB0", "i", "I",
            "\xC4\xB1", "\xC5\xBF", "s", "\xC3\xA9", "E\xCC\x81", "\xE6\x96\x87\xE4\xBB\xB6", "\xF0\x9F\x98\x80",
            "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xEF\xAC\x80", "ff", "\xE2\x80\xA8", "\xC2\x85", "|", "&", ":",
            "%", "\\", "\\E", "\\Q", "$", "^", "+", "*", "?", "[", "]", "{1}", "#"};
        QString made;
        // Half a surrogate pair, as no server sends but a string may hold.
        if (m_random() % 20 == 0)
            made += QChar(0xD800);
        // The count lies from 1 to 5.
        const int count = 1 + int(m_random() % 5);
        for (int i = 0; i < count; ++i)
            made += pieces.at(int(m_random() % quint32(pieces.size())));
        return made;
    }

    // A name a server might give for wanted: its own in another case, or a
    // numbered form with or without a space, before the extension or at
    // the end, perhaps with a line end after it; or any other name.
    QString givenFor(const QString &wanted)
    {
        QString given = wanted;
        // One time in three the whole name changes case before any number is added.
        if (m_random() % 3 == 0)
            given = m_random() % 2 ? given.toUpper() : given.toLower();
        // The number is "(n)" or " (n)" with n from 0 to 19.
        const QString number = QStringLiteral("%1(%2)").arg(m_random() % 2 ? " " : "").arg(m_random() % 20);
        // The dot is looked for after the case change, so it indexes the string being edited.
        const int dot = given.lastIndexOf('.');
        // Cases 0 and 1 append or insert the number, 2 draws an unrelated name, 3 and 4 leave it;
        // "a.b" with " (3)" in case 1 gives "a (3).b", and without a dot case 1 changes nothing.
        switch (m_random() % 5) {
        case 0:
            given += number;
            break;
        case 1:
            if (dot >= 0)
                given.insert(dot, number);
            break;
        case 2:
            given = name();
            break;
        default:
            break;
        }
        // One time in six a line end follows, testing where a match may end.
        if (m_random() % 6 == 0)
            given += m_random() % 2 ? "\n" : "\r";
        return given;
    }

    // True with chance one in the given number, which must be positive.
    bool coin(int in) { return m_random() % quint32(in) == 0; }
    // Gives 0 to n - 1; n must be positive.
    int below(int n) { return int(m_random() % quint32(n)); }

private:
    std::mt19937 m_random;
};

QString describe(const QString &name)
{
    // A one-element JSON array shows control characters and other odd characters escaped in
    // failure messages.
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{name}).toJson(QJsonDocument::Compact));
}

} // namespace

// Table cases pin readBack, readBackInPlace and whyUnknowable; generated cases hold them to the
// expression rule.
class TestArrivalNames : public QObject
{
    Q_OBJECT
private slots:
    void readsTheNamesBack_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after"); // "-" when the listing failed, "+" appended when cut
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("inPlace"); // moved into the folder they are in
        QTest::newRow("free name") << "X.txt" << "a.txt" << "a.txt, X.txt" << QStringList{"X.txt"} << false;
        QTest::newRow("taken name") << "X.txt" << "X.txt" << "X.txt, X (1).txt" << QStringList{"X (1).txt"} << false;
        QTest::newRow("taken twice") << "X.txt" << "X.txt, X (1).txt" << "X.txt, X (1).txt, X (2).txt"
                                     << QStringList{"X (2).txt"} << false;
        QTest::newRow("folder") << "D/" << "D/" << "D/, D (1)/" << QStringList{"D (1)"} << false;
        QTest::newRow("folder with a dot") << "v1.2/" << "v1.2/" << "v1.2/, v1 (1).2/" << QStringList{"v1 (1).2"}
                                           << false;
        QTest::newRow("no space before the number") << "X.txt" << "X.txt" << "X.txt, X(1).txt"
                                                    << QStringList{"X(1).txt"} << false;
        QTest::newRow("several, one taken") << "X.txt, Y.txt, D/" << "Y.txt" << "Y.txt, X.txt, Y (1).txt, D/"
                                            << QStringList{"X.txt", "Y (1).txt", "D"} << false;
        QTest::newRow("taken in another case") << "X.txt" << "x.txt" << "x.txt, X.txt" << QStringList{"X.txt"} << false;
        QTest::newRow("another item of its form came too")
            << "X.txt" << "X.txt" << "X.txt, X (1).txt, X (2).txt" << QStringList{""} << false;
        QTest::newRow("a file where a folder was sent") << "D/" << "D/" << "D/, D (1)" << QStringList{""} << false;
        // With nothing new after, no entry is left to claim.
        QTest::newRow("nothing new") << "X.txt" << "X.txt" << "X.txt" << QStringList{""} << false;
        QTest::newRow("listing failed") << "X.txt, L.txt!" << "" << "-" << QStringList{"", "L.txt"} << false;
        QTest::newRow("listing cut") << "X.txt" << "" << "X.txt+" << QStringList{""} << false;
        // Another change or client placed an item of its form meanwhile:
        // which one is this item's cannot be told.
        QTest::newRow("its own name and a numbered one both new")
            << "X.txt" << "a.txt" << "a.txt, X.txt, X (1).txt" << QStringList{""} << false;
        QTest::newRow("two sources of one form, both new")
            << "X.txt, X (1).txt" << "a.txt" << "a.txt, X.txt, X (1).txt" << QStringList{"X.txt", "X (1).txt"} << false;
        // In place, the server may leave an item or number it there.
        QTest::newRow("in place, numbered") << "a.txt" << "a.txt, b.txt" << "a (1).txt, b.txt"
                                            << QStringList{"a (1).txt"} << true;
        QTest::newRow("in place, left") << "a.txt" << "a.txt, b.txt" << "a.txt, b.txt" << QStringList{"a.txt"}
                                        << true;
        // Its own name still listed, it stayed, unless its id says it is a
        // numbered one; what came meanwhile is another client's.
        QTest::newRow("in place, numbered, its name taken again")
            << "a.txt" << "a.txt=1" << "a.txt=2, a (1).txt=1" << QStringList{"a (1).txt"} << true;
        QTest::newRow("in place, left, another's numbered one came")
            << "a.txt" << "a.txt=1" << "a.txt=1, a (1).txt=2" << QStringList{"a.txt"} << true;
        QTest::newRow("in place, left, a numbered one came, no ids")
            << "a.txt" << "a.txt" << "a.txt, a (1).txt" << QStringList{"a.txt"} << true;
        QTest::newRow("in place, left, two of its form came")
            << "a.txt" << "a.txt" << "a.txt, a (1).txt, a (2).txt" << QStringList{"a.txt"} << true;
        QTest::newRow("in place, left, its bytes changed by another")
            << "a.txt" << "a.txt=1" << "a.txt=3, a (1).txt=2" << QStringList{"a.txt"} << true;
        // Two entries with its id leave no single answer.
        QTest::newRow("in place, its name and a numbered one both hold its bytes")
            << "a.txt" << "a.txt=1" << "a.txt=1, a (1).txt=1" << QStringList{""} << true;
        QTest::newRow("in place, numbered, its id among two")
            << "a.txt" << "a.txt=1" << "a (1).txt=2, a (2).txt=1" << QStringList{"a (2).txt"} << true;
        QTest::newRow("in place, numbered, its bytes changed since")
            << "a.txt" << "a.txt=1" << "a (1).txt=2" << QStringList{"a (1).txt"} << true;
        QTest::newRow("in place, gone, two of its form came, neither its id")
            << "a.txt" << "a.txt=1" << "a (1).txt=2, a (2).txt=3" << QStringList{""} << true;
        QTest::newRow("in place, a folder numbered, a file took its name")
            << "D/" << "D/=4" << "D=5, D (1)/=4" << QStringList{"D (1)"} << true;
        QTest::newRow("in place, gone") << "a.txt" << "a.txt, b.txt" << "b.txt" << QStringList{""} << true;
        QTest::newRow("in place, a folder left") << "D/" << "D/" << "D/" << QStringList{"D"} << true;
        QTest::newRow("in place, a local item") << "L.txt!" << "a.txt" << "a.txt" << QStringList{"L.txt"} << true;
        QTest::newRow("in place, listing cut") << "a.txt" << "a.txt" << "a.txt+" << QStringList{""} << true;
    }
    void readsTheNamesBack()
    {
        QFETCH(QString, sources);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, names);
        QFETCH(bool, inPlace);
        // A trailing '+' marks a cut listing and is stripped before parsing, and "-" makes the
        // listing unlisted.
        const bool cut = after.endsWith('+');
        if (cut)
            after.chop(1);
        const ArrivalNames::Listing afterListing = listing(after, after != "-", !cut);
        // The before listing is always parsed as listed and whole; inPlace chooses the function
        // under test.
        QCOMPARE(inPlace ? ArrivalNames::readBackInPlace(listing(before), afterListing, items(sources))
                         : ArrivalNames::readBack(listing(before), afterListing, items(sources)),
                 names);
    }

    // Every pair of a generated table answers as the expression rule did.
    void numberedFormsAnswerAsTheExpressionRuleDid()
    {
        // With this seed the 20000 pairs are the same each run.
        NameMaker maker(20370101);
        int given = 0;
        for (int i = 0; i < 20000; ++i) {
            const QString wanted = maker.name();
            const QString name = maker.givenFor(wanted);
            const bool expected = expressionRule::mayBeGivenFor(name, wanted);
            // True answers are counted so that the table is known to hold both answers in number.
            given += expected ? 1 : 0;
            // On a mismatch both names are shown escaped.
            QVERIFY2(ArrivalNames::mayBeGivenFor(name, wanted) == expected,
                     qPrintable(describe(name) + " for " + describe(wanted)));
        }
        // The table holds both answers in number.
        QVERIFY2(given > 2000 && given < 18000, qPrintable(QString::number(given)));
    }

    // Checks and read-backs of generated folders answer as they did: items,
    // the listing before, what came, and local items, all of one family of
    // names so that forms meet.
    void folderRulesAnswerAsTheExpressionRuleDid()
    {
        NameMaker maker(37);
        int refused = 0;
        int named = 0;
        for (int round = 0; round < 1500; ++round) {
            // Four names per round form a family, so sources, listings and local names share stems
            // and their forms meet.
            QStringList family;
            for (int i = 0; i < 4; ++i)
                family << maker.name();
            const auto pick = [&] {
                const QString wanted = family.at(maker.below(family.size()));
                // Half the picks are a family name as is, the rest a form drawn from one.
                return maker.coin(2) ? wanted : maker.givenFor(wanted);
            };
            std::vector<ArrivalNames::Item> sources;
            for (int i = 1 + maker.below(5); i > 0; --i) {
                ArrivalNames::Item item;
                item.name = pick();
                item.folder = maker.coin(4);
                item.onServer = !maker.coin(5);
                sources.push_back(item);
            }
            ArrivalNames::Listing before;
            before.listed = !maker.coin(20);
            before.whole = !maker.coin(20);
            for (int i = maker.below(4); i > 0; --i) {
                ListFilesInfo entry;
                entry.name = pick();
                entry.objectType = maker.coin(4) ? "dir" : "file";
                before.entries.push_back(entry);
            }
            // sent equals the entries kept, so no names are left out here.
            before.sent = int(before.entries.size());
            // after starts as a copy of before, so its old entries remain and only what is added
            // below is new by name.
            ArrivalNames::Listing after = before;
            after.listed = !maker.coin(20);
            after.whole = !maker.coin(20);
            for (int i = maker.below(6); i > 0; --i) {
                ListFilesInfo entry;
                // Two arrivals in three are forms of a source's name, so read-backs often find
                // candidates.
                entry.name = maker.coin(3) ? pick() : maker.givenFor(sources.at(maker.below(int(sources.size()))).name);
                entry.objectType = maker.coin(4) ? "dir" : "file";
                after.entries.push_back(entry);
            }
            QStringList local;
            for (int i = maker.below(3); i > 0; --i)
                local << pick();

            // The limit of 12 lets generated folders pass the limit check, so the later rules are
            // reached.
            const QString why = expressionRule::whyUnknowable(before, local, sources, 12);
            refused += why.isEmpty() ? 0 : 1;
            QCOMPARE(ArrivalNames::whyUnknowable(before, local, sources, 12), why);
            const QStringList names = expressionRule::readBack(before, after, sources);
            for (int i = 0; i < names.size(); ++i)
                named += sources[size_t(i)].onServer && !names.at(i).isEmpty() ? 1 : 0;
            QCOMPARE(ArrivalNames::readBack(before, after, sources), names);
        }
        // Between 150 and 1350 refusals in 1500 rounds keep both answers present.
        QVERIFY2(refused > 150 && refused < 1350, qPrintable(QString::number(refused)));
        QVERIFY2(named > 300, qPrintable(QString::number(named)));
    }

    void refusesWhereNamesCannotBeTold_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("before"); // "-": not listed; "+" appended: cut
        QTest::addColumn<QStringList>("local"); // the target's local cache folder
        QTest::addColumn<bool>("refused");
        QTest::newRow("free names") << "X.txt, D/" << "a.txt" << QStringList{} << false;
        QTest::newRow("taken name") << "X.txt" << "X.txt" << QStringList{} << false;
        QTest::newRow("local copy of a server item") << "Y.txt" << "X.txt" << QStringList{"X.txt"} << false;
        QTest::newRow("local copy alone, free name") << "L.txt!" << "X.txt" << QStringList{} << false;
        QTest::newRow("not listed") << "X.txt" << "-" << QStringList{} << true;
        QTest::newRow("cut") << "X.txt" << "a.txt+" << QStringList{} << true;
        // With the limit of 4 used below, two listed and two sent reach it.
        QTest::newRow("would reach the limit") << "X.txt, Y.txt" << "a.txt, b.txt" << QStringList{} << true;
        // Three names were sent but one is kept, and sent still counts three, so with one source
        // the limit is reached.
        QTest::newRow("would reach the limit with names left out")
            << "X.txt" << "a.txt, b\\c.txt, d\\e.txt" << QStringList{} << true;
        QTest::newRow("a source of a taken one's form") << "X.txt, X (1).txt" << "X.txt" << QStringList{} << true;
        QTest::newRow("same form, nothing taken") << "X.txt, X (1).txt" << "a.txt" << QStringList{} << false;
        QTest::newRow("local item at a free name") << "X.txt" << "a.txt" << QStringList{"X.txt"} << true;
        // X.txt is taken and will be numbered, so local X (1).txt could be where it arrives.
        QTest::newRow("local item at a numbered name") << "X.txt" << "X.txt" << QStringList{"X (1).txt"} << true;
        QTest::newRow("local copy alone, taken on the server") << "X.txt!" << "x.txt" << QStringList{} << true;
        QTest::newRow("local copy alone, taken here") << "L.txt!" << "a.txt" << QStringList{"L.txt"} << true;
        QTest::newRow("local copy alone of a taken one's form")
            << "X.txt, X (1).txt!" << "X.txt" << QStringList{} << true;
    }
    void refusesWhereNamesCannotBeTold()
    {
        QFETCH(QString, sources);
        QFETCH(QString, before);
        QFETCH(QStringList, local);
        QFETCH(bool, refused);
        const bool cut = before.endsWith('+');
        if (cut)
            before.chop(1);
        const QString why =
            ArrivalNames::whyUnknowable(listing(before, before != "-", !cut), local, items(sources), 4);
        // A refusal is any non-empty reason, and the reason is printed when the row fails.
        QVERIFY2(why.isEmpty() != refused, qPrintable(why));
    }
};

TOVRIN_TEST_MAIN(TestArrivalNames)
#include "tst_arrivalnames.moc"
