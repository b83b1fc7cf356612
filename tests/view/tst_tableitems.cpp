// The tables' item and delegate classes, painted into images.

#include "common/testmain.h"
#include "mgr/vekconfig.h"
#include "view/table/dvekimgitemdata.h"
#include "view/table/itemroles.h"
#include "view/table/ivekhistorybuttondelegate.h"
#include "view/table/ivekimgitemdelegate.h"
#include "view/table/vekbaselistwidgetitem.h"
#include "view/table/vekimgitem.h"
#include "view/table/vektextitem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>

namespace {

// The fill the text and mode delegates are expected to paint under a selected cell, compared
// exactly against image pixels.
const QColor selectionBlue(184, 217, 250);
// Every painted image is this size, so cell.right() and cell.bottom() give pixel (119, 39), the
// bottom-right corner.
const QRect cell(0, 0, 120, 40);

// Builds the style option a table view would pass for the cell, using the application's palette
// and font so that expected images drawn with the same font match.
QStyleOptionViewItem option(bool selected)
{
    QStyleOptionViewItem option;
    option.rect = cell;
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    option.palette = QApplication::palette();
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter; // as a table view sets it
    return option;
}

// The cell as the delegate paints it, on a white image.
QImage paintCell(const QAbstractItemDelegate &delegate, const QModelIndex &index, bool selected = false)
{
    // ARGB32 filled white gives a known background, so any non-white pixel is something the
    // delegate drew.
    QImage image(cell.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option(selected), index);
    return image;
}

// Counts the pixels of the image that pass test.
int countPixels(const QImage &image, const std::function<bool(QColor)> &test, const QRect &area = cell)
{
    int count = 0;
    // QRect right() and bottom() are inclusive, so a 120 x 40 area visits all 4800 pixels.
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            count += test(image.pixelColor(x, y));
    }
    return count;
}

bool isInk(QColor colour)
{
    return colour != QColor(Qt::white);
}

bool isDark(QColor colour)
{
    return colour.red() < 60 && colour.green() < 60 && colour.blue() < 60;
}

QMouseEvent release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // A release carries Qt::NoButton as the held buttons, since none is down after it.
    return QMouseEvent(QEvent::MouseButtonRelease, at, button, Qt::NoButton, Qt::NoModifier);
}

} // namespace

Q_DECLARE_METATYPE(QSharedPointer<vekBaseListWidgetItem>)

class TestTableItems : public QObject
{
    Q_OBJECT

    QStandardItemModel model{1, 1};

    // The one cell, showing display and holding value under role.
    QModelIndex index(const QVariant &display, int role = ActionDataRole, const QVariant &value = QVariant())
    {
        // Each call rewrites the display text and the given role; other roles, such as a
        // background set earlier in the same test, are kept.
        model.setData(model.index(0, 0), display, Qt::DisplayRole);
        model.setData(model.index(0, 0), value, role);
        return model.index(0, 0);
    }

private slots:
    void initTestCase() { OrlendConfig::instance(); }
    void init()
    {
        // clear drops the rows and columns too, so the single cell is recreated empty, with no
        // background or role data left from the previous test.
        model.clear();
        model.setRowCount(1);
        model.setColumnCount(1);
    }

    void theTextDelegateFillsTheSelectionInLightBlue()
    {
        vekTextItem delegate;
        const QImage selected = paintCell(delegate, index(QString()), true);
        QCOMPARE(selected.pixelColor(2, 2), selectionBlue);
        QCOMPARE(selected.pixelColor(cell.right(), cell.bottom()), selectionBlue);

        // Set before index(), which only writes display and role data, so the brush survives into
        // the unselected paint.
        model.setData(model.index(0, 0), QBrush(Qt::yellow), Qt::BackgroundRole);
        const QImage plain = paintCell(delegate, index(QString()), false);
        QCOMPARE(plain.pixelColor(2, 2), QColor(Qt::yellow));
    }

