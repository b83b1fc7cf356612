// What commands hold while they work (Grants): which claims conflict, which
// paths a holder keeps busy for a read or a write of a moment, and how asks
// are granted: all at once, holding nothing while they wait, in the order
// asked, so that no two commands ever wait for each other.

#include "common/testmain.h"
#include "common/waits.h"
#include "file/grants.h"

#include <QRandomGenerator>

#include <map>
#include <optional>
#include <vector>

namespace {

Grants *grants()
{
    return Grants::instance();
}

// A claim written as text, for the tables: "turn k", "source p", "own p",
// "fill p", "into p", or "arrivals folder;wanted[,wanted...][;taken,...]".
Claims claimOf(const QString &text)
{
    const int space = text.indexOf(QLatin1Char(' '));
    const QString kind = text.left(space);
    const QString rest = text.mid(space + 1);
    Claims claims;
    if (kind == "turn")
        claims.turn(rest);
    else if (kind == "source")
        claims.source(rest);
    else if (kind == "own")
        claims.own(rest);
    else if (kind == "alter")
        claims.alter(rest);
    else if (kind == "fill")
        claims.fill(rest);
    else if (kind == "into")
        claims.into(rest);
    else if (kind == "arrivals") {
        const QStringList parts = rest.split(QLatin1Char(';'));
        claims.arrivals(parts.at(0), parts.at(1).split(QLatin1Char(',')),
                        parts.size() > 2 ? parts.at(2).split(QLatin1Char(',')) : QStringList());
    }
    return claims;
}

} // namespace

