/*
 * Checks the file-type helpers against fixed expectations: the extension table's order, the MIME
 * type and class each file name maps to, the icon resource paths and type names shown for a name,
 * the library icons, and the icons taken from the desktop for a suffix. Name-based lookups are
 * driven by data rows, and each icon path is also loaded with QImageReader so that a missing
 * resource fails. The desktop-icon tests share the global fileIconCache, so their checks depend on
 * QtTest running slots in declaration order.
 */
#include "api/server-repo.h"
#include "common/testmain.h"
#include "mgr/defaults.h"
#include "utils/file-types.h"
#include "utils/mime-type-table.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstring>

class TestFileTypes : public QObject
{
    Q_OBJECT

private slots:
    // Strict ordering by strcmp rejects both an out-of-order pair and a repeated extension, since
    // equal strings compare as 0; the comparison is bytewise, so an uppercase key sorts before any
    // lowercase one.
    void tableIsSortedWithoutRepeats()
    {
        // Each entry is compared with the one before it, and the failure message names the later
        // extension of the failing pair.
        for (size_t i = 1; i < std::size(mimeTypeRows); ++i)
            QVERIFY2(std::strcmp(mimeTypeRows[i - 1].extension, mimeTypeRows[i].extension) < 0,
                     mimeTypeRows[i].extension);
    }

