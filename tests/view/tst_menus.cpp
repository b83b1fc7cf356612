/*
 * Checks the custom menu and action classes: their font, the selection icon, the id sent with
 * signal_event, and what a mouse release over an item does. releaseOver fills a menu with the same
 * three items, presses and releases the mouse on the target item, and records the trigger count
 * and whether the menu is still open. Each release case runs once on a VekMenu and once on a plain
 * QMenu. The VekMenu must behave like the plain menu, except when the target has notHideMenu set
 * to true: then it triggers once and stays open.
 */
#include "common/testmain.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/vekmenu.h"
#include "view/baseuiwidget/vekqaction.h"

#include <QSignalSpy>

namespace {

// Result of one release: how many times the menu's triggered signal fired, and whether the menu
// was still visible right after the release.
struct ReleaseOutcome
{
    int triggered;
    bool menuOpen;
};

enum class Target { Plain, KeepOpen, KeepOpenFalse, DisabledKeepOpen, Separator };

// Opens menu, presses on the target item and releases the mouse there.
ReleaseOutcome releaseOver(QMenu *menu, Target target)
{
    menu->addAction(QStringLiteral("First"));
    QAction *action = nullptr;
    // A separator is the target in this case, so the release lands on an item that cannot be
    // triggered.
    if (target == Target::Separator) {
        action = menu->addSeparator();
    } else {
        action = menu->addAction(QStringLiteral("Target"));
        if (target == Target::KeepOpen || target == Target::DisabledKeepOpen)
            action->setProperty("notHideMenu", true);
        if (target == Target::KeepOpenFalse)
            action->setProperty("notHideMenu", false);
        // Only DisabledKeepOpen disables the target, which checks that notHideMenu does nothing on
        // a disabled item.
        action->setEnabled(target != Target::DisabledKeepOpen);
    }
    menu->addAction(QStringLiteral("Last"));
    QSignalSpy triggered(menu, &QMenu::triggered);

    menu->popup(QPoint(100, 100));
    const QPoint at = menu->actionGeometry(action).center();
    const QPoint global = menu->mapToGlobal(at);
    // The press and release go straight to the menu at the item's centre, in menu coordinates with
    // the matching global point.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(menu, &release);
    const ReleaseOutcome outcome{int(triggered.count()), menu->isVisible()};
    // The menu is hidden after the outcome is read, so each menu is left closed whatever the
    // release did.
    menu->hide();
    return outcome;
}

} // namespace

// Registers Target so that it can be a column type in the QTest data table.
Q_DECLARE_METATYPE(Target)

class TestMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OrlendConfig::instance(); }

    void actionUsesConfiguredFontAndReportsItsId()
    {
        VekQAction action(QStringLiteral("Open drive"), nullptr);
        QCOMPARE(action.font().family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(action.font().pixelSize(), 12);
        QSignalSpy triggered(&action, &QAction::triggered);
        QSignalSpy event(&action, &VekQAction::signal_event);
        action.trigger();
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(event.count(), 1);
        // An action built from only a text and a parent reports id 0.
        QCOMPARE(event.first().at(0).toInt(), 0);
    }

    void actionSelectionIsRemembered()
    {
        VekQAction action(QStringLiteral("Item"), nullptr);
        QVERIFY(!action.isSelected());
        action.setSelected(true);
        QVERIFY(action.isSelected());
        // A check mark when selected, an empty square of the same size otherwise.
        const QImage mark = action.icon().pixmap(16, 16).toImage();
        QCOMPARE(mark.size(), QSize(16, 16));
        // Pixel (7, 11) lies on the check mark, so it is opaque when the action is selected and
        // fully transparent on the blank square.
        QVERIFY(qAlpha(mark.pixel(7, 11)) > 0);
        action.setSelected(false);
        QVERIFY(!action.isSelected());
        const QImage blank = action.icon().pixmap(16, 16).toImage();
        QCOMPARE(blank.size(), QSize(16, 16));
        QCOMPARE(qAlpha(blank.pixel(7, 11)), 0);
    }

    void menuUsesConfiguredFontAndBlackText()
    {
        VekMenu menu(QStringLiteral("Tray"));
        QCOMPARE(menu.title(), QStringLiteral("Tray"));
        QCOMPARE(menu.font().family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(menu.font().pixelSize(), 12);
        QCOMPARE(menu.palette().color(QPalette::WindowText), QColor(0, 0, 0));
    }

    void releaseTriggersAndMayKeepMenuOpen_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("likePlainMenu");
        QTest::newRow("plain action") << Target::Plain << true;
        QTest::newRow("notHideMenu false") << Target::KeepOpenFalse << true;
        QTest::newRow("disabled notHideMenu") << Target::DisabledKeepOpen << true;
        QTest::newRow("separator") << Target::Separator << true;
        QTest::newRow("notHideMenu true") << Target::KeepOpen << false;
    }
    void releaseTriggersAndMayKeepMenuOpen()
    {
        QFETCH(Target, target);
        QFETCH(bool, likePlainMenu);
        VekMenu vek;
        QMenu plain;
        // Both menus get identical items and events, so for the like-a-plain-menu rows the
        // expected result comes from QMenu itself rather than from fixed numbers.
        const ReleaseOutcome got = releaseOver(&vek, target);
        const ReleaseOutcome reference = releaseOver(&plain, target);
        if (likePlainMenu) {
            QCOMPARE(got.triggered, reference.triggered);
            QCOMPARE(got.menuOpen, reference.menuOpen);
        } else {
            QCOMPARE(got.triggered, 1);
            QVERIFY(got.menuOpen);
        }
        if (target == Target::Plain) { // the reference itself behaves as a menu should
            QCOMPARE(reference.triggered, 1);
            QVERIFY(!reference.menuOpen);
        }
    }
};

TOVRIN_TEST_MAIN(TestMenus)
#include "tst_menus.moc"
