/*
 * Drives the text button and the image button with synthetic enter, leave, press and release
 * events, and after each step checks the reported state, the palette background, the label's style
 * sheet, the rendered pixels and the clicked signal. textButtonLooks indexes four-entry colour
 * lists with the state value itself, so every state it reaches must lie in 0..3. initTestCase must
 * run before the image tests: it creates the config singleton and writes three solid PNGs whose
 * paths, in order, become the normal, hover and pressed images.
 */
#include "common/testmain.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/ctextbutton.h"

#include <QBitmap>
#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>

namespace {

// Sends a bare Enter event synchronously, which puts the button into hover without a real cursor;
// sendEvent takes no ownership, so a stack event is enough.
void sendEnter(QWidget *widget)
{
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(widget, &event);
}

void sendLeave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Reads the Window role as 0xAARRGGBB, the same form as the colour literals each state's
// background is compared with.
QRgb background(const QWidget &button)
{
    return button.palette().color(QPalette::Window).rgba();
}

// Looks the label up by object name; every caller dereferences the result, so the text button is
// expected to always create a child with that name.
QLabel *textLabel(const QWidget &button)
{
    return button.findChild<QLabel *>(QStringLiteral("textLabel"));
}

QString textColour(const C_TextButton &button)
{
    return textLabel(button)->styleSheet();
}

// Drops alpha and builds the exact sheet the label must carry; e.g. 0xFF5996F5 gives "color:
// rgb(89,150,245);".
QString css(QRgb colour)
{
    return QStringLiteral("color: rgb(%1,%2,%3);").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

using Colours = QVector<QRgb>;

} // namespace

// Each private slot is a Qt Test case run in declaration order, and a slot with a _data twin runs
// once per row added there.
class TestButtons : public QObject
{
    Q_OBJECT

    QTemporaryDir m_images;
    // Index 0 is expected as the normal image, 1 as hover and 2 as pressed, which is how
    // imageButtonFollowsMouseThroughItsImages reads the sampled colours.
    QStringList m_imagePaths; // red, green, blue

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        // Each file is named from the colour's name without its leading '#', e.g. ff0000.png for
        // red; an opaque fill makes every pixel that colour, so a single sampled pixel tells which
        // image is drawn.
        for (const QColor &colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
            QImage image(10, 10, QImage::Format_ARGB32);
            image.fill(colour);
            m_imagePaths << m_images.filePath(colour.name().mid(1) + ".png");
            QVERIFY(image.save(m_imagePaths.last()));
        }
    }

