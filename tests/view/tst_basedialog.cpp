/*
 * Tests the frameless dialog base through a subclass that counts how often its content is built.
 * Content is built once, on the first exec, show or initOnce, and later calls reuse it. The tests
 * cover the exec result for each way of closing, a close button that can be blocked, minimize mode
 * and dragging by the title bar only. They also cover a wait overlay whose show and hide calls are
 * counted, the painted shadow, title bar and separator, and a registry of live dialogs used to
 * reject all but one.
 */
#include "common/dialog-run.h"
#include "common/testmain.h"
#include "mgr/defaults.h"
#include "mgr/vekconfig.h"
#include "view/basedialog.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/cwaitwidget.h"

#include <QLabel>
#include <QTimer>

namespace {

class CountingDialog : public BaseDialog
{
public:
    explicit CountingDialog(QWidget *parent = nullptr, bool hasTitleBar = true)
        : BaseDialog(parent, hasTitleBar)
    {
        resize(300, 200);
    }
    using BaseDialog::centralWidget;
    // Incremented by initUi, so tests can check that content is built exactly once.
    int builds = 0;

protected:
    bool initUi() override
    {
        ++builds;
        new QLabel(QStringLiteral("content"), centralWidget());
        return true;
    }
};

void sendMouse(QWidget *widget, QEvent::Type type, QPoint local, QPoint global)
{
    QMouseEvent event(type, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags from a point of the dialog by delta, in global coordinates.
void drag(QWidget *dialog, QPoint from, QPoint delta)
{
    // Global points are the dialog position plus the local point; the move and the release both
    // carry the same offset.
    const QPoint global = dialog->pos() + from;
    sendMouse(dialog, QEvent::MouseButtonPress, from, global);
    sendMouse(dialog, QEvent::MouseMove, from + delta, global + delta);
    sendMouse(dialog, QEvent::MouseButtonRelease, from + delta, global + delta);
}

C_Button *closeButton(const BaseDialog &dialog)
{
    return dialog.findChild<C_Button *>(QStringLiteral("closeButton"));
}

CWaitWidget *overlay(const BaseDialog &dialog)
{
    // Returns null until the first showWaiting creates the overlay.
    return dialog.findChild<CWaitWidget *>();
}

QString overlayText(const BaseDialog &dialog)
{
    return overlay(dialog)->findChild<QLabel *>()->text();
}

} // namespace

class TestBaseDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OrlendConfig::instance(); }

    void buildsContentOnceOnFirstExec()
    {
        CountingDialog dialog;
        QCOMPARE(dialog.builds, 0);
        QVERIFY(dialog.centralWidget()->findChildren<QLabel *>().isEmpty());

        QWidget *modal = nullptr;
        // A zero-delay timer fires inside exec's own event loop. By then the dialog is the active
        // modal widget, and accept can end the loop.
        QTimer::singleShot(0, &dialog, [&] {
            modal = QApplication::activeModalWidget();
            dialog.accept();
        });
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(modal, &dialog);
        QCOMPARE(dialog.builds, 1);
        QCOMPARE(dialog.centralWidget()->findChildren<QLabel *>().size(), 1);

        QTimer::singleShot(0, &dialog, &QDialog::reject);
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(dialog.builds, 1);
    }

    void showBuildsOnceAndStaysModeless()
    {
        CountingDialog dialog;
        dialog.show();
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        dialog.hide();
        // Calling initOnce after the content exists does nothing, so builds stays at 1 across hide
        // and show.
        dialog.initOnce();
        dialog.show();
        QCOMPARE(dialog.builds, 1);
    }

