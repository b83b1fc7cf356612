/*
 * Tests MsgBox, the modal message box: how it builds itself, how it lays out its buttons, what it
 * returns and how it shows text. It also tests AutoMsgBox, the toast that fades out. Each MsgBox
 * test builds a box from appTitle(), a QMessageBox icon and a buttons value. A box creates no
 * children when it is constructed, so tests look them up only after initOnce() or after a run
 * through execClicking(). The three helpers find children by object name, so renaming a child in
 * the box makes its helper return null.
 */
#include "common/dialog-run.h"
#include "common/testmain.h"
#include "mgr/vekconfig.h"
#include "view/auto-msg-box.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/msg-box.h"

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

// findChild returns null before the box has built its children, and the tests that call these
// helpers after initOnce dereference the result without checking it.
C_TextButton *okButton(const MsgBox &box) { return box.findChild<C_TextButton *>(QStringLiteral("okButton")); }
C_TextButton *cancelButton(const MsgBox &box) { return box.findChild<C_TextButton *>(QStringLiteral("cancelButton")); }
QLabel *textLabel(const MsgBox &box) { return box.findChild<QLabel *>(QStringLiteral("textLabel")); }

} // namespace

class TestMsgBox : public QObject
{
    Q_OBJECT

private slots:
    // Creates the config singleton before any test runs, so it exists for every box built later.
    void initTestCase() { OrlendConfig::instance(); }

    void constructionSetsTitleAndSize()
    {
        MsgBox box(appTitle(), QMessageBox::Warning, QStringLiteral("Copy failed"), QMessageBox::Ok);
        QCOMPARE(box.windowTitle(), QStringLiteral("Tovrin Drive"));
        QCOMPARE(box.size(), QSize(474, 218));
        QVERIFY(!okButton(box)); // nothing built before the first exec
    }