    void theTextDelegateElidesOnTheRight()
    {
        const QString text = QStringLiteral("A rather long file name that cannot fit.txt");
        const QImage painted = paintCell(vekTextItem(), index(text));

        QImage expected(cell.size(), QImage::Format_ARGB32);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        painter.setFont(QApplication::font());
        // The expected image is drawn independently with the same font and the full cell width,
        // then compared pixel for pixel with the delegate's output.
        const QString elided = painter.fontMetrics().elidedText(text, Qt::ElideRight, cell.width());
        // U+2026 is the ellipsis, proving the text really was cut on the right.
        QVERIFY(elided.endsWith(QChar(0x2026)));
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, elided);
        painter.end();
        QCOMPARE(painted, expected);
    }

    void modeTextsReadAsLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        // The rows read as a flag, a count of seconds and an optional mandatory flag: 3600 seconds
        // give 60 minutes, a third part of 1 adds Mandatory, a missing third part counts as
        // mandatory, 119 seconds truncate to 1 minute, zero or negative seconds read as Real Time,
        // and fewer than two parts give an empty label.
        QTest::newRow("timed and mandatory") << "1:3600:1" << "Timing[60Minutes/Mandatory]";
        QTest::newRow("real time") << "1:0" << "Real Time";
        QTest::newRow("negative seconds") << "1:-5" << "Real Time";
        QTest::newRow("not mandatory") << "0:1800:0" << "Timing[30Minutes]";
        QTest::newRow("mandatory by default") << "1:120" << "Timing[2Minutes/Mandatory]";
        QTest::newRow("minutes truncate") << "1:119:0" << "Timing[1Minutes]";
        QTest::newRow("one part") << "1" << "";
        QTest::newRow("empty") << "" << "";
    }
    void modeTextsReadAsLabels()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(D_vekImgItem_Data::modeLabel(text), label);
    }

    void modeCellsDrawTheirLabelInGrayWhenOff()
    {
        QPixmap red(20, 20);
        red.fill(Qt::red);
        const I_vekImgItem_Delegate delegate;
        const auto paintMode = [&](const QString &text) {
            return paintCell(delegate, index(text, ImgItemDataRole,
                                             QVariant::fromValue(D_vekImgItem_Data(QIcon(red), text))));
        };
        // Spans x 25 to 114 and y 5 to 34, leaving the leftmost 25 columns out of the text counts.
        const QRect textBox(25, 5, cell.width() - 30, 30);
        const auto isRed = [](QColor c) { return c == QColor(Qt::red); };

        // First part 0: the label must be drawn (over 20 non-white pixels), yet with no near-black
        // pixel, so in a lighter gray.
        const QImage off = paintMode(QStringLiteral("0:1800:0"));
        QVERIFY(countPixels(off, isInk, textBox) > 20);
        QCOMPARE(countPixels(off, isDark, textBox), 0);
        QCOMPARE(countPixels(off, isRed), 400); // the 20 x 20 icon, once

        // First part 1 gives the dark text that the off case must not have.
        const QImage on = paintMode(QStringLiteral("1:1800:0"));
        QVERIFY(countPixels(on, isDark, textBox) > 20);

        // A single part gives an empty label, so no dark text, while the icon is still drawn.
        const QImage single = paintMode(QStringLiteral("1"));
        QCOMPARE(countPixels(single, isDark, textBox), 0);
        QCOMPARE(countPixels(single, isRed), 400);

        // A selected mode cell with a null icon still gets the light blue selection fill up to its
        // last pixel.
        const QImage selected = paintCell(
            delegate, index(QString(), ImgItemDataRole, QVariant::fromValue(D_vekImgItem_Data(QIcon(), "1:0"))), true);
        QCOMPARE(selected.pixelColor(cell.right(), cell.bottom()), selectionBlue);
    }

    void cellsWithoutModeDataPaintAsUsual()
    {
        // Without ImgItemDataRole data, the mode delegate must paint exactly as
        // QStyledItemDelegate does for the same option and index.
        const QImage painted = paintCell(I_vekImgItem_Delegate(), index(QStringLiteral("plain text")));
        QImage expected(cell.size(), QImage::Format_ARGB32);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        QStyledItemDelegate().paint(&painter, option(false), model.index(0, 0));
        painter.end();
        QCOMPARE(painted, expected);
    }

    void modeDataOrdersByText()
    {
        QVERIFY(D_vekImgItem_Data(QIcon(), "0:60") < D_vekImgItem_Data(QIcon(), "1:0"));
        QVERIFY(!(D_vekImgItem_Data(QIcon(), "1:0") < D_vekImgItem_Data(QIcon(), "0:60")));
    }

    void constructorsSetTheSortRoles()
    {
        // Reads the two sort roles of an item as a list, with invalid QVariants where a role was
        // never set.
        const auto roles = [](const QTableWidgetItem &item) {
            return QVariantList{item.data(SortGroupRole), item.data(SortKindRole)};
        };
        // The default and icon constructors set no sort roles; a text alone gets group 7777 and
        // kind 0, an explicit group replaces 7777, and SizeKind and SortTextKind store 2 and 4.
        QCOMPARE(roles(vekBaseListWidgetItem()), (QVariantList{QVariant(), QVariant()}));
        QCOMPARE(roles(vekBaseListWidgetItem("a")), (QVariantList{7777, 0}));
        QCOMPARE(roles(vekBaseListWidgetItem(3, "a")), (QVariantList{3, 0}));
        QCOMPARE(roles(vekBaseListWidgetItem(3, vekBaseListWidgetItem::SizeKind, "a")), (QVariantList{3, 2}));
        QCOMPARE(roles(vekBaseListWidgetItem(vekBaseListWidgetItem::SortTextKind, "a")), (QVariantList{7777, 4}));
        QCOMPARE(roles(vekBaseListWidgetItem(QIcon(), "a")), (QVariantList{QVariant(), QVariant()}));
        // This constructor takes an item type, which type() must report back.
        vekBaseListWidgetItem item(QStringLiteral("a"), QTableWidgetItem::UserType + 1);
        QCOMPARE(item.type(), int(QTableWidgetItem::UserType + 1));
        item.setDisplayText(QStringLiteral("b"));
        QCOMPARE(item.text(), QStringLiteral("b"));
    }

    void itemsSortByGroupThenByTheirKind_data()
    {
        using Item = vekBaseListWidgetItem;
        QTest::addColumn<QSharedPointer<Item>>("first");
        QTest::addColumn<QSharedPointer<Item>>("second");
        QTest::addColumn<bool>("less");
        QTest::addColumn<bool>("greater");
        const auto make = [](Item *item) { return QSharedPointer<Item>(item); };
        const auto sortText = [](Item *item, int role, const QString &text) {
            item->setData(role, text);
            return QSharedPointer<Item>(item);
        };
        // The group decides before the text: group 1 comes first even with text "z" against "a".
        QTest::newRow("group 1 before 2 whatever the text") << make(new Item(1, "z")) << make(new Item(2, "a")) << true << false;
        // An item without an explicit group carries 7777, so group 2 sorts before it.
        QTest::newRow("no group after groups") << make(new Item(2, "z")) << make(new Item("a")) << true << false;
        // With SizeKind the texts are read as sizes, so 512KB is less than 1MB.
        QTest::newRow("sizes as numbers") << make(new Item(Item::SizeKind, "512KB")) << make(new Item(Item::SizeKind, "1MB"))
                                          << true << false;
        QTest::newRow("0B before 1B") << make(new Item(Item::SizeKind, "0B")) << make(new Item(Item::SizeKind, "1B")) << true
                                      << false;
        // Without a kind, the same texts compare as strings, and "1MB" comes first since '1'
        // precedes '5'.
        QTest::newRow("plain text") << make(new Item("512KB")) << make(new Item("1MB")) << false << true;
        // SortTextKind compares the role text by its pinyin, not the display text: bei comes
        // before shang although the displays are z and a.
        QTest::newRow("pinyin of role 803")
            << sortText(new Item(Item::SortTextKind, "z"), SortText4Role, QStringLiteral("\u5317")) // bei
            << sortText(new Item(Item::SortTextKind, "a"), SortText4Role, QStringLiteral("\u4e0a")) // shang
            << true << false;
        // Both role texts begin with b in pinyin, and the row expects neither item to sort first
        // when the initials match.
        QTest::newRow("same initial, neither first")
            << sortText(new Item(Item::SortTextKind, "a"), SortText4Role, QStringLiteral("\u5317")) // bei
            << sortText(new Item(Item::SortTextKind, "b"), SortText4Role, QStringLiteral("\u767e")) // bai
            << false << false;
        // SortText5Kind reads SortText5Role instead; Alpha is expected before beta.
        QTest::newRow("pinyin of role 805")
            << sortText(new Item(Item::SortText5Kind, "z"), SortText5Role, QStringLiteral("Alpha"))
            << sortText(new Item(Item::SortText5Kind, "a"), SortText5Role, QStringLiteral("beta")) << true << false;
    }
    void itemsSortByGroupThenByTheirKind()
    {
        QFETCH(QSharedPointer<vekBaseListWidgetItem>, first);
        QFETCH(QSharedPointer<vekBaseListWidgetItem>, second);
        QFETCH(bool, less);
        QFETCH(bool, greater);
        QCOMPARE(*first < *second, less);
        QCOMPARE(*second < *first, greater);
    }

    void theOtherItemsKindDecides()
    {
        // The kind of the right-hand item chooses how both texts are read, so swapping the
        // operands swaps the reading and both orders hold true.
        vekBaseListWidgetItem plain(QStringLiteral("512KB"));
        vekBaseListWidgetItem size(vekBaseListWidgetItem::SizeKind, QStringLiteral("1MB"));
        QVERIFY(plain < size);  // read as sizes, since the other item is a size
        QVERIFY(size < plain);  // read as texts: "1MB" before "512KB"
    }

    void imageItemsCarryTheirModeData()
    {
        QPixmap red(8, 8);
        red.fill(Qt::red);
        // The text goes both to the display text and, with the icon, into the ImgItemDataRole
        // value.
        vekImgItem item(QIcon(red), QStringLiteral("1:60"));
        QCOMPARE(item.text(), QStringLiteral("1:60"));
        QVERIFY(!item.data(SortGroupRole).isValid());
        // Checks that the mode data type is registered with the meta-type system under that name.
        QVERIFY(QMetaType::type("D_vekImgItem_Data") != QMetaType::UnknownType);
        QCOMPARE(item.data(ImgItemDataRole).value<D_vekImgItem_Data>().text, QStringLiteral("1:60"));
        // setIconText replaces the display text and the stored mode data together, including the
        // now null icon.
        item.setIconText(QIcon(), QStringLiteral("0:0"));
        QCOMPARE(item.text(), QStringLiteral("0:0"));
        QCOMPARE(item.data(ImgItemDataRole).value<D_vekImgItem_Data>().text, QStringLiteral("0:0"));
        QVERIFY(item.data(ImgItemDataRole).value<D_vekImgItem_Data>().icon.isNull());
    }

    void historyIconsSitAroundTheCentre_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QRect>("download");
        QTest::addColumn<QRect>("view");
        // The cell is 120 x 40: a 16 x 16 icon centred starts at (52, 12).
        QTest::newRow("download") << 1 << QRect(52, 12, 16, 16) << QRect();
        QTest::newRow("view") << 2 << QRect() << QRect(52, 12, 16, 16);
        // With both icons shown, each moves 18 pixels off the centred spot: 52 - 18 = 34 and 52 +
        // 18 = 70, leaving columns 50 to 69 empty.
        QTest::newRow("both") << 3 << QRect(34, 12, 16, 16) << QRect(70, 12, 16, 16);
        QTest::newRow("neither") << 0 << QRect() << QRect();
        QTest::newRow("unknown") << 7 << QRect() << QRect();
    }
    void historyIconsSitAroundTheCentre()
    {
        QFETCH(int, type);
        QFETCH(QRect, download);
        QFETCH(QRect, view);
        QCOMPARE(I_vekHistoryButton_Delegate::iconRect(cell, type, I_vekHistoryButton_Delegate::DownloadAction),
                 download);
        QCOMPARE(I_vekHistoryButton_Delegate::iconRect(cell, type, I_vekHistoryButton_Delegate::ViewAction), view);

        const QImage painted = paintCell(I_vekHistoryButton_Delegate(), index(type));
        // Any drawn pixel at all appears only for types 1 to 3; types 0 and 7 must leave the cell
        // white.
        QCOMPARE(countPixels(painted, isInk) > 0, type >= 1 && type <= 3);
        if (!download.isNull())
            QVERIFY(countPixels(painted, isInk, download) > 0);
    }

    void clicksOnHistoryIconsReportTheirAction_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("action"); // 0: no signal
        // (42, 20) is the centre of the download icon at (34, 12, 16, 16), and (78, 20) is the
        // centre of the view icon.
        QTest::newRow("download, 18 left of the centre") << 3 << QPoint(42, 20) << int(Qt::LeftButton) << 1;
        QTest::newRow("view, 18 right of the centre") << 3 << QPoint(78, 20) << int(Qt::LeftButton) << 2;
        // (67, 27) is the last pixel inside the lone download icon's rect, x 52 to 67 and y 12 to
        // 27.
        QTest::newRow("download's edge") << 1 << QPoint(67, 27) << int(Qt::LeftButton) << 1;
        // x 60 falls between the download icon ending at 49 and the view icon starting at 70, so
        // no icon is hit.
        QTest::newRow("between the icons") << 3 << QPoint(60, 20) << int(Qt::LeftButton) << 0;
        QTest::newRow("right button") << 3 << QPoint(42, 20) << int(Qt::RightButton) << 0;
        QTest::newRow("no icons") << 0 << QPoint(60, 20) << int(Qt::LeftButton) << 0;
    }
    void clicksOnHistoryIconsReportTheirAction()
    {
        QFETCH(int, type);
        QFETCH(QPoint, at);
        QFETCH(int, button);
        QFETCH(int, action);
        I_vekHistoryButton_Delegate delegate;
        // Records each emission; the arguments are the action number and the cell's ActionDataRole
        // text.
        QSignalSpy clicked(&delegate, &I_vekHistoryButton_Delegate::sign_delege_clicked);
        QMouseEvent event = release(at, Qt::MouseButton(button));
        const QModelIndex cellIndex = index(type, ActionDataRole, QStringLiteral("commit-42"));
        // editorEvent is called directly with the release event, the way a view would forward it.
        const bool handled = delegate.editorEvent(&event, &model, option(false), cellIndex);
        QVERIFY(!handled);
        QCOMPARE(clicked.size(), action ? 1 : 0);
        if (action) {
            QCOMPARE(clicked.first().at(0).toInt(), action);
            QCOMPARE(clicked.first().at(1).toString(), QStringLiteral("commit-42"));
        }
    }
};

TOVRIN_TEST_MAIN(TestTableItems)
#include "tst_tableitems.moc"
