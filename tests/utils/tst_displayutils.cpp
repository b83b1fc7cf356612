/*
 * Tests the display helpers: size and speed texts, hundredths, size parsing, relative times,
 * eliding, ampersand escaping, file-name checks, key-value line walking, font scaling, and the
 * HiDPI image and icon helpers. Most tests are data-driven, with each _data method supplying rows
 * that the matching test reads through QFETCH and QTEST. The key-value tests pass the collect
 * callback and a Collected record through a void pointer, and the callback both records each pair
 * and decides whether the walk goes on. The icon tests use writeImage to write plain and "@2x"
 * PNGs of different solid colours into temporary directories, so the file an icon draws from can
 * be told apart by colour.
 */
#include "common/testmain.h"
#include "utils/display-utils.h"
#include "utils/hdpi-utils.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <vector>

namespace {

// One GiB is 1024 cubed bytes; the size rows use it to probe the GB boundary.
constexpr qint64 kGiB = 1073741824;

// Key and value are copied into QByteArrays so the test can compare stored copies after the walk
// ends.
struct KeyValue
{
    QByteArray key;
    QByteArray value;
};

struct Collected
{
    std::vector<KeyValue> pairs;
    // This is the number of pairs after which collect asks the walk to stop. -1 never equals a
    // size, so with it the walk runs to the end.
    int stopAfter = -1;
};

// Appends the pair, then returns false once the count equals stopAfter. With stopAfter 2 and three
// lines, the second call returns false, so only a=1 and b=2 are recorded and the parse reports
// false.
bool collect(void *userData, const char *key, const char *value)
{
    auto *collected = static_cast<Collected *>(userData);
    collected->pairs.push_back({key, value});
    return int(collected->pairs.size()) != collected->stopAfter;
}

} // namespace