    // The fileClass column is empty where a type has no class, and both columns are empty where
    // the name gives no table entry at all.
    void mimeTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("fileClass");
        // "PDF" still matches, so the suffix is lower-cased before the lookup.
        QTest::newRow("pdf, suffix lower-cased") << "Report.PDF" << "application/pdf" << "pdf";
        // Only the text after the last dot, here "gz", is looked up, and it yields no entry.
        QTest::newRow("only the last suffix") << "archive.tar.gz" << "" << "";
        QTest::newRow("no suffix") << "README" << "" << "";
        QTest::newRow("txt") << "a.txt" << "text/plain" << "text";
        QTest::newRow("text") << "a.text" << "text/plain" << "text";
        QTest::newRow("asc") << "key.asc" << "text/plain" << "text";
        QTest::newRow("csv") << "a.csv" << "text/csv" << "text";
        QTest::newRow("html") << "a.html" << "text/html" << "text";
        // The class seems to follow the MIME type rather than the extension: this type ends in
        // "text" and is classed as text.
        QTest::newRow("odt is text by its name") << "a.odt" << "application/vnd.oasis.opendocument.text" << "text";
        // The spreadsheet type has the same prefix as the odt type, but no class.
        QTest::newRow("ods has no class")
            << "a.ods" << "application/vnd.oasis.opendocument.spreadsheet" << "";
        QTest::newRow("doc") << "a.doc" << "application/msword" << "ms_word";
        // dot and wiz share the msword type and so get the same ms_word class as doc.
        QTest::newRow("dot") << "a.dot" << "application/msword" << "ms_word";
        QTest::newRow("wiz") << "a.wiz" << "application/msword" << "ms_word";
        QTest::newRow("docm") << "a.docm" << "application/vnd.ms-word.document.macroEnabled.12" << "ms_word";
        QTest::newRow("docx") << "a.docx"
                              << "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
                              << "ms_word";
        QTest::newRow("xlb") << "a.xlb" << "application/vnd.ms-excel" << "ms_excel";
        QTest::newRow("xlsx") << "a.xlsx" << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                              << "ms_excel";
        QTest::newRow("pwz") << "a.pwz" << "application/vnd.ms-powerpoint" << "ms_ppt";
        QTest::newRow("pptx") << "a.pptx"
                              << "application/vnd.openxmlformats-officedocument.presentationml.presentation"
                              << "ms_ppt";
        QTest::newRow("jpg") << "a.JPG" << "image/jpeg" << "image";
        QTest::newRow("svg") << "a.svg" << "image/svg+xml" << "image";
        QTest::newRow("mp3") << "a.mp3" << "audio/mpeg" << "audio";
        QTest::newRow("wav") << "a.wav" << "audio/x-wav" << "audio";
        QTest::newRow("mp4") << "a.mp4" << "video/mp4" << "video";
        QTest::newRow("avi") << "a.avi" << "video/x-msvideo" << "video";
        QTest::newRow("mkv") << "a.mkv" << "video/x-matroska" << "video";
        // Archives, executables and JSON have a MIME type but no class.
        QTest::newRow("zip") << "a.zip" << "application/zip" << "";
        QTest::newRow("7z") << "a.7z" << "application/x-7z-compressed" << "";
        QTest::newRow("rar") << "a.rar" << "application/rar" << "";
        QTest::newRow("exe") << "setup.exe" << "application/x-msdos-program" << "";
        QTest::newRow("json") << "a.json" << "application/json" << "";
        // Single-character suffixes such as "%" and "~" are ordinary table keys.
        QTest::newRow("percent") << "a.%" << "application/x-trash" << "";
        QTest::newRow("tilde") << "a.~" << "application/x-trash" << "";
        // Only the lower-cased last suffix, "z", is looked up here, and the expected result is no
        // type and no class.
        QTest::newRow("pcf.Z cannot be reached") << "font.pcf.Z" << "" << "";
    }
    // QFETCH binds only the input; QTEST compares each result with the named column of the current
    // row.
    void mimeTypes()
    {
        QFETCH(QString, name);
        QTEST(mimeTypeForFileName(name), "mimeType");
        QTEST(fileClassForFileName(name), "fileClass");
    }

    // These paths have no ".png" and begin ":/images/", unlike the paths from iconPathForFileName
    // below.
    void classIconPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        // An unknown suffix and a name with no dot fall back to the same file_unknown resource.
        QTest::newRow("unknown") << "a.bin" << ":/images/files/file_unknown";
        QTest::newRow("no suffix") << "Makefile" << ":/images/files/file_unknown";
        QTest::newRow("pdf") << "a.pdf" << ":/images/files/file_pdf";
        QTest::newRow("word") << "a.docx" << ":/images/files/file_ms_word";
        QTest::newRow("excel") << "a.xls" << ":/images/files/file_ms_excel";
        QTest::newRow("powerpoint") << "a.ppt" << ":/images/files/file_ms_ppt";
        QTest::newRow("image") << "a.png" << ":/images/files/file_image";
        QTest::newRow("text") << "a.txt" << ":/images/files/file_text";
        QTest::newRow("audio") << "a.ogg" << ":/images/files/file_audio";
        QTest::newRow("video") << "a.webm" << ":/images/files/file_video";
    }
    void classIconPaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(fileClassIconPath(name), path);
        // Loading the image checks that a decodable resource really exists at the returned path,
        // not just that the string matches.
        QVERIFY2(!QImageReader(path).read().isNull(), qPrintable(path));
    }

    // The icon and the type name come from separate lookups, and for some spellings the two
    // disagree.
    void iconPathsAndTypeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("no dot") << "README" << "file" << "Unknown File";
        QTest::newRow("empty suffix") << "a." << "file" << "Unknown File";
        // Upper-case TXT gives the "Text File" name but only the plain icon.
        QTest::newRow("TXT is a text file with the plain icon") << "a.TXT" << "file" << "Text File";
        // Mixed-case "Text" gives the reverse: the text icon, but no known type name.
        QTest::newRow("Text has the text icon") << "a.Text" << "file_text" << "Unknown File";
        // Only "7Z" after the last dot counts, and it is grouped with the archives under the "Rar
        // File" name.
        QTest::newRow("7Z after the last dot") << "a.tar.7Z" << "file_zip" << "Rar File";
        QTest::newRow("jar") << "a.jar" << "file_zip" << "Rar File";
        QTest::newRow("mid") << "a.mid" << "file_audio" << "Audio File";
        QTest::newRow("pdf") << "a.Pdf" << "file_pdf" << "PDF File";
        QTest::newRow("doc") << "a.doc" << "file_ms_word" << "Microsoft Office";
        QTest::newRow("pptx") << "a.pptx" << "file_ms_ppt" << "Microsoft Office";
        QTest::newRow("xlsx") << "a.xlsx" << "file_ms_excel" << "Microsoft Office";
        QTest::newRow("htm") << "a.htm" << "file_html" << "Unknown File";
        QTest::newRow("wmv") << "a.wmv" << "file_video" << "Video File";
        QTest::newRow("rm") << "a.rm" << "file_video" << "Video File";
        QTest::newRow("cdr") << "a.cdr" << "file_image" << "Image File";
        QTest::newRow("JPEG") << "a.JPEG" << "file_image" << "Image File";
        QTest::newRow("exe") << "a.EXE" << "file" << "Executable File";
        QTest::newRow("other") << "a.bin" << "file" << "Unknown File";
    }
    void iconPathsAndTypeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        const QString path = iconPathForFileName(name);
        // Icon paths have the form ":images/files/<icon>.png".
        QCOMPARE(path, ":images/files/" + icon + ".png");
        QVERIFY2(!QImageReader(path).read().isNull(), qPrintable(path));
        QTEST(fileTypeName(name), "typeName");
    }

    // A library's icon depends on whether it has an id and on its encrypted flag.
    void libraryIcons()
    {
        ServerRepo repo;
        // A default-constructed ServerRepo gets an empty path, not a fallback icon.
        QCOMPARE(libraryIconPath(repo), QString());
        repo.id = "0b7e6c8a-1111-2222-3333-444455556666";
        QCOMPARE(libraryIconPath(repo), ":images/repo.png");
        repo.encrypted = true;
        QCOMPARE(libraryIconPath(repo), ":images/repo_lock.png");
        // Both library icons must be 32 by 32 pixels.
        for (const char *path : {":images/repo.png", ":images/repo_lock.png"})
            QCOMPARE(QImageReader(path).size(), QSize(32, 32));
    }

    // An empty name gets a resource icon without asking the desktop.
    void emptyNameGivesTheResourceIcon()
    {
        const QIcon icon = iconForFileName("", QDir::tempPath());
        QVERIFY(!icon.pixmap(32, 32).isNull());
        // This holds only because the slots run in declaration order, before
        // shellIconsAreCachedPerSuffix adds entries.
        QVERIFY(fileIconCache.isEmpty());
    }

    // The desktop icon for a suffix comes from an empty sample file made in TmepIconFIle under the
    // given folder, and the result is stored in fileIconCache under that suffix.
    void shellIconsAreCachedPerSuffix()
    {
        QTemporaryDir temp;
        // The sample is named "temp" followed by the suffix with its dot.
        const QString sample = temp.filePath("TmepIconFIle/temp.docx");
        // Counts are taken relative to the current size, since other slots may have left entries.
        const int cached = fileIconCache.size();

        iconForFileName("a.docx", temp.path());
        QVERIFY(QFileInfo(sample).isFile());
        QCOMPARE(QFileInfo(sample).size(), 0);
        QCOMPARE(fileIconCache.size(), cached + 1);
        // The cache is keyed by the suffix including its leading dot, and a new entry is appended
        // at the end.
        QCOMPARE(fileIconCache.last().first, ".docx");

        // Deleting the sample shows whether a second lookup with the same suffix writes a new one.
        QVERIFY(QFile::remove(sample));
        iconForFileName("b.docx", temp.path());
        QVERIFY(!QFile::exists(sample)); // answered from the cache
        QCOMPARE(fileIconCache.size(), cached + 1);

        // The key is case-sensitive: ".DOCX" gets its own sample and its own cache entry.
        iconForFileName("C.DOCX", temp.path());
        QVERIFY(QFile::exists(temp.filePath("TmepIconFIle/temp.DOCX")));
        QCOMPARE(fileIconCache.size(), cached + 2);

        // A name without a suffix uses the key "file" and a sample named "tempfile".
        iconForFileName("Makefile", temp.path());
        QVERIFY(QFile::exists(temp.filePath("TmepIconFIle/tempfile")));
        QCOMPARE(fileIconCache.last().first, "file");
    }

    // Suffixes with ".." must not put a sample anywhere outside TmepIconFIle, or anywhere inside
    // it.
    void sampleFilesStayInTheIconFolder()
    {
        QTemporaryDir temp;
        // The folder temp.x already exists, so a path built from ".x/../../escaped" would resolve
        // one level above the icon folder if it were used as is.
        QVERIFY(QDir(temp.path()).mkpath("TmepIconFIle/temp.x"));
        iconForSuffix("./../../escaped", temp.path());
        iconForSuffix(".x/../../escaped", temp.path());
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"TmepIconFIle"});
        QCOMPARE(QDir(temp.filePath("TmepIconFIle")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"temp.x"});

        // A shared temporary folder may hold someone's link in the sample's place.
        const QString target = temp.filePath("elsewhere.txt");
        // The link target does not exist yet, so writing the sample through the link would create
        // it.
        QVERIFY(QFile::link(target, temp.filePath("TmepIconFIle/temp.y")));
        iconForSuffix(".y", temp.path());
        QVERIFY(!QFileInfo::exists(target));
    }

    // A plain file named TmepIconFIle keeps the icon folder from being made.
    void unusableTempFolderFallsBackToTheResource()
    {
        QTemporaryDir temp;
        QFile blocker(temp.filePath("TmepIconFIle"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QIcon icon = iconForSuffix(".pdf", temp.path());
        // The fallback must match the bundled pdf icon pixel for pixel at 32 by 32.
        const QImage expected = QIcon(":images/files/file_pdf.png").pixmap(32, 32).toImage();
        QCOMPARE(icon.pixmap(32, 32).toImage(), expected);
    }

    // Only checks that a non-null icon is returned.
    void folderIconIsTheDesktopsFolderIcon()
    {
        QVERIFY(!folderIcon().isNull());
    }
};

TOVRIN_TEST_MAIN(TestFileTypes)
#include "tst_filetypes.moc"
