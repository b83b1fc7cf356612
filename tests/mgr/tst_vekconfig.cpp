/*
 * Checks the OrlendConfig singleton and the free helpers declared beside it: the display scale
 * that its creation switches on, pixel fonts, the text palette, layout and colour helpers,
 * rounded-rect painting, and the rich- and plain-text wrappers. Widths in the wrapping tests come
 * from w(), which measures with a 12-pixel font of the configured family, so the expected breaks
 * assume the wrappers measure with that same font. QtTest runs slots in declaration order, which
 * the first slot relies on.
 */
#include "common/testmain.h"
#include "mgr/defaults.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/ctextbutton.h"

#include <QGridLayout>
#include <QLabel>

class TestVekConfig : public QObject
{
    Q_OBJECT

    static QFontMetrics wrapMetrics()
    {
        QFont font(OrlendConfig::instance()->family);
        font.setPixelSize(12);
        return QFontMetrics(font);
    }
    static int w(const QString &text) { return wrapMetrics().horizontalAdvance(text); }

private slots:
    // Runs first: nothing in this executable has made the configuration yet.
    void scaleTurnsToPointEightWithConfiguration()
    {
        // Made before any OrlendConfig::instance() call, so no scale applies yet.
        C_TextButton before;
        before.setScaledSize(80, 30);
        QCOMPARE(before.size(), QSize(80, 30));

        // Creating the configuration sets displayScale to 0.8, after which 80×30 becomes 64×24.
        OrlendConfig::instance();
        QCOMPARE(displayScale, 0.8);
        C_TextButton after;
        after.setScaledSize(80, 30);
        QCOMPARE(after.size(), QSize(64, 24));
    }