class TestDisplayUtils : public QObject
{
    Q_OBJECT

private slots:
    // The three helpers differ at unit edges. shortSizeText changes unit only above 1024 and
    // truncates, so 1536 gives 1KB and 1 GiB - 1 gives 1023MB. readableSize reaches KB at 1024 but
    // MB and GB only above the exact power. speedText switches at each exact power. Negative sizes
    // read as zero except in shortSizeText.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("speed");
        QTest::newRow("negative") << qint64(-5) << "0B" << "-5B" << "0 B/s";
        QTest::newRow("zero") << qint64(0) << "0B" << "0B" << "0 B/s";
        QTest::newRow("1023") << qint64(1023) << "1023B" << "1023B" << "1023 B/s";
        QTest::newRow("1024") << qint64(1024) << "1.0KB" << "1024B" << "1.0 KB/s";
        QTest::newRow("1025") << qint64(1025) << "1.0KB" << "1KB" << "1.0 KB/s";
        QTest::newRow("1536") << qint64(1536) << "1.5KB" << "1KB" << "1.5 KB/s";
        QTest::newRow("1 MiB") << qint64(1048576) << "1024.0KB" << "1024KB" << "1.0 MB/s";
        QTest::newRow("1 MiB + 1") << qint64(1048577) << "1.0MB" << "1MB" << "1.0 MB/s";
        QTest::newRow("1 GiB - 1") << kGiB - 1 << "1024.0MB" << "1023MB" << "1024.0 MB/s";
        QTest::newRow("1 GiB") << kGiB << "1024.0MB" << "1024MB" << "1.0 GB/s";
        QTest::newRow("1 GiB + 1") << kGiB + 1 << "1.0GB" << "1GB" << "1.0 GB/s";
        QTest::newRow("1.5 GiB") << kGiB * 3 / 2 << "1.5GB" << "1GB" << "1.5 GB/s";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QTEST(readableSize(bytes), "readable");
        QTEST(shortSizeText(bytes), "shortText");
        QTEST(speedText(bytes), "speed");
    }

    void sizeWithBytesAddsTheCount()
    {
        // The largest quint64 shows that the byte count is printed unsigned in full and that the
        // unit stops at GB, giving 8589934592.0GB.
        QCOMPARE(sizeWithBytes(1536), "1.5KB(1536 byte)");
        QCOMPARE(sizeWithBytes(0), "0B(0 byte)");
        QCOMPARE(sizeWithBytes(~quint64(0)), "8589934592.0GB(18446744073709551615 byte)");
    }

    // The value is in hundredths and about three significant digits are kept: 1234 is 12.34 and
    // shows as 12.3, while 12345 shows as 123 with no decimals.
    void hundredths_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("two decimals") << 525 << "5.25";
        QTest::newRow("one decimal") << 1234 << "12.3";
        QTest::newRow("none") << 12345 << "123";
        QTest::newRow("just below 10") << 999 << "9.99";
        QTest::newRow("exactly 100") << 10000 << "100";
    }
    void hundredths()
    {
        QFETCH(int, value);
        QTEST(hundredthsText(value), "text");
    }

    // Only a number followed directly by an upper-case unit is accepted. Anything else gives 0,
    // including a blank before the unit, a lower-case unit, a bare number and trailing text. The
    // round-trip row feeds readableSize output back in.
    void parseSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("zero KB") << "0KB" << qint64(0);
        QTest::newRow("bytes") << "12B" << qint64(12);
        QTest::newRow("fraction KB") << "1.5KB" << qint64(1536);
        QTest::newRow("MB") << "2MB" << qint64(2097152);
        QTest::newRow("GB") << "3GB" << 3 * kGiB;
        QTest::newRow("blank before unit") << "2 MB" << qint64(0);
        QTest::newRow("lower case") << "2mb" << qint64(0);
        QTest::newRow("lower kb") << "1.5kb" << qint64(0);
        QTest::newRow("no number") << "MB" << qint64(0);
        QTest::newRow("no unit") << "12" << qint64(0);
        QTest::newRow("trailing text") << "12B and more" << qint64(0);
        QTest::newRow("readable form round trip") << readableSize(1536) << qint64(1536);
        // Single precision: the product is rounded before truncation.
        QTest::newRow("large") << "123456789B" << qint64(123456792);
        // A value too large for qint64 saturates at its maximum instead of wrapping.
        QTest::newRow("beyond 64 bits") << "99999999999GB" << std::numeric_limits<qint64>::max();
    }
    void parseSize()
    {
        QFETCH(QString, text);
        QTEST(parseSizeText(text), "bytes");
    }

    // Future times and past times under a minute both read "Just now". 150 s rounds down to 2
    // minutes, and hours are counted up to 86399 s.
    void relativeTime_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("future") << qint64(-30) << "Just now";
        QTest::newRow("now") << qint64(0) << "Just now";
        QTest::newRow("59 s") << qint64(59) << "Just now";
        QTest::newRow("61 s") << qint64(61) << "1 minute ago";
        QTest::newRow("2 min") << qint64(150) << "2 minutes ago";
        QTest::newRow("1 h") << qint64(3600) << "1 hour ago";
        QTest::newRow("2 h") << qint64(7200) << "2 hours ago";
        QTest::newRow("23 h") << qint64(86399) << "23 hours ago";
        QTest::newRow("1 day") << qint64(86400) << "1 day ago";
        QTest::newRow("13 days") << qint64(13 * 86400 + 5) << "13 days ago";
    }
    void relativeTime()
    {
        QFETCH(qint64, secondsAgo);
        // The milliseconds are non-zero so the division by 1000 truncates. The helper takes the
        // event time in seconds and now in milliseconds.
        const qint64 now = QDateTime(QDate(2021, 3, 14), QTime(12, 0, 0, 500)).toMSecsSinceEpoch();
        QTEST(relativeTimeText(now / 1000 - secondsAgo, now), "text");
    }

    void relativeTimeFromFourteenDaysIsTheLocalDate()
    {
        const QDateTime then(QDate(2021, 3, 1), QTime(9, 30));
        const qint64 now = then.addSecs(14 * 86400).toMSecsSinceEpoch();
        // At exactly fourteen days the text becomes the local date of the event, and one second
        // less still counts days.
        QCOMPARE(relativeTimeText(then.toSecsSinceEpoch(), now), "2021-03-01");
        QCOMPARE(relativeTimeText(then.toSecsSinceEpoch(), now - 1000), "13 days ago");
    }

    void elide()
    {
        QFont font;
        font.setPixelSize(12);
        const QString text = "A fairly long file name.txt";
        const int full = textWidth(text, font);
        // textWidth must equal the width QFontMetrics::size reports for the same text with no
        // flags.
        QCOMPARE(textWidth(text, font), QFontMetrics(font).size(0, text).width());
        QCOMPARE(elideText(text, font, full), text);

        // Half the full width forces eliding. The result must be a prefix of the text plus "...",
        // fit within the width, and be the longest such prefix.
        const QString elided = elideText(text, font, full / 2);
        QVERIFY(elided.endsWith("..."));
        QVERIFY(text.startsWith(elided.chopped(3)));
        QVERIFY(textWidth(elided, font) <= full / 2);
        // One more character would not have fitted beside the "...".
        QVERIFY(textWidth(text.left(elided.size() - 3 + 1), font) > full / 2 - textWidth("...", font));

        // When even "..." does not fit, the helper still returns "..." rather than an empty
        // string.
        QCOMPARE(elideText(text, font, textWidth("...", font) - 1), "...");
    }

    // Each ampersand is doubled, so an existing pair becomes four.
    void ampersands() { QCOMPARE(escapeAmpersand("Tom & Jerry && co"), "Tom && Jerry &&&& co"); }

    // Each found character is reported once, preceded by a blank, in the helper's fixed list order
    // rather than its order in the name: "?x:" gives " : ?".
    void invalidFileNameChars_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("invalid");
        QTest::addColumn<QString>("found");
        QTest::newRow("plain") << "abc" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("null") << QString() << false << "";
        QTest::newRow("in list order") << "a<b>|c" << true << " < > |";
        QTest::newRow("colon and question") << "?x:" << true << " : ?";
        QTest::newRow("all nine") << "|><\"?*:/\\" << true << " \\ / : * ? \" < > |";
        QTest::newRow("repeated once") << "a**b*" << true << " *";
    }
    void invalidFileNameChars()
    {
        QFETCH(QString, name);
        // It starts stale so the rows that expect an empty result prove the helper clears the
        // output argument.
        QString found = "stale";
        QTEST(hasInvalidFileNameChars(name, found), "invalid");
        QTEST(found, "found");
    }

    // Each line splits at its first blank into key and value, and later blanks stay in the value.
    // Empty lines are skipped. A line without a blank stops the walk and makes the result false. A
    // last line with no line feed still counts.
    void keyValueLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArrayList>("calls");
        QTest::newRow("empty line skipped, value keeps blanks")
            << QByteArray("a 1\n\nb 2 3\n") << -1 << true << QByteArrayList{"a=1", "b=2 3"};
        QTest::newRow("line without blank ends the walk")
            << QByteArray("a 1\nb\nc 3\n") << -1 << false << QByteArrayList{"a=1"};
        QTest::newRow("last line without line feed")
            << QByteArray("a 1\nb 2") << -1 << true << QByteArrayList{"a=1", "b=2"};
        QTest::newRow("empty value") << QByteArray("a \n") << -1 << true << QByteArrayList{"a="};
        QTest::newRow("empty text") << QByteArray("") << -1 << true << QByteArrayList{};
        QTest::newRow("callback stops")
            << QByteArray("a 1\nb 2\nc 3\n") << 2 << false << QByteArrayList{"a=1", "b=2"};
    }
    void keyValueLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, stopAfter);
        QFETCH(QByteArrayList, calls);
        Collected collected;
        collected.stopAfter = stopAfter;
        // The result column also covers the case where the callback's false return ends the walk.
        QTEST(parseKeyValueLines(text.data(), collect, &collected), "result");
        QByteArrayList seen;
        for (const KeyValue &pair : collected.pairs)
            seen << pair.key + "=" + pair.value;
        QCOMPARE(seen, calls);
    }

    void keyValueLinesWithoutTextOrCallback()
    {
        QByteArray text("a 1\n");
        // A null text or a null callback makes the parse fail, and the comparison below shows the
        // buffer is left as it was.
        QVERIFY(!parseKeyValueLines(nullptr, collect, nullptr));
        QVERIFY(!parseKeyValueLines(text.data(), nullptr, nullptr));
        QCOMPARE(text, QByteArray("a 1\n"));
    }

    void scaledFonts()
    {
        QFont points;
        points.setPointSize(10);
        QCOMPARE(scaledFont(points, 1.5).pointSize(), 15);
        // The scaled point size is truncated: 10 × 1.25 = 12.5 gives 12.
        QCOMPARE(scaledFont(points, 1.25).pointSize(), 12);
        QFont pixels;
        pixels.setPixelSize(13);
        const QFont scaled = scaledFont(pixels, 1.5);
        // Pixel sizes come out the same way: 13 × 1.5 = 19.5 gives 19.
        QCOMPARE(scaled.pixelSize(), 19);
        // fontWithPixelSize sets the pixel size even on a font that was sized in points.
        QCOMPARE(fontWithPixelSize(points, 20).pixelSize(), 20);
    }

    void at2xPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("variant");
        QTest::newRow("resource") << ":/images/files/file.png" << ":/images/files/file@2x.png";
        QTest::newRow("absolute") << "/opt/icons/close.png" << "/opt/icons/close@2x.png";
        QTest::newRow("two dots keep the mark after the first part")
            << "/opt/icons/a.b.png" << "/opt/icons/a@2x.b.png";
    }
    void at2xPaths()
    {
        QFETCH(QString, path);
        QTEST(at2xPath(path), "variant");
    }

    void hdpiVariantOnlyInDebugAndWhenPresent()
    {
        QTemporaryDir dir;
        const QString plain = dir.filePath("icon.png");
        const QString variant = dir.filePath("icon@2x.png");
        // The files are created empty by opening them for writing, since only their existence
        // matters to hdpiImagePath.
        QFile(plain).open(QIODevice::WriteOnly);
        // With the variable unset, debug is off and the plain path comes back even after the
        // variant exists.
        qunsetenv("CORVANE_HDPI_DEBUG");
        QVERIFY(!isHdpiDebug());
        QFile(variant).open(QIODevice::WriteOnly);
        QCOMPARE(hdpiImagePath(plain), plain);
        QCOMPARE(scaledPixels(17), 17);

        // An empty value still switches debug on, so only the variable's presence counts. The
        // variant then comes back as an absolute path, while scaledPixels still gives 17.
        qputenv("CORVANE_HDPI_DEBUG", "");
        QVERIFY(isHdpiDebug());
        QCOMPARE(hdpiImagePath(plain), QFileInfo(variant).absoluteFilePath());
        QCOMPARE(scaledPixels(17), 17);
        QVERIFY(QFile::remove(variant));
        // Once the variant is removed, the plain path comes back even in debug.
        QCOMPARE(hdpiImagePath(plain), plain);
        qunsetenv("CORVANE_HDPI_DEBUG");
        QCOMPARE(hdpiScaleFactor(), 1.0);
    }

    // A height of zero or below takes the width, and in each row the second size doubles the
    // first.
    void iconSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::newRow("height from width") << 16 << 0 << QList<QSize>{{16, 16}, {32, 32}};
        QTest::newRow("negative height") << 24 << -1 << QList<QSize>{{24, 24}, {48, 48}};
        QTest::newRow("oblong") << 20 << 10 << QList<QSize>{{20, 10}, {40, 20}};
    }
    void iconSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QTemporaryDir dir;
        const QString path = writeImage(dir.filePath("a.png"), Qt::red);
        writeImage(dir.filePath("a@2x.png"), Qt::blue);
        const QIcon icon = iconWithSizes(path, width, height);
        QTEST(icon.availableSizes(), "sizes");
        // The large size is drawn from the "@2x" file.
        const QSize large = icon.availableSizes().last();
        QCOMPARE(icon.pixmap(large).toImage().pixelColor(1, 1), QColor(Qt::blue));
        // Half the large size is drawn from the plain file, which is red.
        QCOMPARE(icon.pixmap(large / 2).toImage().pixelColor(1, 1), QColor(Qt::red));
    }

    void fixedSizeIcons()
    {
        QTemporaryDir dir;
        const QString path = writeImage(dir.filePath("a.png"), Qt::red);
        writeImage(dir.filePath("a@2x.png"), Qt::blue);
        // icon16 and icon24 fix the square size and iconWithSize takes it as an argument; in each
        // case the icon also gets the doubled size.
        QCOMPARE(icon16(path).availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
        QCOMPARE(icon24(path).availableSizes(), (QList<QSize>{{24, 24}, {48, 48}}));
        QCOMPARE(iconWithSize(path, 8).availableSizes(), (QList<QSize>{{8, 8}, {16, 16}}));
    }

private:
    // Fills a 64×64 ARGB image with one colour and returns the path, so callers can use the call
    // inline.
    static QString writeImage(const QString &path, Qt::GlobalColor colour)
    {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(path);
        return path;
    }
};

TOVRIN_TEST_MAIN(TestDisplayUtils)
#include "tst_displayutils.moc"
