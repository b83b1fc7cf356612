/*
 * Tests VekTableWidget and VekHeaderView on real widgets: the empty-text overlay, keyboard
 * selection moves, hover enter and leave signals, proportional column widths, file drops, the
 * timer-driven page feed and the header's sort arrow. The helpers in the anonymous namespace build
 * one-column tables, read back the selected row and wrap local paths as URL mime data. Feed acts
 * as a paged data source: each fetch makes two heap ints, and Feed records which pages the table
 * asks for, which rows it delivers and how many it hands back for deletion. Tests that depend on
 * geometry show the table and wait until it is exposed, because scroll ranges and resize rescaling
 * need a laid-out window.
 */
#include "common/testmain.h"
#include "common/waits.h"
#include "mgr/vekconfig.h"
#include "view/table/vekheaderview.h"
#include "view/table/vektablewidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// A table of rows x 1 filled with items, its selection on row selected (-1: none).
void fill(VekTableWidget &table, int rows, int selected)
{
    table.setColumnCount(1);
    // setTableRowCount rather than setRowCount, because the overlay test shows that only the
    // table-level row operations update the empty-text overlay.
    table.setTableRowCount(rows);
    for (int row = 0; row < rows; ++row)
        table.setItem(row, 0, new QTableWidgetItem(QString::number(row)));
    // Whole-row single selection with one column leaves at most one selected item, which is why
    // selectedRow can read the first.
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::SingleSelection);
    // A negative selected leaves nothing selected, which the nothing-selected key case and
    // makeScrollable rely on.
    if (selected >= 0)
        table.selectRow(selected);
}

int selectedRow(const VekTableWidget &table)
{
    const QList<QTableWidgetItem *> items = table.selectedItems();
    // Returns -1 for no selection, the same convention fill uses, so one data column can state
    // both the start row and the expected end row.
    return items.isEmpty() ? -1 : items.first()->row();
}

QMimeData *urlData(const QStringList &paths)
{
    // The caller owns the returned object; the drop test keeps it in a unique_ptr because the drag
    // and drop events only borrow it.
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// The page feed's rows are plain ints numbered as they were made.
struct Feed
{
    // Any page at or past this number reports lastPage, so with 3 the pages 1 and 2 continue and
    // page 3 ends the feed.
    int pagesBeforeLast = 3; // the page that reports lastPage
    // When set, only page 2's result carries stop, which the stop test expects to put the table
    // into paging state 3.
    bool stopAtPage2 = false;
    // Counts across all pages, so page 1 yields rows 0 and 1, page 2 yields 2 and 3, and so on.
    int made = 0;
    QList<int> fetchedPages;
    QList<int> delivered;
    int released = 0;

    // Ignores everything but the page number; every call returns exactly two new rows whatever
    // page is asked for.
    PageFetchResult fetch(int page)
    {
        fetchedPages << page;
        PageFetchResult result;
        for (int i = 0; i < 2; ++i)
            result.rows << new int(made++);
        result.lastPage = page >= pagesBeforeLast;
        result.stop = stopAtPage2 && page == 2;
        return result;
    }
    void start(VekTableWidget &table)
    {
        table.setPagingInterval(5);
        // The fetch lambda drops the second int and the query string and forwards only the page;
        // the tests see page 1 as the first request.
        table.startPaging(0, 2, QStringLiteral("q"), this,
                          [this](int page, int, QString) { return fetch(page); },
                          [this](void *, QList<void *> rows) {
                              // Delivery copies the values and leaves the pointers alone; the
                              // released counts in the tests show the table hands delivered rows
                              // to the release callback afterwards.
                              for (void *row : rows)
                                  delivered << *static_cast<int *>(row);
                          },
                          [this](void *row) {
                              // Each int made by fetch is deleted only here, so released counts
                              // every row the table has given back.
                              delete static_cast<int *>(row);
                              ++released;
                          });
    }
};

// A table tall enough for a scroll bar.
void makeScrollable(VekTableWidget &table)
{
    fill(table, 100, -1);
    // A 100-pixel window over 100 rows makes the content taller than the viewport.
    table.resize(200, 100);
    table.show();
    // The scroll bar's range is computed only once the window is laid out, so the wait must come
    // before the maximum is checked.
    QVERIFY(QTest::qWaitForWindowExposed(&table, waits::kSucceedsMs));
    QVERIFY(table.verticalScrollBar()->maximum() > 0);
}

} // namespace

class TestVekTableWidget : public QObject
{
    Q_OBJECT

private slots:
    // Creates the configuration singleton once, before any table in this class is built.
    void initTestCase() { OrlendConfig::instance(); }