    void fontsTakeFamilyAndPixelSize_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("pixels");
        QTest::newRow("14") << 14 << 14;
        QTest::newRow("12") << 12 << 12;
        QTest::newRow("10") << 10 << 10;
    }
    void fontsTakeFamilyAndPixelSize()
    {
        QFETCH(int, which);
        QFETCH(int, pixels);
        const OrlendConfig *config = OrlendConfig::instance();
        QFont base(QStringLiteral("Serif"));
        base.setBold(true);
        // Each accessor must replace the Serif family, set its pixel size and keep the bold flag
        // of the base font.
        const QFont font = which == 14 ? config->fontPx14(base)
                         : which == 12 ? config->fontPx12(base)
                                       : config->fontPx10(base);
        QCOMPARE(font.family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(font.pixelSize(), pixels);
        QVERIFY(font.bold());
    }

    void textPaletteColoursOnlyTextRoles()
    {
        QPalette base;
        base.setColor(QPalette::Base, Qt::yellow);
        // Only text roles turn grey (0x66 = 102 per channel); the yellow Base set on the input
        // survives, so the result is the input with some roles overridden.
        const QPalette palette = OrlendConfig::instance()->textPalette(base);
        QCOMPARE(palette.color(QPalette::WindowText), QColor(0x66, 0x66, 0x66));
        QCOMPARE(palette.color(QPalette::ButtonText), QColor(0x66, 0x66, 0x66));
        QCOMPARE(palette.color(QPalette::Base), QColor(Qt::yellow));
    }

    void appTitleIsTranslatedTitle() { QCOMPARE(appTitle(), QStringLiteral("Tovrin Drive")); }

    void clearGridSpacingZeroesEverything()
    {
        QWidget widget;
        auto *grid = new QGridLayout(&widget);
        grid->setHorizontalSpacing(5);
        grid->setVerticalSpacing(6);
        grid->setContentsMargins(1, 2, 3, 4);
        // Spacing in both directions and all four margins must become zero.
        clearGridSpacing(grid);
        QCOMPARE(grid->horizontalSpacing(), 0);
        QCOMPARE(grid->verticalSpacing(), 0);
        QCOMPARE(grid->contentsMargins(), QMargins());
    }

    void setBackgroundColorSplitsArgb_data()
    {
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<QColor>("expected");
        // The value is read as 0xAARRGGBB: 0x80FF0000 gives alpha 0x80 = 128 and red 255.
        QTest::newRow("half-transparent red") << 0x80FF0000u << QColor(255, 0, 0, 128);
        QTest::newRow("opaque mix") << 0xFF123456u << QColor(0x12, 0x34, 0x56, 255);
        QTest::newRow("all zero") << 0x00000000u << QColor(0, 0, 0, 0);
    }
    void setBackgroundColorSplitsArgb()
    {
        QFETCH(quint32, argb);
        QFETCH(QColor, expected);
        QWidget widget;
        setBackgroundColor(&widget, argb);
        // The colour must land in the Window role with autoFillBackground on, since it is painted
        // only then.
        QCOMPARE(widget.palette().color(QPalette::Window), expected);
        QVERIFY(widget.autoFillBackground());
    }

    void setTextColorReplacesStyleSheet()
    {
        QLabel label;
        label.setStyleSheet(QStringLiteral("font-weight: bold;"));
        // 0x5290F5 splits into 0x52 = 82, 0x90 = 144 and 0xF5 = 245, and the whole stylesheet is
        // replaced, so the bold rule disappears.
        setTextColor(&label, 0x5290F5);
        QCOMPARE(label.styleSheet(), QStringLiteral("color: rgb(82,144,245);"));
    }

    void roundedRectFillsInsideOnly()
    {
        // Centre pixel filled opaque; corner pixels lie outside the radius-4 corners and stay
        // transparent.
        const QImage image = roundedRectPixmap(QSize(40, 20), 82, 144, 245, 255, 4).toImage();
        QCOMPARE(image.size(), QSize(40, 20));
        QCOMPARE(QColor(image.pixel(20, 10)), QColor(82, 144, 245));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(39, 19)), 0);
    }

    void wrapRichText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << 100 << "";
        QTest::newRow("fits unchanged") << "hello" << w("hello") << "hello";
        // The first character of a line is always placed even when wider than the width, so width
        // 1 gives one character per line.
        QTest::newRow("first character too wide") << "ab" << 1 << "a\nb";
        QTest::newRow("tags take no room") << "<b>bold</b>" << w("bold") << "<b>bold</b>";
        // A tag met when the line is full stays at the end of that line.
        QTest::newRow("tag stays on the line before the break")
            << "ab<i>cd" << w("ab") << "ab<i>\ncd";
        QTest::newRow("break between words") << "aaaa" << w("aa") << "aa\naa";
        // A '>' outside a tag is visible text, and a '<' with no closing '>' is kept as text and
        // wraps character by character.
        QTest::newRow("lone > is visible") << "a>b" << 1000 << "a>b";
        QTest::newRow("unclosed < keeps its characters") << "x<ab" << 1000 << "x<ab";
        QTest::newRow("unclosed < wraps like text") << "<ab" << 1 << "<\na\nb";
    }
    void wrapRichText()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(::wrapRichText(text, width), expected);
    }

    // The tags of the first line still widen the second; later lines are back
    // to the width plus their own tags.
    void wrapRichTextCarriesFirstLineTagsIntoSecondLine()
    {
        const QString open = QStringLiteral("<font color='#ff0000'>");
        const QString close = QStringLiteral("</font>");
        const int width = w("aaaa");
        const QString text = open + "aaaa" + close + QString(40, QLatin1Char('a'));
        // Wrapping only inserts '\n', which the join at the end checks.
        const QStringList lines = ::wrapRichText(text, width).split(QLatin1Char('\n'));

        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines[0], open + "aaaa" + close);
        // The second line may exceed the width, but only by the widths of the first line's opening
        // and closing tags.
        QVERIFY(w(lines[1]) > width);
        QVERIFY(w(lines[1]) <= width + w(open) + w(close));
        for (int i = 2; i < lines.size(); ++i)
            QVERIFY(w(lines[i]) <= width);
        QCOMPARE(lines.join(QString()), text);
    }

    // Message boxes show plain text: a line breaks between words, never inside
    // one, unless a word alone is wider than the line.
    void wrapPlainTextKeepsWordsWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wordsFit"); // every word fits a line on its own
        QTest::newRow("sentence") << QStringLiteral("The settings shared with the server are unusable, so "
                                                    "nothing is sent to the server: details follow here")
                                  << 360 << true;
        QTest::newRow("Chinese") << QStringLiteral("与服务器共享的设置不可用，因此不会向服务器发送任何内容，"
                                                   "请检查设置后再试一次")
                                 << 200 << false;
        QTest::newRow("word wider than the line") << QStringLiteral("see https://files.example.com/a/b/c/d") << 100
                                                  << false;
    }
    void wrapPlainTextKeepsWordsWhole()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, wordsFit);
        const QString wrapped = ::wrapPlainText(text, width);
        // Removing the inserted breaks restores the input, so the wrapper only adds '\n'.
        QCOMPARE(QString(wrapped).remove(QLatin1Char('\n')), text);
        const QStringList lines = wrapped.split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 1);
        for (const QString &line : lines)
            QVERIFY2(w(line.trimmed()) <= width, qPrintable(line));
        // Where every word fits, every line but the last ends in a space, so breaks come right
        // after spaces; the other rows are held only to the width.
        if (wordsFit) {
            for (const QString &line : lines.mid(0, lines.size() - 1))
                QVERIFY2(line.endsWith(QLatin1Char(' ')), qPrintable(line));
        }
    }

    void wrapPlainTextKeepsOwnLineBreaks()
    {
        // Existing line breaks, including an empty line, survive unchanged.
        QCOMPARE(::wrapPlainText(QStringLiteral("one\n\ntwo"), 1000), QStringLiteral("one\n\ntwo"));
    }

    void textPixelWidthUsesWidgetFontOrConfiguredFont()
    {
        const QString text = QStringLiteral("Measure me");
        const QFont configured = OrlendConfig::instance()->fontPx12(QFont());
        // Without a widget the width is measured in the configured 12-pixel font; with one, in the
        // widget's own font, so the 30-pixel label measures wider.
        QCOMPARE(textPixelWidth(nullptr, text), QFontMetrics(configured).horizontalAdvance(text));

        QLabel label;
        QFont big = label.font();
        big.setPixelSize(30);
        label.setFont(big);
        QCOMPARE(textPixelWidth(&label, text), QFontMetrics(big).horizontalAdvance(text));
        QVERIFY(textPixelWidth(&label, text) > textPixelWidth(nullptr, text));
    }
};

TOVRIN_TEST_MAIN(TestVekConfig)
#include "tst_vekconfig.moc"
