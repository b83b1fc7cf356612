// The popup twin of the dialog base: what it does differently.

#include "common/testmain.h"
#include "mgr/defaults.h"
#include "mgr/vekconfig.h"
#include "view/basedialog2.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/cwaitwidget.h"

#include <QLabel>

namespace {

// Counts its builds like the dialog test's subclass, but derives from the popup base.
class Popup : public BaseDialog2
{
public:
    explicit Popup(bool hasTitleBar = true) : BaseDialog2(nullptr, hasTitleBar) { resize(300, 200); }
    using BaseDialog2::centralWidget;
    int builds = 0;

protected:
    bool initUi() override
    {
        ++builds;
        new QLabel(QStringLiteral("content"), centralWidget());
        return true;
    }
};

QString overlayText(const Popup &popup)
{
    return popup.findChild<CWaitWidget *>()->findChild<QLabel *>()->text();
}

} // namespace

class TestBaseDialog2 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OrlendConfig::instance(); }

    void isAPopupBuiltOnFirstShow()
    {
        Popup popup;
        // The window type is Popup, and the content is built on the first show; a second show does
        // not rebuild it.
        QCOMPARE(popup.windowFlags() & Qt::WindowType_Mask, Qt::Popup);
        QCOMPARE(popup.builds, 0);
        popup.show();
        popup.show();
        QCOMPARE(popup.builds, 1);
        QCOMPARE(baseDialog2Registry.value(&popup), &popup);
    }

    void paintsFlatWithEdges()
    {
        Popup popup;
        popup.initOnce();
        const QImage image = popup.grab().toImage();
        // Unlike the dialog, there are no shadow margins. The title bar fills the top 40 rows and
        // the body runs the full width to the bottom. A separator sits on row 40, and the left,
        // right and bottom edge pixels are not white.
        QCOMPARE(popup.centralWidget()->geometry(), QRect(0, 40, 300, 160));
        QCOMPARE(QColor(image.pixel(150, 20)), QColor(82, 144, 245));
        QCOMPARE(QColor(image.pixel(150, 40)), QColor(221, 221, 221));
        QCOMPARE(QColor(image.pixel(150, 120)), QColor(Qt::white));
        for (const QPoint edge : {QPoint(0, 120), QPoint(299, 120), QPoint(150, 199)})
            QVERIFY(QColor(image.pixel(edge)) != QColor(Qt::white));
    }

    void closingHides_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::newRow("close") << false;
        QTest::newRow("blocked") << true;
    }
    void closingHides()
    {
        QFETCH(bool, blocked);
        Popup popup;
        popup.setCloseBlocked(blocked);
        popup.show();
        QTest::mouseClick(popup.findChild<C_Button *>(QStringLiteral("closeButton")), Qt::LeftButton);
        // The close button hides the popup unless closing is blocked, in which case the popup
        // stays visible.
        QCOMPARE(popup.isVisible(), blocked);
    }

    void hideOthersKeepsOne()
    {
        Popup keep;
        Popup other;
        keep.show();
        other.show();
        // Other registered popups are hidden, while the kept one remains visible.
        BaseDialog2::hideOthers(&keep);
        QVERIFY(keep.isVisible());
        QVERIFY(!other.isVisible());
    }

    void waitingTextLeavesTheCountAlone()
    {
        Popup popup;
        popup.show();
        popup.showWaitingText(QStringLiteral("ignored")); // no overlay yet
        QVERIFY(!popup.findChild<CWaitWidget *>());
        popup.showWaiting(QStringLiteral("Checking"));
        // showWaitingText only replaces the text of an existing overlay and does not add to the
        // count, so a single hideWaiting after one showWaiting hides it.
        popup.showWaitingText(QStringLiteral("Still checking"));
        QCOMPARE(overlayText(popup), QStringLiteral("Still checking"));
        popup.hideWaiting();
        QVERIFY(!popup.findChild<CWaitWidget *>()->isVisible());
    }

    void withoutTitleBar()
    {
        Popup popup(false);
        popup.show();
        QVERIFY(popup.findChild<C_Button *>(QStringLiteral("closeButton"))->isHidden());
        // Without a title bar, the close button is hidden and the body takes up the whole popup.
        QCOMPARE(popup.centralWidget()->geometry(), QRect(0, 0, 300, 200));
    }
};

TOVRIN_TEST_MAIN(TestBaseDialog2)
#include "tst_basedialog2.moc"