    void execResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("accept") << "accept" << 1;
        QTest::newRow("reject") << "reject" << 0;
        QTest::newRow("close button") << "closeButton" << 0;
        QTest::newRow("escape") << "escape" << 0;
    }
    void execResult()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        CountingDialog dialog;
        if (how == "accept" || how == "reject") {
            QTimer::singleShot(0, &dialog, how == "accept" ? &QDialog::accept : &QDialog::reject);
            QCOMPARE(dialog.exec(), result);
        } else {
            // Rows other than accept and reject are run through execClicking with their name. Both
            // the close button and Escape end with 0.
            QCOMPARE(execClicking(dialog, how), result);
        }
    }

    void blockedCloseButtonLeavesDialogOpen()
    {
        CountingDialog dialog;
        dialog.setCloseBlocked(true);
        QVERIFY(dialog.isCloseBlocked());
        bool stillOpen = false;
        QTimer::singleShot(0, &dialog, [&] {
            // The click happens while exec is running. With closing blocked, the dialog must still
            // be visible; accept then ends the loop so the test does not hang.
            QTest::mouseClick(closeButton(dialog), Qt::LeftButton);
            stillOpen = dialog.isVisible();
            dialog.accept();
        });
        QCOMPARE(dialog.exec(), 1);
        QVERIFY(stillOpen);
    }

    void dialogWithParentIsStillAWindow()
    {
        QWidget parent;
        CountingDialog dialog(&parent);
        QVERIFY(dialog.isWindow());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    }

    void titleSetsLabelAndWindowTitle()
    {
        CountingDialog dialog;
        // Looking only at direct QLabel children finds the title label and skips the content label
        // inside the central widget.
        QLabel *title = dialog.findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(title->text(), QStringLiteral("Title Name"));
        QCOMPARE(title->styleSheet(), QStringLiteral("color: rgb(255,255,255);"));
        dialog.setTitle(QStringLiteral("Settings"));
        QCOMPARE(title->text(), QStringLiteral("Settings"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    }

    void minimizeModeSwapsButtons()
    {
        CountingDialog dialog;
        auto *minimize = dialog.findChild<C_Button *>(QStringLiteral("minimizeButton"));
        QVERIFY(minimize->isHidden());
        QVERIFY(!closeButton(dialog)->isHidden());
        dialog.setMinimizeMode(true);
        QVERIFY(!minimize->isHidden());
        QVERIFY(closeButton(dialog)->isHidden());
        dialog.show();
        QTest::mouseClick(minimize, Qt::LeftButton);
        QVERIFY(dialog.isMinimized());
    }

    void dragsOnlyByTitleBar_data()
    {
        QTest::addColumn<QPoint>("pressAt");
        QTest::addColumn<QPoint>("expectedMove");
        // The title bar covers local y up to 36 inclusive. A press there moves the dialog by the
        // full (30, 40) drag; one pixel lower, nothing moves.
        QTest::newRow("in title bar") << QPoint(50, 20) << QPoint(30, 40);
        QTest::newRow("at title bar's edge") << QPoint(50, 36) << QPoint(30, 40);
        QTest::newRow("below title bar") << QPoint(50, 37) << QPoint(0, 0);
    }
    void dragsOnlyByTitleBar()
    {
        QFETCH(QPoint, pressAt);
        QFETCH(QPoint, expectedMove);
        CountingDialog dialog;
        dialog.move(100, 100);
        dialog.show();
        const QPoint start = dialog.pos();
        drag(&dialog, pressAt, QPoint(30, 40));
        QCOMPARE(dialog.pos(), start + expectedMove);
    }

    void releaseAboveScreenTopMovesToZero()
    {
        CountingDialog dialog;
        dialog.move(100, 50);
        dialog.show();
        const int x = dialog.x();
        // The drag would put the top at 50 - 200 = -150. On release the top is clamped to 0, while
        // x keeps the 10 pixel move.
        drag(&dialog, QPoint(50, 20), QPoint(10, -200));
        QCOMPARE(dialog.pos(), QPoint(x + 10, 0));
    }

    void waitingOverlayIsCounted()
    {
        CountingDialog dialog;
        dialog.show();
        QVERIFY(!overlay(dialog));
        dialog.hideWaiting(); // surplus hide before any show is harmless
        // Show and hide calls are counted. An empty text first shows "Waiting", and two shows need
        // two hides before the overlay hides. Surplus hides do not push the count below zero, and
        // a later empty text keeps the last text, here "Checking".
        dialog.showWaiting(QString());
        QCOMPARE(overlayText(dialog), QStringLiteral("Waiting"));
        QCOMPARE(overlay(dialog)->geometry(), dialog.centralWidget()->rect());
        dialog.showWaiting(QStringLiteral("Checking"));
        dialog.hideWaiting();
        QVERIFY(overlay(dialog)->isVisible());
        dialog.hideWaiting();
        QVERIFY(!overlay(dialog)->isVisible());
        dialog.hideWaiting();

        dialog.showWaiting(QString());
        QVERIFY(overlay(dialog)->isVisible());
        QCOMPARE(overlayText(dialog), QStringLiteral("Checking"));
        dialog.hideWaiting();
        QVERIFY(!overlay(dialog)->isVisible());
    }

    void overlayFollowsResize()
    {
        CountingDialog dialog;
        dialog.show();
        dialog.showWaiting(QString());
        dialog.resize(400, 300);
        // The overlay tracks the central widget, which loses 18 pixels of width to the side
        // margins and 36 + 18 of height to the title bar and margins, giving 382 by 246.
        QCOMPARE(overlay(dialog)->geometry(), QRect(0, 0, 400 - 18, 300 - 36 - 18));
    }

    void paintsShadowTitleSeparatorAndBody()
    {
        CountingDialog dialog;
        dialog.initOnce();
        const QImage image = dialog.grab().toImage();
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(5, 100)) > 0);
        QCOMPARE(QColor(image.pixel(12, 10)), QColor(82, 144, 245));
        QCOMPARE(QColor(image.pixel(150, 36 + 7)), QColor(221, 221, 221));
        QCOMPARE(QColor(image.pixel(150, 150)), QColor(Qt::white));
        // Margins of 9 on each side, 7 on top and 11 at the bottom surround the 36 pixel title bar
        // and the body. The body is 300 - 18 = 282 wide and 200 - 54 = 146 tall and starts at (9,
        // 43), whose row is painted in the separator color.
        QCOMPARE(dialog.centralWidget()->geometry(), QRect(9, 7 + 36, 300 - 18, 200 - 36 - 18));
    }

    void withoutTitleBarOnlySeparatorAndBody()
    {
        CountingDialog dialog(nullptr, false);
        dialog.initOnce();
        QVERIFY(closeButton(dialog)->isHidden());
        QVERIFY(dialog.findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly)->isHidden());
        const QImage image = dialog.grab().toImage();
        // Without a title bar, the separator sits on row 7, the top margin, and the body begins on
        // the next row.
        QCOMPARE(QColor(image.pixel(150, 7)), QColor(221, 221, 221));
        QCOMPARE(QColor(image.pixel(150, 8)), QColor(Qt::white));
        QVERIFY(qAlpha(image.pixel(5, 100)) > 0);
        QCOMPARE(dialog.centralWidget()->geometry().top(), 7);
    }

    void registryFollowsLifetime()
    {
        // A dialog is registered under its own address when constructed and removed when
        // destroyed, so the size returns to its earlier value.
        const int before = baseDialogRegistry.size();
        auto *dialog = new CountingDialog;
        QCOMPARE(baseDialogRegistry.value(dialog), dialog);
        delete dialog;
        QCOMPARE(baseDialogRegistry.size(), before);
    }

    void rejectOthersKeepsOne()
    {
        CountingDialog keep;
        CountingDialog other;
        keep.show();
        other.show();
        // Other registered dialogs are rejected, which hides them and sets their result to
        // Rejected.
        BaseDialog::rejectOthers(&keep);
        QVERIFY(keep.isVisible());
        QVERIFY(!other.isVisible());
        QCOMPARE(other.result(), int(QDialog::Rejected));
    }
};

TOVRIN_TEST_MAIN(TestBaseDialog)
#include "tst_basedialog.moc"