    // Colours of each state, reached through the mouse and the enabled flag.
    void textButtonLooks_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<Colours>("backgrounds");
        QTest::addColumn<Colours>("texts");
        const QRgb white = 0xFFFFFFFF;
        // Type 0 is a sentinel: textButtonLooks then leaves setType uncalled, so this row pins the
        // look straight after construction.
        QTest::newRow("unset") << 0 << Colours{0xFF5290F5, 0xFF74A7F8, 0xFF4981DB, 0xFFDDDDDD}
                               << Colours{white, white, white, 0xFFE5E5E5};
        QTest::newRow("1") << 1 << Colours{0xFF5290F5, 0xFF74A7F8, 0xFF4981DB, white}
                           << Colours{white, white, white, 0xFFDDDDDD};
        QTest::newRow("2") << 2 << Colours{white, white, 0xFF74A7F8, white}
                           << Colours{0xFF999999, 0xFF74A7F8, white, 0xFFDDDDDD};
        // Types 3 and 4 share one table, and 7, 8 and 9 share another below, so the test also pins
        // that those types look alike.
        const Colours listBg{white, 0xFFD1E8FF, 0xFFD1E8FF, 0xFFDDDDDD};
        const Colours listText{0xFF666666, 0xFF5996F5, 0xFF5996F5, 0xFFE5E5E5};
        QTest::newRow("3") << 3 << listBg << listText;
        QTest::newRow("4") << 4 << listBg << listText;
        QTest::newRow("5 primary") << 5 << Colours{0xFF5290F5, 0xFF74A7F8, 0xFF4981DB, 0xFF74A7F8}
                                   << Colours{white, white, white, white};
        QTest::newRow("6 secondary") << 6 << Colours{white, white, 0xFF4981DB, 0xFFDDDDDD}
                                     << Colours{0xFF666666, 0xFF74A7F8, white, 0xFFE5E5E5};
        const Colours tabBg{white, white, white, white};
        const Colours tabText{0xFF666666, 0xFF666666, 0xFF5290F5, 0xFF666666};
        QTest::newRow("7 tab") << 7 << tabBg << tabText;
        QTest::newRow("8") << 8 << tabBg << tabText;
        QTest::newRow("9") << 9 << tabBg << tabText;
        QTest::newRow("11") << 11 << Colours{white, white, 0xFF75A6F7, 0xFFDDDDDD}
                            << Colours{0xFF666666, 0xFF666666, white, 0xFFE5E5E5};
    }
    void textButtonLooks()
    {
        QFETCH(int, type);
        QFETCH(Colours, backgrounds);
        QFETCH(Colours, texts);
        C_TextButton button;
        button.resize(80, 32);
        if (type)
            button.setType(type);

        // QCOMPARE inside the lambda returns only from the lambda, so a failed step is recorded
        // but the later steps still run.
        auto expectState = [&](int state) {
            QCOMPARE(button.state(), state);
            QCOMPARE(background(button), backgrounds[state]);
            QCOMPARE(textColour(button), css(texts[state]));
        };
        expectState(BaseButton::Normal);
        sendEnter(&button);
        expectState(BaseButton::Hover);
        QTest::mousePress(&button, Qt::LeftButton);
        expectState(BaseButton::Pressed);
        // A release over the button goes back to Normal, not Hover, even though no Leave was sent.
        QTest::mouseRelease(&button, Qt::LeftButton);
        expectState(BaseButton::Normal);
        button.setEnabled(false);
        expectState(BaseButton::Disabled);
    }

    // Checks painting rather than the palette: grab() renders off screen, and pixel (4,4) near the
    // top-left corner must carry type 5's Normal and then Hover background from the table.
    void primaryButtonPaintsItsStateColour()
    {
        C_TextButton button;
        button.resize(80, 32);
        button.setType(5);
        button.setText(QStringLiteral("OK"));
        QCOMPARE(QColor(button.grab().toImage().pixel(4, 4)), QColor(0x52, 0x90, 0xF5));
        sendEnter(&button);
        QCOMPARE(QColor(button.grab().toImage().pixel(4, 4)), QColor(0x74, 0xA7, 0xF8));
    }

    void clickEmitsIdUnlessLeftInBetween()
    {
        C_TextButton button;
        button.setType(5);
        button.setId(2);
        QSignalSpy clicked(&button, &C_TextButton::clicked);

        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.takeFirst().at(0).toInt(), 2);

        QTest::mousePress(&button, Qt::LeftButton);
        sendLeave(&button);
        QTest::mouseRelease(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(button.state(), int(BaseButton::Normal));
    }

    void disabledButtonIgnoresMouseUntilEnabled()
    {
        C_TextButton button;
        button.setType(5);
        QSignalSpy clicked(&button, &C_TextButton::clicked);
        button.setEnabled(false);
        // The disabled look comes with the forbidden cursor; the Enter and the full click below
        // change neither the state nor the signal count.
        QCOMPARE(button.cursor().shape(), Qt::ForbiddenCursor);
        QVERIFY(button.isEnabled()); // Qt's own flag is left alone
        sendEnter(&button);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(button.state(), int(BaseButton::Disabled));
        // A hand-built press lets the test read isAccepted afterwards, which mouseClick does not
        // expose; the button ignores it so the event goes on to the parent.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
        QVERIFY(!press.isAccepted()); // left for the parent

        // Re-enabling gives Normal even though an Enter was sent earlier, and brings back the
        // pointing-hand cursor and working clicks.
        button.setEnabled(true);
        QCOMPARE(button.state(), int(BaseButton::Normal));
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void checkedButtonKeepsPressedLookAndCannotBeClicked()
    {
        C_TextButton button;
        button.setType(7);
        QSignalSpy clicked(&button, &C_TextButton::clicked);
        // Checked forces Pressed and holds it: the enter, leave and click below neither move it
        // nor emit.
        button.setChecked(true);
        QCOMPARE(button.state(), int(BaseButton::Pressed));
        sendEnter(&button);
        sendLeave(&button);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(button.state(), int(BaseButton::Pressed));
        QCOMPARE(clicked.count(), 0);
        button.setChecked(false);
        QCOMPARE(button.state(), int(BaseButton::Normal));
    }

    void tabUnderlineTurnsBlueWhenChecked()
    {
        C_TextButton button;
        button.resize(80, 32);
        button.setType(7);
        // Pixel (40,30) is centred horizontally on the second row from the bottom of the 80x32
        // button; comparing blue with red passes for any grey or white while unchecked and needs a
        // clearly blue pixel once checked.
        auto underline = [&] { return QColor(button.grab().toImage().pixel(40, 30)); };
        QVERIFY(underline().blue() - underline().red() < 10);
        button.setChecked(true);
        QVERIFY(underline().blue() - underline().red() > 60);
    }

    void toggleTypeFlipsOnEachClick()
    {
        C_TextButton button;
        // Type 10 toggles: each click flips isToggled, and while toggled the state stays Pressed
        // and hover only changes the background until Leave restores it; the second click returns
        // it to white.
        button.setType(10);
        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(button.isToggled());
        QCOMPARE(button.state(), int(BaseButton::Pressed));
        QCOMPARE(background(button), QRgb(0xFF75A6F7));
        sendEnter(&button);
        QCOMPARE(background(button), QRgb(0xFFC9DDFE));
        sendLeave(&button);
        QCOMPARE(background(button), QRgb(0xFF75A6F7));

        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(!button.isToggled());
        QCOMPARE(background(button), QRgb(0xFFFFFFFF));
    }

    void typeNineBecomesSevenWithTextLeftInLayout()
    {
        C_TextButton button;
        button.setType(9);
        // setType(9) reports type 7, yet the grid item at row 0, column 1 is aligned left while
        // the label's own text alignment stays centred.
        QCOMPARE(button.type(), 7);
        auto *grid = qobject_cast<QGridLayout *>(button.layout());
        QVERIFY(grid->itemAtPosition(0, 1)->alignment() & Qt::AlignLeft);
        QCOMPARE(textLabel(button)->alignment(), Qt::AlignCenter);
    }

    void listTypesAlignLeftAfterScaledMargin_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("fontPixels");
        QTest::newRow("3 large") << 3 << 14;
        QTest::newRow("4") << 4 << -1;
    }
    void listTypesAlignLeftAfterScaledMargin()
    {
        QFETCH(int, type);
        QFETCH(int, fontPixels);
        C_TextButton button;
        // Read before setType, so a row of -1 expects the pixel size the label had from
        // construction.
        const int defaultPixels = textLabel(button)->font().pixelSize();
        button.setType(type);
        QCOMPARE(button.layout()->contentsMargins(), QMargins(34, 0, 0, 0));
        QCOMPARE(textLabel(button)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QCOMPARE(textLabel(button)->font().pixelSize(), fontPixels < 0 ? defaultPixels : fontPixels);
    }

    void roundedTypesMaskTheirCorners_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("masked");
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("5") << 5 << false;
    }
    void roundedTypesMaskTheirCorners()
    {
        QFETCH(int, type);
        QFETCH(bool, masked);
        C_TextButton button;
        button.resize(80, 32);
        button.setType(type);
        // An empty mask means none is set; types 1 and 2 must cut off the corner pixel (0,0) but
        // keep the centre (40,16).
        QCOMPARE(button.mask().isEmpty(), !masked);
        if (masked) {
            QVERIFY(!button.mask().contains(QPoint(0, 0)));
            QVERIFY(button.mask().contains(QPoint(40, 16)));
        }
    }

    void fitWidthToTextKeepsAtLeastEighty()
    {
        C_TextButton button;
        button.setText(QStringLiteral("OK"));
        button.fitWidthToText();
        // The width is the label's text width plus 20 with a floor of 80: "OK" lands on the floor,
        // the long caption above it.
        QCOMPARE(button.width(), 80);
        const QString longText = QStringLiteral("A rather long button caption");
        button.setText(longText);
        button.fitWidthToText();
        QCOMPARE(button.width(), textPixelWidth(textLabel(button), longText) + 20);
    }

    void countBadgeIsCappedAtNinetyNine()
    {
        C_TextButton text;
        text.resize(80, 32);
        text.setCount(150);
        const QImage image = text.grab().toImage();
        // setCount clamps to 99, and the badge must reach full red at pixel (68,16), 12 pixels
        // left of the right edge at mid-height.
        QCOMPARE(text.count(), 99);
        QCOMPARE(QColor(image.pixel(80 - 12, 16)).red(), 255);

        C_Button image_button;
        image_button.resize(30, 30);
        image_button.setCount(150);
        image_button.grab();
        QCOMPARE(image_button.count(), 99);
    }

    void imageButtonFollowsMouseThroughItsImages()
    {
        C_Button button;
        QCOMPARE(button.state(), -1);
        QCOMPARE(button.setImages(m_imagePaths), 3);
        button.setId(7);
        QSignalSpy clicked(&button, &C_Button::clicked);
        button.resize(10, 10);
        auto shown = [&] { return QColor(button.grab().toImage().pixel(5, 5)); };

        QCOMPARE(shown(), QColor(Qt::red));
        sendEnter(&button);
        QCOMPARE(shown(), QColor(Qt::green));
        QTest::mousePress(&button, Qt::LeftButton);
        QCOMPARE(shown(), QColor(Qt::blue));
        QTest::mouseRelease(&button, Qt::LeftButton);
        QCOMPARE(shown(), QColor(Qt::red));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.takeFirst().at(0).toInt(), 7);

        QTest::mousePress(&button, Qt::LeftButton);
        sendLeave(&button);
        QTest::mouseRelease(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
    }

    void imageButtonWithOneImageStillClicks()
    {
        C_Button button;
        // Only the first path loads, so setImages reports 1; with one image, Enter and press leave
        // the state at Normal, yet a full click still emits the id.
        QCOMPARE(button.setImages({m_imagePaths[0], m_images.filePath("missing.png")}), 1);
        button.setId(3);
        QSignalSpy clicked(&button, &C_Button::clicked);
        sendEnter(&button);
        QCOMPARE(button.state(), int(BaseButton::Normal));
        QTest::mousePress(&button, Qt::LeftButton);
        QCOMPARE(button.state(), int(BaseButton::Normal));
        QTest::mouseRelease(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.takeFirst().at(0).toInt(), 3);
    }

    void newImagesShowAtOnce()
    {
        C_Button button;
        button.setImages({m_imagePaths[0]});
        button.setImages({m_imagePaths[2]});
        button.resize(10, 10);
        QCOMPARE(QColor(button.grab().toImage().pixel(5, 5)), QColor(Qt::blue));
    }

    void imageButtonWithEnabledFlagOffEmitsNothing()
    {
        C_Button button;
        button.setImages(m_imagePaths);
        button.setEnabledFlag(false);
        QSignalSpy clicked(&button, &C_Button::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
    }

    void imageButtonScaledSizeIsNotFixed()
    {
        C_Button button;
        button.setScaledSize(80, 30);
        // Both sides are scaled by 0.8 in this run (80x30 becomes 64x24), and the minimum size
        // stays 0x0, so the size is set but not fixed.
        QCOMPARE(button.size(), QSize(64, 24));
        QCOMPARE(button.minimumSize(), QSize(0, 0));
    }
};

TOVRIN_TEST_MAIN(TestButtons)
#include "tst_buttons.moc"