    // Both buttons exist in every row; only whether each is hidden changes. Yes counts as OK and
    // No as Cancel. When one button shows, OK takes the Cancel slot at x=350; when both show, OK
    // moves left to x=260 and Cancel stays at 350.
    void buttonsFollowTheExactValue_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("okShown");
        QTest::addColumn<int>("okX");
        QTest::addColumn<bool>("cancelShown");
        QTest::newRow("Ok") << int(QMessageBox::Ok) << true << 350 << false;
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true << 350 << false;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << 260 << true;
        QTest::newRow("No") << int(QMessageBox::No) << false << 260 << true;
        QTest::newRow("Ok|Cancel") << int(QMessageBox::Ok | QMessageBox::Cancel) << true << 260 << true;
        QTest::newRow("Yes|No") << int(QMessageBox::Yes | QMessageBox::No) << true << 260 << true;
    }
    void buttonsFollowTheExactValue()
    {
        QFETCH(int, buttons);
        QFETCH(bool, okShown);
        QFETCH(int, okX);
        QFETCH(bool, cancelShown);
        MsgBox box(appTitle(), QMessageBox::Warning, QStringLiteral("text"), buttons);
        box.initOnce();
        // isHidden is used rather than isVisible because the box is never shown here, so isVisible
        // would be false for every child.
        QCOMPARE(!okButton(box)->isHidden(), okShown);
        QCOMPARE(!cancelButton(box)->isHidden(), cancelShown);
        // Placement is checked even for a hidden button: in the Cancel row, OK is still expected
        // at x=260.
        QCOMPARE(okButton(box)->geometry(), QRect(okX, 110, 80, 32));
        QCOMPARE(cancelButton(box)->geometry(), QRect(350, 110, 80, 32));
        // Text and type do not follow the buttons value: with Yes the button still reads OK, and
        // with No it still reads Cancel.
        QCOMPARE(okButton(box)->text(), QStringLiteral("OK"));
        QCOMPARE(okButton(box)->type(), 5);
        QCOMPARE(cancelButton(box)->text(), QStringLiteral("Cancel"));
        QCOMPARE(cancelButton(box)->type(), 6);
    }

    // Only the OK button gives 1; Cancel, the window's close button and Escape all give 0.
    void okReturnsOneOtherwiseZero_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << "okButton" << 1;
        QTest::newRow("Cancel") << "cancelButton" << 0;
        QTest::newRow("close button") << "closeButton" << 0;
        QTest::newRow("escape") << "escape" << 0;
    }
    void okReturnsOneOtherwiseZero()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        MsgBox box(appTitle(), QMessageBox::Warning, QStringLiteral("Proceed?"),
                   QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(execClicking(box, how), result);
    }

    // initOnce builds the children on the first run only. If the second run rebuilt the label, its
    // text could differ from the text captured after the first run.
    void boxCanRunAgain()
    {
        MsgBox box(appTitle(), QMessageBox::Warning, QStringLiteral("Again"), QMessageBox::Ok);
        QCOMPARE(execClicking(box, QStringLiteral("okButton")), 1);
        const QString shown = textLabel(box)->text();
        QCOMPARE(execClicking(box, QStringLiteral("okButton")), 1);
        QCOMPARE(textLabel(box)->text(), shown);
    }

    void longTextWrapsAt360()
    {
        const QString text = QStringLiteral("The file could not be copied because the target folder "
                                            "on the server no longer exists or is read-only.");
        MsgBox box(appTitle(), QMessageBox::Warning, text, QMessageBox::Ok);
        box.initOnce();
        // The expected breaks come from the same wrapPlainText call at 360, which is the label's
        // width as the geometry check below shows. The test therefore does not hard-code where the
        // lines break.
        QCOMPARE(textLabel(box)->text(), wrapPlainText(text, 360));
        QVERIFY(textLabel(box)->text().contains(QLatin1Char('\n')));
        QCOMPARE(textLabel(box)->geometry(), QRect(75, 7, 360, 110));
        QVERIFY(textLabel(box)->wordWrap());
    }

    // Server texts and typed addresses reach boxes: markup in them is shown, never run.
    void textIsShownAsPlainText()
    {
        // Everything here must reach the label unchanged apart from the inserted line breaks,
        // which are removed again before the comparison.
        const QString text = QStringLiteral("<b>bold</b> <a href=\"http://x\">link</a> <img src=\"/etc/x.png\">");
        MsgBox box(appTitle(), QMessageBox::Warning, text, QMessageBox::Ok);
        box.initOnce();
        QCOMPARE(textLabel(box)->textFormat(), Qt::PlainText);
        QCOMPARE(textLabel(box)->text().remove(QLatin1Char('\n')), text);
        // Every character counts for the wrapping, the markup's too.
        QVERIFY(textLabel(box)->text().contains(QLatin1Char('\n')));
    }

    void iconIsTheStandardIconAt32()
    {
        MsgBox box(appTitle(), QMessageBox::Warning, QStringLiteral("x"), QMessageBox::Ok);
        box.initOnce();
        auto *icon = box.findChild<QLabel *>(QStringLiteral("iconLabel"));
        QCOMPARE(icon->geometry(), QRect(30, 42, 32, 32));
        // ReturnByValue returns a QPixmap copy. A null pixmap would mean that no standard icon was
        // set for the Warning value.
        QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
    }

    void stayOnTopKeepsFrameless()
    {
        MsgBox box(appTitle(), QMessageBox::Warning, QStringLiteral("x"), QMessageBox::Ok);
        // setStayOnTop must add the on-top hint to the box's frameless flag without replacing it.
        box.setStayOnTop();
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void showingFlagBelongsToTheCaller()
    {
        MsgBox box(appTitle(), QMessageBox::Warning, QStringLiteral("x"), QMessageBox::Ok);
        QVERIFY(!box.isShowing());
        bool showingInside = true;
        // The zero-delay timer fires inside exec's event loop, so the lambda sees the box while it
        // runs, and accept() ends exec. Without the timer, exec would never return.
        QTimer::singleShot(0, &box, [&] {
            showingInside = box.isShowing();
            box.accept();
        });
        box.exec();
        QVERIFY(!showingInside);
        box.setShowing(true);
        QVERIFY(box.isShowing());
    }

    void toastWidensForLongTextAndDeletesItselfAfterFading()
    {
        // The toast has no parent and the test never deletes it. The QPointer turns null only when
        // the toast deletes itself.
        QPointer<AutoMsgBox> toast = new AutoMsgBox;
        QCOMPARE(toast->size(), QSize(200, 32));
        const QString text = QStringLiteral("A toast text that is clearly wider than one hundred and eighty pixels");
        toast->showText(text);
        auto *label = toast->findChild<QLabel *>();
        // The width is measured with the label's own font metrics, so the expected value of text
        // width plus 20 holds with any installed fonts.
        const int width = label->fontMetrics().boundingRect(text).width();
        QCOMPARE(toast->width(), width + 20);
        QCOMPARE(toast->height(), 32);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        toast->show();

        auto *fade = toast->findChild<QPropertyAnimation *>();
        QCOMPARE(fade->duration(), 2000);
        // Jumping the 2000 ms fade to its end must make the toast schedule its own deletion.
        // Sending DeferredDelete events runs that deletion now rather than in a later event loop.
        fade->setCurrentTime(fade->duration());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(toast.isNull());
    }
};

TOVRIN_TEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
