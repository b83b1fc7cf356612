/*
 * Checks translateCommitDesc and translateCommitDescLine, which turn the server's English commit
 * descriptions into the client's wording line by line, and the label table commitOperationNames.
 * Rows cover recognised forms, lines that must pass through unchanged, straight and typographic
 * quotes, and the period added to matched lines. A marking translator then shows which parts go
 * through tr().
 */
#include "common/testmain.h"
#include "utils/translate-commit-desc.h"

#include <QTranslator>

namespace {

// Marks every translated text, so that tests see what went through tr().
class MarkingTranslator : public QTranslator
{
public:
    // Only QObject-context texts come back wrapped in angle brackets; the null result for other
    // contexts leaves them untranslated.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QString::fromUtf8(context) == QLatin1String("QObject") ? "<" + QString::fromUtf8(sourceText) + ">"
                                                                       : QString();
    }
    // Reports non-empty because it has no loaded catalogue yet answers every QObject text.
    bool isEmpty() const override { return false; }
};

} // namespace

class TestTranslateCommitDesc : public QObject
{
    Q_OBJECT

private slots:
    void descriptions_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("english");
        QTest::newRow("reverted repo")
            << "Reverted repo to status at 2020-05-06 10:00:00"
            << "Restore repository to status at 2020-05-06 10:00:00";
        QTest::newRow("reverted library")
            << "Reverted library to status at 2020-05-06 10:00:00"
            << "Restore repository to status at 2020-05-06 10:00:00";
        QTest::newRow("reverted file")
            << "Reverted file \"a.txt\" to status at 2020-05-06 10:00:00"
            << "Reverted file \"a.txt\" to status at 2020-05-06 10:00:00.";
        QTest::newRow("reverted file with markers in its name")
            << "Reverted file \"%2 %1.txt\" to status at %1"
            << "Reverted file \"%2 %1.txt\" to status at %1.";
        // Without quotes the file form is not matched and the line passes through unchanged.
        QTest::newRow("reverted file of another form goes line by line")
            << "Reverted file a.txt" << "Reverted file a.txt";
        QTest::newRow("recovered folder")
            << "Recovered deleted directory \"docs\"" << "Recovered folder \"docs\"";
        QTest::newRow("changed library")
            << "Changed library name or description" << "Changed repository name or description";
        // The library form is rewritten only with the exact phrase.
        QTest::newRow("changed library, phrase absent") << "Changed library foo" << "Changed library foo";
        QTest::newRow("changed repository")
            << "Changed repository name or description" << "Changed repository name or description";
        QTest::newRow("merged") << "Merged" << "Auto merge by system";
        QTest::newRow("auto merge") << "Auto merge by system" << "Auto merge by system";
        QTest::newRow("added") << "Added \"a.txt\"" << "Added \"a.txt\".";
        QTest::newRow("added or modified") << "Added or modified \"a.txt\"." << "Added or modified \"a.txt\".";
        QTest::newRow("more folders")
            << "Added directory \"docs\" and 2 more directories" << "Added folder \"docs\" and 2 more folders.";
        QTest::newRow("more files")
            << "Deleted \"x.doc\" and 13 more files." << "Deleted \"x.doc\" and 13 more files.";
        // The name runs to the last quote, here a" to "b, so the line only gains a period.
        QTest::newRow("greedy name up to the last quote")
            << "Renamed \"a\" to \"b\"" << "Renamed \"a\" to \"b\".";
        // Text before the operation and after the name is dropped, and "Moved directory" becomes
        // "Move folder".
        QTest::newRow("text around the match is dropped")
            << "User Moved directory \"d\" now" << "Move folder \"d\".";
        QTest::newRow("line by line")
            << "Deleted \"x\"\nRenamed \"y\"" << "Deleted \"x\".\nRenamed \"y\".";
        // Empty and unknown lines keep their places.
        QTest::newRow("empty lines kept") << "Deleted \"x\"\n\nSomething" << "Deleted \"x\".\n\nSomething";
        QTest::newRow("unknown word") << "Something else" << "Something else";
        // Lowercase "added" is no known operation.
        QTest::newRow("case matters") << "added \"a\"" << "added \"a\"";
        QTest::newRow("empty") << "" << "";
        // The server's own descriptions quote names typographically.
        QTest::newRow("typographic reverted file")
            << "Reverted file \u201Ca.txt\u201D to status at 2020-05-06 10:00:00"
            << "Reverted file \"a.txt\" to status at 2020-05-06 10:00:00.";
        QTest::newRow("typographic added") << "Added \u201Ca.txt\u201D" << "Added \u201Ca.txt\u201D.";
        QTest::newRow("typographic more folders")
            << "Added directory \u201Cdocs\u201D and 2 more directories"
            << "Added folder \u201Cdocs\u201D and 2 more folders.";
        QTest::newRow("typographic, line by line")
            << "Deleted \u201Cx\u201D\nRenamed \u201Cy\u201D" << "Deleted \u201Cx\u201D.\nRenamed \u201Cy\u201D.";
        QTest::newRow("typographic name holding straight quotes")
            << "Modified \u201Ca \"b\" c\u201D" << "Modified \u201Ca \"b\" c\u201D.";
    }
    void descriptions()
    {
        QFETCH(QString, description);
        QTEST(translateCommitDesc(description), "english");
    }

    void wordsAndTheirLabels()
    {
        const QHash<QString, QString> &names = commitOperationNames();
        // Eleven operation words have labels.
        QCOMPARE(names.size(), 11);
        QCOMPARE(names.value("Added directory"), "Added folder");
        QCOMPARE(names.value("Removed directory"), "Remove folder");
        QCOMPARE(names.value("Renamed directory"), "Rename folder");
        QCOMPARE(names.value("Moved directory"), "Move folder");
        QCOMPARE(names.value("Added or modified"), "Added or modified");
    }

    // Runs last: the labels are translated when the table is first built, so
    // only the texts made here show the translator.
    void translatedPartsGoThroughTr()
    {
        MarkingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        // The time is appended outside the translated phrase.
        QCOMPARE(translateCommitDesc("Reverted library to status at 9:00"),
                 "<Restore repository to status at> 9:00");
        // The whole revert sentence is one translated text, with the name and time filled in
        // afterwards.
        QCOMPARE(translateCommitDesc("Reverted file \"a\" to status at 9:00"),
                 "<Reverted file \"a\" to status at 9:00.>");
        QCOMPARE(translateCommitDesc("Reverted file \u201Ca\u201D to status at 9:00"),
                 "<Reverted file \"a\" to status at 9:00.>");
        QCOMPARE(translateCommitDesc("Merged"), "<Auto merge by system>");
        // "and 2 more" and the files or folders word go through tr() apart; the operation and name
        // stay unmarked.
        QCOMPARE(translateCommitDescLine("Added \"a\" and 2 more files"), "Added \"a\" <and 2 more> <files>.");
        QCOMPARE(translateCommitDescLine("Added \"a\" and 2 more directories"),
                 "Added \"a\" <and 2 more> <folders>.");
        QCoreApplication::removeTranslator(&translator);
    }
};

TOVRIN_TEST_MAIN(TestTranslateCommitDesc)
#include "tst_translatecommitdesc.moc"
