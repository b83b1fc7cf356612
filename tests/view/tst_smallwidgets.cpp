/*
 * Tests a set of small view widgets: the wait overlay and its helper, the check box and radio
 * button indicators, the combo box arrow, and the web image that fetches a captcha over HTTP.
 * Network cases run against a local QTcpServer subclass that sends one HTTP response per
 * connection. That response can be held until release(), so a test can make an older fetch be
 * answered after a newer one. Drawing checks grab each widget into an image and compare colours at
 * fixed pixels. initTestCase calls the config class's instance() once, before any widget test
 * runs.
 */
#include "common/testmain.h"
#include "common/waits.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/cwaithelper.h"
#include "view/baseuiwidget/cwaitwidget.h"
#include "view/baseuiwidget/vekcheckbox.h"
#include "view/baseuiwidget/vekcombobox.h"
#include "view/baseuiwidget/vekradiobutton.h"
#include "view/baseuiwidget/vekwebimage.h"

#include <QBuffer>
#include <QPointer>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Answers every connection with one HTTP response carrying body.
class OneShotHttpServer : public QTcpServer
{
public:
    // held: the answer waits for release().
    explicit OneShotHttpServer(const QByteArray &body, bool held = false) : m_body(body), m_held(held)
    {
        // Each connection gets its own handlers. readyRead may deliver the request in pieces, so
        // bytes pile up in m_request until the blank line that ends the HTTP headers arrives.
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_request += socket->readAll();
                if (!m_request.contains("\r\n\r\n"))
                    return;
                // The socket is kept in a QPointer so release() can answer later. If the socket is
                // destroyed first, the pointer becomes null and release() writes nothing.
                m_asked = socket;
                if (!m_held)
                    answer();
            });
            // answered() turns true on any disconnect, including the one that answer() starts
            // after writing.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_answered = true;
                socket->deleteLater();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/captcha").arg(serverPort()); }
    bool asked() const { return m_asked; }
    bool answered() const { return m_answered; }
    // Clears the hold so later requests are answered at once, and answers a request that is
    // already waiting.
    void release()
    {
        m_held = false;
        if (m_asked)
            answer();
    }

private:
    void answer()
    {
        // Content-Length tells the client where the body ends. disconnectFromHost closes only
        // after the pending bytes have been written.
        m_asked->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n"
                       "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        m_asked->disconnectFromHost();
    }

    QByteArray m_body;
    bool m_held = false;
    QByteArray m_request;
    QPointer<QTcpSocket> m_asked;
    bool m_answered = false;
};

QByteArray png(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

QColor shownColour(vek_WebImage &image)
{
    // (28, 12) is the centre of a 56x24 image, so a solid image scaled to that size reports its
    // colour there.
    return QColor(image.pixmap(Qt::ReturnByValue).toImage().pixel(28, 12));
}

} // namespace

