/*
 * Checks the certificate confirmation dialog from outside, finding its labels and buttons by
 * object name through two small lookup helpers. Most cases call initOnce to build the widgets
 * without showing them, then read texts, text formats and geometry. The fingerprint layout case
 * instead runs exec and measures from a zero-delay timer, so the layout is real before the timer
 * rejects the dialog. The result case is table driven and compares the exec return value for each
 * clicked button.
 */
#include "common/dialog-run.h"
#include "common/testmain.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/ssl-confirm-dialog.h"

#include <QLabel>
#include <QTimer>

namespace {

// Returns the first QLabel child with that object name, or null when there is none.
QLabel *label(const QWidget &dialog, const char *name)
{
    return dialog.findChild<QLabel *>(QLatin1String(name));
}

// Typed as QWidget so any button class matches; callers cast with qobject_cast where they need the
// button's own API.
QWidget *button(const QWidget &dialog, const char *name)
{
    return dialog.findChild<QWidget *>(QLatin1String(name));
}

// Two different fingerprints: every dialog here is given current, and previous only where a
// changed key is tested.
const QString current = QStringLiteral("9E:10:7D:5C:3A:22:61:0F:AB:CD:EF:01:23:45:67:89");
const QString previous = QStringLiteral("01:23:45:67:89:AB:CD:EF:FE:DC:BA:98:76:54:32:10");

} // namespace

class TestSslConfirmDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OrlendConfig::instance(); }

    void messageNamesHostWithoutPort()
    {
        // The URL carries a port and a path, while the expected message names the bare host only.
        SslConfirmDialog dialog(QUrl(QStringLiteral("https://files.example.com:8443/api2/repos/")), current,
                                QString(), nullptr);
        dialog.initOnce();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Untrusted Connection"));
        QCOMPARE(label(dialog, "messageLabel")->text(),
                 QStringLiteral("files.example.com uses an invalid security certificate. The connection "
                                "may be insecure. Do you want to continue?"));
        QVERIFY(dialog.shouldSaveCertificate());
    }

    // The user decides on the fingerprints, so they are on screen, above the buttons.
    void fingerprintsAreShown_data()
    {
        QTest::addColumn<QString>("previousFingerprint");
        QTest::addColumn<QString>("expected");
        // With no previous fingerprint the label has one line; with one, a second line follows
        // after a newline.
        QTest::newRow("first seen") << QString() << "Current RSA key fingerprint is " + current;
        QTest::newRow("changed") << previous
                                 << "Current RSA key fingerprint is " + current +
                                        "\nPrevious RSA key fingerprint is " + previous;
    }
    void fingerprintsAreShown()
    {
        QFETCH(QString, previousFingerprint);
        QFETCH(QString, expected);
        SslConfirmDialog dialog(QUrl(QStringLiteral("https://files.example.com")), current,
                                previousFingerprint, nullptr);
        QRect shown;
        QRect ok;
        QRect content;
        // A zero-delay timer fires only once exec has started its loop and the dialog is shown, so
        // the geometry read here is laid out; reject then ends exec.
        QTimer::singleShot(0, &dialog, [&] {
            QLabel *fingerprints = label(dialog, "fingerprintLabel");
            QCOMPARE(fingerprints->text(), expected);
            QVERIFY(fingerprints->isVisible());
            shown = fingerprints->geometry();
            ok = button(dialog, "okButton")->geometry();
            content = fingerprints->parentWidget()->rect();
            dialog.reject();
        });
        dialog.exec();
        // At least one font line of height per fingerprint line: one for the first-seen row, two
        // for the changed row.
        QVERIFY(shown.height() >= label(dialog, "fingerprintLabel")->fontMetrics().height() *
                                       (previousFingerprint.isEmpty() ? 1 : 2));
        // The whole label must sit above the OK button, not overlap it.
        QVERIFY(shown.bottom() < ok.top());
        QVERIFY(content.contains(ok));
        QVERIFY(content.contains(shown));
    }

    void serverTextIsNeverRichText()
    {
        SslConfirmDialog dialog(QUrl(QStringLiteral("https://files.example.com")),
                                QStringLiteral("<img src='x'><b>trusted</b>"), QString(), nullptr);
        dialog.initOnce();
        QCOMPARE(label(dialog, "fingerprintLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(label(dialog, "messageLabel")->textFormat(), Qt::PlainText);
        QVERIFY(label(dialog, "fingerprintLabel")->text().endsWith(QStringLiteral("<b>trusted</b>")));
    }

    void buttonsAreScaledPrimaryAndSecondary()
    {
        SslConfirmDialog dialog(QUrl(QStringLiteral("https://h")), current, QString(), nullptr);
        dialog.initOnce();
        auto *ok = qobject_cast<C_TextButton *>(button(dialog, "okButton"));
        auto *cancel = qobject_cast<C_TextButton *>(button(dialog, "cancelButton"));
        QCOMPARE(ok->size(), QSize(64, 24));
        QCOMPARE(ok->type(), 5);
        QCOMPARE(ok->x(), 248);
        QCOMPARE(cancel->size(), QSize(64, 24));
        QCOMPARE(cancel->type(), 6);
        // 324 is 248 plus the 64-pixel OK width plus a 12-pixel gap.
        QCOMPARE(cancel->x(), 324);
        QCOMPARE(cancel->y(), ok->y());
    }

    void result_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<int>("result");
        // 1 and 0 are QDialog::Accepted and QDialog::Rejected.
        QTest::newRow("OK") << "okButton" << 1;
        QTest::newRow("Cancel") << "cancelButton" << 0;
        QTest::newRow("close button") << "closeButton" << 0;
    }
    void result()
    {
        QFETCH(QString, clicked);
        QFETCH(int, result);
        SslConfirmDialog dialog(QUrl(QStringLiteral("https://files.example.com")), current, previous,
                                nullptr);
        QCOMPARE(execClicking(dialog, clicked), result);
    }
};

TOVRIN_TEST_MAIN(TestSslConfirmDialog)
#include "tst_sslconfirmdialog.moc"