class TestGrants : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(grants()->idle()); }

    // One claim held, one asked: whether they conflict, which must not
    // depend on which of the two came first.
    void conflicts_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("one folder's turn") << "turn L/a" << "turn L/a" << true;
        QTest::newRow("another folder's turn") << "turn L/a" << "turn L/a/b" << false;
        QTest::newRow("copies of one source") << "source /c/s/x" << "source /c/s/x" << false;
        QTest::newRow("a change of a source") << "source /c/s/x" << "own /c/s/x" << true;
        QTest::newRow("a change above a source") << "source /c/s/x" << "own /c/s" << true;
        QTest::newRow("a change inside a source") << "source /c/s" << "own /c/s/x" << true;
        QTest::newRow("a change beside a source") << "source /c/s/x" << "own /c/s/y" << false;
        QTest::newRow("a change of a sibling named alike") << "source /c/s/x" << "own /c/s/x2" << false;
        QTest::newRow("two changes of one item") << "own /c/a" << "own /c/a/" << true;
        QTest::newRow("a change in another case") << "own /c/a" << "own /c/A" << false;
        QTest::newRow("a fill and a source") << "fill /c/t/x" << "source /c/t/x" << true;
        QTest::newRow("two fills of one name") << "fill /c/t/x" << "fill /c/t/x" << true;
        QTest::newRow("fills of two names") << "fill /c/t/x" << "fill /c/t/y" << false;
        QTest::newRow("items into a folder that is changed") << "into /c/t" << "own /c/t" << true;
        QTest::newRow("items into a folder whose parent is changed") << "into /c/t" << "own /c" << true;
        QTest::newRow("items into a folder that a copy reads from") << "into /c/t" << "source /c/t/x" << false;
        QTest::newRow("items into a folder a copy reads") << "into /c/t" << "source /c/t" << true;
        QTest::newRow("items into a folder, a file in it filled") << "into /c/t" << "fill /c/t/x" << false;
        QTest::newRow("items into a folder being filled") << "into /c/t/x" << "fill /c/t" << true;
        QTest::newRow("items into one folder twice") << "into /c/t" << "into /c/t" << false;
        QTest::newRow("an arrival's name changed") << "arrivals /c/n;X.txt" << "own /c/n/X (2).txt" << true;
        QTest::newRow("a name taken before changed") << "arrivals /c/n;X.txt;x (1).txt" << "own /c/n/X (1).txt"
                                                     << false;
        QTest::newRow("another name changed") << "arrivals /c/n;X.txt" << "own /c/n/Y.txt" << false;
        QTest::newRow("the folder arrived in changed") << "arrivals /c/n;X.txt" << "own /c/n" << true;
        QTest::newRow("a folder above it changed") << "arrivals /c/n;X.txt" << "own /c" << true;
        QTest::newRow("an arrival's name filled") << "arrivals /c/n;X.txt" << "fill /c/n/x.txt" << true;
        QTest::newRow("items into an arrival") << "arrivals /c/n;Photos" << "into /c/n/Photos (1)" << true;
        QTest::newRow("items into the folder arrived in") << "arrivals /c/n;X.txt" << "into /c/n" << false;
        QTest::newRow("arrivals of one name") << "arrivals /c/n;X.txt" << "arrivals /c/n;x (3).txt" << true;
        QTest::newRow("arrivals of other names") << "arrivals /c/n;X.txt" << "arrivals /c/n;X.pdf" << false;
        QTest::newRow("arrivals into other folders") << "arrivals /c/n;X.txt" << "arrivals /c/m;X.txt" << false;
        QTest::newRow("names with |&:\\%") << "own /c/s|&:\\%" << "source /c/s|&:\\%/E" << true;
        QTest::newRow("a name cut short") << "own /c/s|&:" << "source /c/s|&:\\%/E" << false;
        QTest::newRow("a turn and a path") << "turn /c/a" << "own /c/a" << false;
        QTest::newRow("a rename of a source") << "source /c/s/x" << "alter /c/s/x" << true;
        QTest::newRow("a rename above a source") << "source /c/s/x" << "alter /c/s" << true;
        QTest::newRow("a rename of what a move takes") << "own /c/s/x" << "alter /c/s" << true;
        QTest::newRow("a rename into a filled folder") << "fill /c/t/x" << "alter /c/t" << true;
        QTest::newRow("a rename of a folder items go into") << "into /c/t" << "alter /c/t" << true;
        QTest::newRow("a rename of an arrival's name") << "arrivals /c/n;X.txt" << "alter /c/n/X (1).txt" << true;
        QTest::newRow("renames in a folder being renamed") << "alter /c/s" << "alter /c/s/x" << false;
        QTest::newRow("renames beside each other") << "alter /c/s/x" << "alter /c/s/y" << false;
    }

    void conflicts()
    {
        QFETCH(QString, held);
        QFETCH(QString, asked);
        QFETCH(bool, conflict);
        for (const auto &[first, second] : {std::pair{held, asked}, std::pair{asked, held}}) {
            const GrantPtr holding = grants()->holdNow(claimOf(first));
            const bool met = grants()->conflictsWithHeld(claimOf(second));
            holding->letGoAll();
            QVERIFY2(met == conflict, qPrintable(first + " held, " + second + " asked"));
        }
    }

    // A copy of /c/src/D into /c/dst/D runs, and one of /c/s|&:\%/E into
    // /c/t/E|&:\%: what a read or a write of a moment waits for. A folder
    // is what comes before a "/": a name that only begins alike is not in
    // it, and "x/" is "x".
    void busyPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("write");
        QTest::newRow("the arrival") << "/c/dst/D" << true << true;
        QTest::newRow("inside the arrival") << "/c/dst/D/x.txt" << true << true;
        QTest::newRow("the folder it arrives in") << "/c/dst" << false << true;
        QTest::newRow("the source") << "/c/src/D" << false << true;
        QTest::newRow("inside the source") << "/c/src/D/x.txt" << false << true;
        QTest::newRow("above the source") << "/c/src" << false << true;
        QTest::newRow("a sibling named alike") << "/c/dst/D2" << false << false;
        QTest::newRow("a sibling of the source named alike") << "/c/src/D2/x.txt" << false << false;
        QTest::newRow("written unclean") << "/c/dst//D/./x.txt" << true << true;
        QTest::newRow("the arrival with a slash") << "/c/dst/D/" << true << true;
        QTest::newRow("above the source with a slash") << "/c/src/" << false << true;
        QTest::newRow("a prefix of the source as text") << "/c/sr" << false << false;
        QTest::newRow("a sibling named alike, sorted before /") << "/c/dst/D x" << false << false;
        QTest::newRow("the arrival in another case") << "/c/dst/d" << false << false;
        QTest::newRow("the source in another case") << "/c/SRC/D" << false << false;
        QTest::newRow("an arrival named with |&:\\%") << "/c/t/E|&:\\%" << true << true;
        QTest::newRow("inside it") << "/c/t/E|&:\\%/x" << true << true;
        QTest::newRow("its name cut short") << "/c/t/E|&:\\" << false << false;
        QTest::newRow("above a source, in a folder named with |&:\\%") << "/c/s|&:\\%" << false << true;
        QTest::newRow("that folder's name cut short") << "/c/s|&:" << false << false;
        QTest::newRow("an item a move takes") << "/c/mv/F" << false << true;
        QTest::newRow("inside it, too") << "/c/mv/F/x.txt" << false << true;
        QTest::newRow("above it") << "/c/mv" << false << true;
        QTest::newRow("beside it") << "/c/mv/G" << false << false;
    }

    void busyPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, read);
        QFETCH(bool, write);
        const GrantPtr one = grants()->holdNow(Claims().source("/c/src/D").fill("/c/dst/D/"));
        const GrantPtr other = grants()->holdNow(Claims().source("/c/s|&:\\%/E").fill("/c/t/E|&:\\%"));
        const GrantPtr moving = grants()->holdNow(Claims().own("/c/mv/F"));
        const bool readBusy = grants()->keepsBusy(path, Grants::Use::Read);
        const bool writeBusy = grants()->keepsBusy(path, Grants::Use::Write);
        one->letGoAll();
        other->letGoAll();
        moving->letGoAll();
        QCOMPARE(readBusy, read);
        QCOMPARE(writeBusy, write);
        QVERIFY(!grants()->keepsBusy(path, Grants::Use::Write));
    }

    // Items "X.txt" and "Photos" arrive in /n/b, which held "x (1).txt",
    // under names not read back yet: every name the server may give them
    // there is busy, in any case, as is what lies below it; names the folder
    // held before, and other names, are not. A write of the folder itself,
    // or of one above it, waits too.
    void arrivalNamesNotReadBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("writeWaits"); // where it differs from busy
        QTest::newRow("the name itself") << "/n/b/X.txt" << true << true;
        QTest::newRow("in another case") << "/n/b/x.TXT" << true << true;
        QTest::newRow("numbered before the extension") << "/n/b/X (2).txt" << true << true;
        QTest::newRow("numbered without a space") << "/n/b/X(12).txt" << true << true;
        QTest::newRow("numbered after the extension") << "/n/b/X.txt (3)" << true << true;
        QTest::newRow("a numbered folder") << "/n/b/Photos (1)" << true << true;
        QTest::newRow("inside a numbered folder") << "/n/b/Photos (1)/a.jpg" << true << true;
        QTest::newRow("held before") << "/n/b/X (1).txt" << false << false;
        QTest::newRow("no number in the brackets") << "/n/b/X (a).txt" << false << false;
        QTest::newRow("two spaces") << "/n/b/X  (2).txt" << false << false;
        QTest::newRow("another name") << "/n/b/Y (1).txt" << false << false;
        QTest::newRow("another folder") << "/n/c/X (2).txt" << false << false;
        QTest::newRow("a sibling named alike") << "/n/bb" << false << false;
        QTest::newRow("the folder itself") << "/n/b" << false << true;
        QTest::newRow("a folder above it") << "/n" << false << true;
        QTest::newRow("a folder named alike") << "/n/bc/X.txt" << false << false;
        QTest::newRow("below the name") << "/n/b/X.txt/y" << true << true;
        QTest::newRow("written unclean") << "/n//b/./X (2).txt" << true << true;
    }

    void arrivalNamesNotReadBack()
    {
        QFETCH(QString, path);
        QFETCH(bool, busy);
        QFETCH(bool, writeWaits);
        const GrantPtr arrivals = grants()->holdNow(Claims().arrivals("/n/b/", {"X.txt", "Photos"}, {"x (1).txt"}));
        QVERIFY(!grants()->idle());
        const bool readBusy = grants()->keepsBusy(path, Grants::Use::Read);
        const bool writeBusy = grants()->keepsBusy(path, Grants::Use::Write);
        bool freed = false;
        grants()->whenFree({path}, Grants::Use::Read, QDeadlineTimer(60000), [&](bool free) { freed = free; });
        const bool freedEarly = freed;
        arrivals->letGoAll();
        QCOMPARE(readBusy, busy);
        QCOMPARE(writeBusy, writeWaits);
        QCOMPARE(freedEarly, !busy);
        TRY_VERIFY(freed);
    }

    // A wait of a moment ends once every holder it meets has let go, not at
    // the first; one whose deadline passes first ends without it, once.
    void momentaryWaitsEndWithTheLastHolderOrTheDeadline()
    {
        const GrantPtr first = grants()->holdNow(Claims().source("/w/a").fill("/w/t/a"));
        const GrantPtr second = grants()->holdNow(Claims().source("/w/b").fill("/w/t/b"));
        QList<bool> ended;
        grants()->whenFree({"/w/t/a", "/w/b"}, Grants::Use::Write, QDeadlineTimer(60000),
                           [&](bool free) { ended << free; });
        QList<bool> late;
        grants()->whenFree({"/w/t/b"}, Grants::Use::Read, QDeadlineTimer(0), [&](bool free) { late << free; });
        QCOMPARE(ended, QList<bool>());
        TRY_COMPARE(late, QList<bool>{false});
        first->letGoAll();
        QTest::qWait(10);
        QCOMPARE(ended, QList<bool>());
        second->letGoAll();
        TRY_COMPARE(ended, QList<bool>{true});
        QCOMPARE(late, QList<bool>{false});
    }

    // The issue of two copies of one source: one waits for a folder another
    // copy changes; a later copy of the same source into a free folder goes
    // at once, as the first holds nothing while it waits. Before, the first
    // held the source while it waited, and the two waited for each other.
    void aWaitingAskHoldsNothing()
    {
        const GrantPtr changing = grants()->holdNow(Claims().turn("L/t1").own("/c/t1"));
        QList<bool> first;
        grants()->ask(Claims().turn("L/t1").into("/c/t1").source("/c/s/X.txt"), QDeadlineTimer(60000),
                      [&](const GrantPtr &grant) { first << bool(grant); });
        GrantPtr second;
        grants()->ask(Claims().turn("L/t2").into("/c/t2").source("/c/s/X.txt"), QDeadlineTimer(60000),
                      [&](const GrantPtr &grant) { second = grant; });
        QVERIFY(second);
        QCOMPARE(first, QList<bool>());
        second->letGoAll();
        // Nothing the first asked for is held by it yet.
        QVERIFY(!grants()->conflictsWithHeld(Claims().own("/c/s/X.txt")));
        changing->letGoAll();
        TRY_COMPARE(first, QList<bool>{true});
    }

    // A later ask does not overtake an earlier one it conflicts with; one
    // that conflicts with nothing waiting or held goes at once. Asks are
    // granted in the order asked, from the event loop, after a holder lets go.
    void asksAreGrantedInTheOrderAsked()
    {
        const GrantPtr holding = grants()->holdNow(Claims().own("/o/a"));
        QStringList order;
        std::map<QString, GrantPtr> granted;
        const auto ask = [&](const QString &name, const Claims &claims) {
            grants()->ask(claims, QDeadlineTimer(60000), [&order, &granted, name](const GrantPtr &grant) {
                order << name;
                granted[name] = grant;
            });
        };
        ask("A", Claims().source("/o/a/x").turn("L/o"));
        ask("B", Claims().turn("L/o")); // free but for A, which asked first
        ask("C", Claims().source("/o/a/y").turn("L/p")); // waits for the holder alone
        ask("D", Claims().own("/o/b")); // nothing in its way
        QCOMPARE(order, QStringList{"D"});
        holding->letGoAll();
        QCOMPARE(order, QStringList{"D"}); // not inside the letting go
        TRY_COMPARE(order, (QStringList{"D", "A", "C"}));
        granted["A"]->letGo(Claims().turn("L/o"));
        TRY_COMPARE(order, (QStringList{"D", "A", "C", "B"}));
        for (auto &[name, grant] : granted)
            grant->letGoAll();
    }

    // An ask whose deadline passes, or whose owner goes, gets nothing, and
    // those it kept waiting go.
    void anAskThatGivesUpLetsThoseBehindItGo_data()
    {
        QTest::addColumn<bool>("ownerGoes");
        QTest::newRow("deadline") << false;
        QTest::newRow("owner gone") << true;
    }

    void anAskThatGivesUpLetsThoseBehindItGo()
    {
        QFETCH(bool, ownerGoes);
        const GrantPtr holding = grants()->holdNow(Claims().fill("/g/a"));
        auto *owner = new QObject;
        QList<bool> first;
        grants()->ask(Claims().own("/g").turn("L/g"), ownerGoes ? QDeadlineTimer(60000) : QDeadlineTimer(50),
                      [&](const GrantPtr &grant) { first << bool(grant); }, owner);
        GrantPtr behind;
        grants()->ask(Claims().turn("L/g"), QDeadlineTimer(60000), [&](const GrantPtr &grant) { behind = grant; });
        QVERIFY(!behind);
        if (ownerGoes) {
            delete owner;
            owner = nullptr;
        }
        TRY_COMPARE(first, QList<bool>{false});
        TRY_VERIFY(behind);
        behind->letGoAll();
        holding->letGoAll();
        delete owner;
    }

    // A grant lets go of its turns alone, adds what lies under what it
    // holds, and lets go of the rest when its last pointer goes.
    void aGrantLetsGoInParts()
    {
        GrantPtr grant;
        grants()->ask(Claims().turn("L/p").into("/p/t"), QDeadlineTimer(0),
                      [&](const GrantPtr &granted) { grant = granted; });
        QVERIFY(grant);
        grant->add(Claims().fill("/p/t/x"));
        grant->letGo(grant->holds().turnsOnly());
        QVERIFY(!grants()->conflictsWithHeld(Claims().turn("L/p")));
        QVERIFY(grants()->keepsBusy("/p/t/x", Grants::Use::Read));
        // What it never held is not let go for another holder.
        const GrantPtr other = grants()->holdNow(Claims().own("/p/u"));
        grant->letGo(Claims().own("/p/u"));
        QVERIFY(grants()->conflictsWithHeld(Claims().own("/p/u")));
        other->letGoAll();
        grant.reset();
        QVERIFY(grants()->idle());
    }

    // Many commands asking at random for random parts of a small tree, and
    // letting go at random: no two grants ever hold what conflicts, a grant
    // never passes an earlier ask it conflicts with, and every ask is
    // granted in the end.
    void randomAsksNeverConflictNorOvertake()
    {
        QRandomGenerator random(52);
        const QStringList paths{"/r/a", "/r/a/x", "/r/a/y", "/r/b", "/r/b/x", "/r", "/r/b/x/z"};
        const auto someClaims = [&] {
            Claims claims;
            const int count = 1 + random.bounded(3);
            for (int i = 0; i < count; ++i) {
                const QString &path = paths.at(random.bounded(paths.size()));
                switch (random.bounded(6)) {
                case 0: claims.turn("L" + path); break;
                case 1: claims.source(path); break;
                case 2: claims.own(path); break;
                case 3: claims.fill(path); break;
                case 4: claims.into(path); break;
                default: claims.arrivals(path, {"x", "y"}); break;
                }
            }
            return claims;
        };
        struct Command
        {
            Claims claims;
            GrantPtr grant;
            bool over = false;
        };
        std::vector<Command> commands(200);
        int granted = 0;
        QString fault;
        for (size_t i = 0; i < commands.size(); ++i) {
            commands[i].claims = someClaims();
            grants()->ask(commands[i].claims, QDeadlineTimer::Forever, [&, i](const GrantPtr &grant) {
                ClaimIndex others;
                ClaimIndex earlierWaiting;
                for (size_t j = 0; j < commands.size(); ++j) {
                    if (commands[j].grant && !commands[j].over)
                        others.add(commands[j].claims);
                    else if (j < i && !commands[j].grant && !commands[j].claims.isEmpty())
                        earlierWaiting.add(commands[j].claims);
                }
                if (others.conflicts(commands[i].claims))
                    fault = QStringLiteral("command %1 granted what another holds").arg(i);
                if (earlierWaiting.conflicts(commands[i].claims))
                    fault = QStringLiteral("command %1 overtook an earlier one").arg(i);
                commands[i].grant = grant;
                ++granted;
            });
            // Now and then a holder lets go.
            if (random.bounded(3) == 0) {
                for (Command &command : commands) {
                    if (command.grant && !command.over) {
                        command.over = true;
                        command.grant->letGoAll();
                        break;
                    }
                }
            }
            QCoreApplication::processEvents();
        }
        // The rest let go as they come.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (Command &command : commands) {
                    if (command.grant && !command.over) {
                        command.over = true;
                        command.grant->letGoAll();
                    }
                }
                return granted == int(commands.size());
            },
            waits::kSucceedsMs));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        for (Command &command : commands)
            command.grant.reset();
    }
};

TOVRIN_TEST_MAIN(TestGrants)
#include "tst_grants.moc"