    void overlayFollowsTheTableRowOperationsOnly()
    {
        // false turns off the hover tracking that the hover test turns on with true.
        VekTableWidget table(false);
        // A new table has no rows, so the overlay starts shown with its default text.
        QVERIFY(table.isEmptyTextShown());
        QCOMPARE(table.emptyText(), QStringLiteral("The current content is empty."));
        // The text is stored exactly as given, markup included.
        table.setEmptyText(QStringLiteral("<b>nothing</b>"));
        QCOMPARE(table.emptyText(), QStringLiteral("<b>nothing</b>"));

        table.setTableRowCount(2);
        QVERIFY(!table.isEmptyTextShown());
        table.setRowCount(0); // the plain operation leaves the overlay alone
        QVERIFY(!table.isEmptyTextShown());
        table.setTableRowCount(0);
        QVERIFY(table.isEmptyTextShown());
        // One inserted row is enough to hide the overlay again.
        table.insertTableRow(0);
        QVERIFY(!table.isEmptyTextShown());
    }

    void arrowKeysMoveTheSelection_data()
    {
        // The key travels as an int and is cast back at the click, so Qt::Key needs no metatype
        // registration.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        // 200 high, a 20-pixel header and 30-pixel rows: 5 rows a page.
        QTest::newRow("down") << 3 << int(Qt::Key_Down) << 4;
        QTest::newRow("up") << 3 << int(Qt::Key_Up) << 2;
        QTest::newRow("up on the first row") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("down on the last row") << 19 << int(Qt::Key_Down) << 19;
        // A page moves five rows: 3 + 5 gives 8.
        QTest::newRow("page down") << 3 << int(Qt::Key_PageDown) << 8;
        // 17 + 5 would be 22, so the move clamps at the last row, 19.
        QTest::newRow("page down near the end") << 17 << int(Qt::Key_PageDown) << 19;
        QTest::newRow("page up") << 8 << int(Qt::Key_PageUp) << 3;
        // 2 - 5 clamps at row 0.
        QTest::newRow("page up near the start") << 2 << int(Qt::Key_PageUp) << 0;
        // Home and End leave the selection where it is instead of jumping to an end.
        QTest::newRow("home") << 3 << int(Qt::Key_Home) << 3;
        QTest::newRow("end") << 3 << int(Qt::Key_End) << 3;
        // Keys that the table does not map to a move keep the row unchanged.
        QTest::newRow("enter") << 3 << int(Qt::Key_Return) << 3;
        QTest::newRow("letter") << 3 << int(Qt::Key_A) << 3;
        // With nothing selected, an arrow key selects nothing.
        QTest::newRow("nothing selected") << -1 << int(Qt::Key_Down) << -1;
    }
    void arrowKeysMoveTheSelection()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        VekTableWidget table(false);
        fill(table, 20, from);
        // The header height and row height fix the five-row page that the data rows assume.
        table.horizontalHeader()->setMinimumHeight(20);
        table.verticalHeader()->setDefaultSectionSize(30);
        table.resize(300, 200);
        // The table is never shown; the key click is delivered straight to the widget.
        QTest::keyClick(&table, Qt::Key(key));
        QCOMPARE(selectedRow(table), to);
    }

    void hoverReportsEnteringAndLeavingRows()
    {
        VekTableWidget table(true);
        fill(table, 5, -1);
        table.resize(200, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table, waits::kSucceedsMs));
        // The spies count totals while order keeps the sequence; a leave is stored as -1 - row, so
        // leaving row 0 is -1 and stays distinct from entering row 0.
        QSignalSpy entered(&table, &VekTableWidget::sign_mouse_enter);
        QSignalSpy left(&table, &VekTableWidget::sign_mouse_leave);
        QList<int> order;
        connect(&table, &VekTableWidget::sign_mouse_enter, this, [&order](int row) { order << row; });
        connect(&table, &VekTableWidget::sign_mouse_leave, this, [&order](int row) { order << -1 - row; });
        const auto moveTo = [&table](int row, int x) {
            // Five pixels below a row's top keeps the pointer inside that row.
            QTest::mouseMove(table.viewport(), QPoint(x, table.rowViewportPosition(row) + 5));
        };

        moveTo(1, 10);
        moveTo(2, 10);
        moveTo(2, 50); // within the row
        // Moving from row 1 to row 2 reports the enter of 2 before the leave of 1; moving within
        // row 2 reports nothing.
        QCOMPARE(order, (QList<int>{1, 2, -1 - 1}));

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(table.viewport(), &leave);
        // Leave goes to both the viewport and the table; afterwards row 2 counts as left, so
        // coming back to it is a new enter, for 3 enters and 2 leaves in total.
        QCoreApplication::sendEvent(&table, &leave);
        moveTo(2, 10);
        QCOMPARE(order, (QList<int>{1, 2, -1 - 1, -1 - 2, 2}));
        QCOMPARE(entered.size(), 3);
        QCOMPARE(left.size(), 2);
    }

    void leavingWithoutHoverTrackingReportsNothing()
    {
        VekTableWidget table(false);
        QSignalSpy left(&table, &VekTableWidget::sign_mouse_leave);
        // Calling the slot directly fakes entering row 1 without any mouse; with tracking off, the
        // leave that follows emits nothing.
        table.slot_cell_entered(1, 0);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&table, &leave);
        QCOMPARE(left.size(), 0);
    }

    void widthsKeepTheirShareOfTheTable()
    {
        VekTableWidget table(false);
        table.setFrameShape(QFrame::NoFrame); // the viewport is the whole table
        table.setColumnCount(3);
        table.resize(300, 100);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table, waits::kSucceedsMs));
        // The widths sum to 220 in a 300-wide viewport.
        table.setColumnWidth(0, 100);
        table.setColumnWidth(1, 50);
        table.setColumnWidth(2, 70);
        // Doubling the width doubles each column, 100 to 200 and 50 to 100, and the new width
        // becomes the reference.
        table.resize(600, 100);
        // TRY_COMPARE because the rescale happens when the resize event is handled, not inside
        // resize().
        TRY_COMPARE(table.columnWidth(0), 200);
        QCOMPARE(table.columnWidth(1), 100);
        QCOMPARE(table.referenceWidth(), 600);
        table.resize(451, 100); // halves round up: 150.33 and 75.17
        TRY_COMPARE(table.columnWidth(0), 150);
        QCOMPARE(table.columnWidth(1), 75);
    }

    void firstResizeUsesTheReferenceWidth()
    {
        VekTableWidget plain(false);
        plain.setFrameShape(QFrame::NoFrame);
        plain.setColumnCount(2);
        plain.setColumnWidth(0, 80);
        plain.resize(400, 100);
        plain.show(); // shown first: no old width and no reference, so nothing is rescaled
        QVERIFY(QTest::qWaitForWindowExposed(&plain, waits::kSucceedsMs));
        QCOMPARE(plain.columnWidth(0), 80);

        VekTableWidget referenced(false);
        referenced.setFrameShape(QFrame::NoFrame);
        referenced.setColumnCount(2);
        referenced.setColumnWidth(0, 80);
        // With a reference of 200, showing at 400 scales by 400 / 200, so 80 becomes 160.
        referenced.setReferenceWidth(200);
        referenced.resize(400, 100);
        referenced.show();
        QVERIFY(QTest::qWaitForWindowExposed(&referenced, waits::kSucceedsMs));
        QCOMPARE(referenced.columnWidth(0), 160);
    }

    void dropsReportReadableAndUnreadableFiles()
    {
        // An empty readable file, a path that is never created and a folder are the three cases a
        // drop can contain.
        QTemporaryDir dir;
        const QString readable = dir.filePath(QStringLiteral("a.txt"));
        QFile file(readable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString missing = dir.filePath(QStringLiteral("gone.txt"));
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));

        VekTableWidget table(false);
        table.setAcceptDrops(true);
        QSignalSpy dropped(&table, &VekTableWidget::sign_upload_filelist);

        std::unique_ptr<QMimeData> mixed(urlData({readable, missing, folder}));
        QDragEnterEvent enterMixed(QPoint(5, 5), Qt::CopyAction, mixed.get(), Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so isAccepted afterwards reflects only the table's answer.
        enterMixed.setAccepted(false);
        QCoreApplication::sendEvent(table.viewport(), &enterMixed);
        // One readable file is enough to accept a drag, even though the other entries are not
        // readable.
        QVERIFY(enterMixed.isAccepted());
        QDropEvent dropMixed(QPointF(5, 5), Qt::CopyAction, mixed.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &dropMixed);
        QCOMPARE(dropped.size(), 1);
        // The signal carries readable files first and unreadable ones second; the folder is in
        // neither list.
        QCOMPARE(dropped.first().at(0).toStringList(), QStringList{readable});
        QCOMPARE(dropped.first().at(1).toStringList(), QStringList{missing});

        std::unique_ptr<QMimeData> folders(urlData({folder}));
        QDragEnterEvent enterFolders(QPoint(5, 5), Qt::CopyAction, folders.get(), Qt::LeftButton, Qt::NoModifier);
        enterFolders.setAccepted(false);
        QCoreApplication::sendEvent(table.viewport(), &enterFolders);
        // A drag of only folders is refused, and the drop that follows emits nothing more.
        QVERIFY(!enterFolders.isAccepted());
        QDropEvent dropFolders(QPointF(5, 5), Qt::CopyAction, folders.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &dropFolders);
        QCOMPARE(dropped.size(), 1);

        QMimeData text;
        text.setText(QStringLiteral("not a file"));
        QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &enterText);
        // Data with no URLs at all is refused too.
        QVERIFY(!enterText.isAccepted());
    }

    void pageFeedDeliversOnlyPastNinetyPercent()
    {
        VekTableWidget table(false);
        makeScrollable(table);
        Feed feed;
        feed.start(table);
        TRY_COMPARE(feed.fetchedPages, QList<int>{1}); // one page waits until delivered
        // Page 1 is fetched and its two rows are held as pending, so no second page is requested
        // yet.
        QCOMPARE(table.pendingRowCount(), 2);

        QScrollBar *bar = table.verticalScrollBar();
        // At exactly 90 percent nothing is delivered; the threshold must be passed.
        bar->setValue(bar->maximum() * 90 / 100);
        QCOMPARE(feed.delivered, QList<int>());
        bar->setValue(bar->maximum());
        QCOMPARE(feed.delivered, (QList<int>{0, 1}));
        // Both delivered ints have already come back through the release callback.
        QCOMPARE(feed.released, 2);

        // Nothing waits now: the next page goes out as soon as it is fetched.
        bar->setValue(0);
        // Scrolling away lets the timer fetch page 2, whose two rows wait again.
        TRY_COMPARE(table.pendingRowCount(), 2);
        bar->setValue(bar->maximum());
        QCOMPARE(feed.delivered, (QList<int>{0, 1, 2, 3}));
        bar->setValue(0);
        // Page 3 reports lastPage, which gives paging state 2.
        TRY_COMPARE(table.pagingState(), 2); // page 3 was the last
        bar->setValue(bar->maximum());
        QCOMPARE(feed.delivered, (QList<int>{0, 1, 2, 3, 4, 5}));
        QTest::qWait(30);
        // The extra ticks show that no page 4 is requested after the last page.
        QCOMPARE(feed.fetchedPages, (QList<int>{1, 2, 3}));
    }

    void scrollingAheadDeliversTheNextFetchedPage()
    {
        VekTableWidget table(false);
        makeScrollable(table);
        Feed feed;
        feed.start(table);
        table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum()); // before anything arrived
        // The scroll made before any page arrived is honoured once page 1 is fetched.
        TRY_COMPARE(feed.delivered, (QList<int>{0, 1}));
        // Reset while feed is still alive: the table's callbacks capture feed, and feed is
        // destroyed before table.
        table.resetPaging();
    }

    void stopKeepsRowsUntilTheFeedIsReset()
    {
        VekTableWidget table(false);
        makeScrollable(table);
        Feed feed;
        feed.stopAtPage2 = true;
        feed.start(table);
        TRY_COMPARE(feed.fetchedPages, QList<int>{1});
        // Delivering page 1 and scrolling back lets page 2 be fetched, and its stop flag moves the
        // table to state 3.
        table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
        table.verticalScrollBar()->setValue(0);
        TRY_COMPARE(table.pagingState(), 3);
        table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
        QCOMPARE(feed.delivered, (QList<int>{0, 1})); // page 2's rows stay
        QTest::qWait(30);
        // After the stop no page 3 is fetched.
        QCOMPARE(feed.fetchedPages, (QList<int>{1, 2}));

        // Reset returns the state to 0 and releases the two held page-2 rows, which brings
        // released to all four ints made.
        table.resetPaging();
        QCOMPARE(table.pagingState(), 0);
        QCOMPARE(table.pendingRowCount(), 0);
        QCOMPARE(feed.released, 4);
    }

    void headerDrawsTheSortArrowBesideTheText()
    {
        QTableWidget table(2, 2);
        // The first argument is the indent that the pixel scan below relies on.
        auto *header = new VekHeaderView(10, Qt::Horizontal, &table);
        table.setHorizontalHeader(header);
        // Column 0's label is empty, so only the sort arrow can darken the scanned strip.
        table.setHorizontalHeaderLabels({QString(), QStringLiteral("B")});
        header->setSortIndicatorShown(true);
        header->setSortIndicator(0, Qt::AscendingOrder);
        table.resize(300, 150);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table, waits::kSucceedsMs));

        const auto arrowPixels = [&] {
            const QImage image = header->grab().toImage();
            int dark = 0;
            // Scans a 12-pixel-wide strip starting at x 16 over the whole header height and counts
            // the pixels darker than gray 200.
            for (int x = 16; x < 16 + 12; ++x) {
                for (int y = 0; y < image.height(); ++y)
                    dark += qGray(image.pixel(x, y)) < 200;
            }
            return dark;
        };
        QVERIFY(arrowPixels() > 0); // indent 10, empty text, 6 pixels on
        // The sort indicator stays set; only the arrow's drawing is turned off, so the strip must
        // come back with no dark pixels.
        header->setSortArrowShown(false);
        QCOMPARE(arrowPixels(), 0);
    }
};

// The moc include follows because the test class is declared in this source file with Q_OBJECT.
TOVRIN_TEST_MAIN(TestVekTableWidget)
#include "tst_vektablewidget.moc"