class TestSmallWidgets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { OrlendConfig::instance(); }

    // An empty text shows "Waiting". Showing also raises the overlay to the end of the parent's
    // child list, which makes it topmost, and fills it with white at alpha 223.
    void waitWidgetShowsWaitingForEmptyText()
    {
        QWidget parent;
        auto *overlay = new CWaitWidget(&parent);
        new QLabel(&parent); // a sibling made after the overlay
        overlay->hide();
        overlay->showText(QStringLiteral("Checking"));
        overlay->showText(QString());
        QCOMPARE(overlay->findChild<QLabel *>()->text(), QStringLiteral("Waiting"));
        QVERIFY(!overlay->isHidden());
        QCOMPARE(parent.children().last(), overlay); // raised above the later sibling
        QCOMPARE(overlay->palette().color(QPalette::Window), QColor(255, 255, 255, 223));
        QVERIFY(overlay->autoFillBackground());
    }

    void waitWidgetTurnsItsSpinnerWhileShown()
    {
        QWidget parent;
        parent.show();
        auto *overlay = new CWaitWidget(&parent);
        const QVector<QPixmap> &frames = overlay->spinnerFrames();
        // Eight frames means 45 degrees apart, so frame 2 should be frame 0 turned a quarter.
        QCOMPARE(frames.size(), 8);
        const QImage first = frames.first().toImage();
        QVERIFY(!first.isNull());
        // A quarter turn on: frame 2 is frame 0 turned by 90 degrees.
        const QImage quarter = first.transformed(QTransform().rotate(90));
        const QImage second = frames.at(2).toImage();
        QCOMPARE(second.size(), first.size());
        QVERIFY(second != first);
        int differing = 0;
        // Only alpha is compared, with a tolerance of 64 per pixel to absorb antialiasing. The
        // test passes if fewer pixels differ than the frame is wide; for example, a 32-pixel-wide
        // frame allows up to 31.
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x)
                differing += qAbs(qAlpha(second.pixel(x, y)) - qAlpha(quarter.pixel(x, y))) > 64;
        }
        QVERIFY2(differing < first.width(), qPrintable(QString::number(differing)));

        // The spinner turns only while the overlay is visible; hiding it stops the turning.
        overlay->showText(QString());
        QVERIFY(overlay->isSpinning());
        overlay->hide();
        QVERIFY(!overlay->isSpinning());
    }

    // show() before attach() is ignored. After attach, resize keeps the overlay below the offset:
    // with offset 30 and size 300x200, the overlay covers y 30 with height 200 - 30 = 170.
    void waitHelperCoversBelowOffset()
    {
        QWidget parent;
        CWaitHelper helper;
        helper.show(QStringLiteral("ignored before attach"));
        QVERIFY(!helper.isShowing());
        helper.attach(&parent, 30);
        auto *overlay = parent.findChild<CWaitWidget *>();
        QCOMPARE(overlay->geometry(), QRect(0, 80, 800, 800));
        QVERIFY(overlay->isHidden());
        helper.show(QString());
        QVERIFY(helper.isShowing());
        QVERIFY(!overlay->isHidden());
        helper.resize(QSize(300, 200));
        QCOMPARE(overlay->geometry(), QRect(0, 30, 300, 170));
        helper.hide();
        QVERIFY(!helper.isShowing());
        QVERIFY(overlay->isHidden());
    }

    // The box sits at y 7 of a 30-pixel widget in the image of its state; text from x 24.
    void indicatorImagesFollowState_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QColor>("fill");
        const QColor blue(0x52, 0x90, 0xF5);
        // Each kind gets all four enabled/checked pairs; fill is the colour expected inside the
        // box.
        for (bool radio : {false, true}) {
            const char *kind = radio ? "radio" : "check box";
            QTest::addRow("%s enabled unchecked", kind) << radio << true << false << QColor(Qt::white);
            QTest::addRow("%s enabled checked", kind) << radio << true << true << blue;
            QTest::addRow("%s disabled checked", kind) << radio << false << true << QColor(0xDD, 0xDD, 0xDD);
            QTest::addRow("%s disabled unchecked", kind) << radio << false << false << QColor(0xF5, 0xF5, 0xF5);
        }
    }
    void indicatorImagesFollowState()
    {
        QFETCH(bool, radio);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        QFETCH(QColor, fill);
        QScopedPointer<QAbstractButton> button;
        if (radio)
            button.reset(new Vek_RadioButton(QStringLiteral("Remove user data")));
        else
            button.reset(new Vek_CheckBox(QStringLiteral("Remove user data")));
        button->resize(200, 30);
        button->setChecked(checked);
        button->setEnabled(enabled);

        const QImage image = button->grab().toImage();
        // The top-right pixel serves as background, which assumes the short label never reaches x
        // 199.
        const QRgb background = image.pixel(199, 0);
        // (8, 10) lies inside the box, 3 pixels below its top at y 7. y 6 and y 23 lie just above
        // and just below a 16-pixel box spanning rows 7 to 22.
        QCOMPARE(QColor(image.pixel(8, 7 + 3)), fill);
        QCOMPARE(image.pixel(8, 6), background);
        QCOMPARE(image.pixel(8, 7 + 16), background);

        // Scans columns 16 to 59 over the box rows for the first pixel that differs from the
        // background. This marks where the text begins, and 24 to 28 leaves room for the glyph's
        // side bearing.
        int textStart = -1;
        for (int x = 16; x < 60 && textStart < 0; ++x) {
            for (int y = 7; y < 23; ++y) {
                if (image.pixel(x, y) != background) {
                    textStart = x;
                    break;
                }
            }
        }
        QVERIFY(textStart >= 24);
        QVERIFY(textStart <= 28);
    }

    void comboBoxDrawsArrowAtRightEdge()
    {
        Vek_ComboBox combo;
        combo.resize(120, 30);
        const QImage image = combo.grab().toImage();
        // The sample point assumes a 16-pixel arrow area at the right and an 8-pixel arrow centred
        // vertically: x = 120 - 16 + 6 = 110, y = (30 - 8) / 2 + 3 = 14.
        QCOMPARE(QColor(image.pixel(120 - 16 + 6, (30 - 8) / 2 + 3)), QColor(0x99, 0x99, 0x99));
    }

    // A 100x40 red PNG is shown squeezed to 56x24, and a successful load clears the tooltip.
    void webImageIsSqueezedToCaptchaSize()
    {
        OneShotHttpServer server(png(QSize(100, 40), Qt::red));
        QVERIFY(server.listen(QHostAddress::LocalHost));
        vek_WebImage image(m_dir.filePath("fallback.png"));
        image.setToolTip(QStringLiteral("loading"));
        image.load(server.url());
        TRY_VERIFY(!image.pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(image.pixmap(Qt::ReturnByValue).size(), QSize(56, 24));
        QCOMPARE(image.size(), QSize(56, 24));
        QCOMPARE(shownColour(image), QColor(Qt::red));
        QVERIFY(image.toolTip().isEmpty());
    }

    void webImageFallsBackOnNetworkError()
    {
        const QString fallback = m_dir.filePath("fallback.png");
        QImage green(10, 10, QImage::Format_ARGB32);
        green.fill(Qt::green);
        QVERIFY(green.save(fallback));
        // Listening and then closing yields a port with nobody on it, so the fetch fails and the
        // green fallback file is shown, still at 56x24.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();

        vek_WebImage image(fallback);
        image.load(QStringLiteral("http://127.0.0.1:%1/captcha").arg(port));
        TRY_VERIFY(!image.pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(image.size(), QSize(56, 24));
        QCOMPARE(shownColour(image), QColor(Qt::green));
    }

    // An older fetch answered late covers neither a newer image nor the fallback.
    void webImageShowsOnlyItsLatestFetch_data()
    {
        QTest::addColumn<bool>("thenFallback");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("newer image") << false << QColor(Qt::blue);
        QTest::newRow("fallback") << true << QColor(Qt::green);
    }

    void webImageShowsOnlyItsLatestFetch()
    {
        QFETCH(bool, thenFallback);
        QFETCH(QColor, shown);
        const QString fallback = m_dir.filePath("green.png");
        QImage green(10, 10, QImage::Format_ARGB32);
        green.fill(Qt::green);
        QVERIFY(green.save(fallback));
        // The late server holds its answer. Waiting for asked() makes sure the first request
        // arrived before the second load or the fallback, so the red answer truly comes last.
        OneShotHttpServer late(png(QSize(100, 40), Qt::red), true);
        OneShotHttpServer newer(png(QSize(100, 40), Qt::blue));
        QVERIFY(late.listen(QHostAddress::LocalHost));
        QVERIFY(newer.listen(QHostAddress::LocalHost));

        vek_WebImage image(fallback);
        image.load(late.url());
        TRY_VERIFY(late.asked());
        if (thenFallback)
            image.showFallback();
        else
            image.load(newer.url());
        TRY_COMPARE(shownColour(image), shown);

        // Releasing now delivers the red image to the older fetch.
        late.release();
        TRY_VERIFY(late.answered());
        // Nothing must change now; give a late answer its chance to show.
        QVERIFY(!QTest::qWaitFor([&] { return shownColour(image) != shown; }, 1000));
    }

    void webImageWithUndecodableBodyStaysEmpty()
    {
        // The fallback file may already exist from an earlier test. The pixmap staying null shows
        // that an undecodable body leaves the image empty rather than showing the fallback, though
        // the widget still takes the captcha size.
        OneShotHttpServer server("not an image");
        QVERIFY(server.listen(QHostAddress::LocalHost));
        vek_WebImage image(m_dir.filePath("fallback.png"));
        image.load(server.url());
        TRY_COMPARE(image.size(), QSize(56, 24));
        QVERIFY(image.pixmap(Qt::ReturnByValue).isNull());
    }

    void webImageClicksOnlyWithLeftButton()
    {
        // A press alone is enough to emit signal_clicked, but only with the left button.
        vek_WebImage image{QString()};
        QSignalSpy clicked(&image, &vek_WebImage::signal_clicked);
        QTest::mousePress(&image, Qt::RightButton);
        QCOMPARE(clicked.count(), 0);
        QTest::mousePress(&image, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }
};

TOVRIN_TEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
