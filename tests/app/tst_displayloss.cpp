// The watch for Qt's warning that the display's connection broke, after
// which Qt ends the process itself: the end runs on that warning, and every
// message still reaches the log.

#include "common/testmain.h"
#include "display-loss.h"

#include <QStringList>
#include <QtTest>

namespace {

QStringList logged;
QList<int> lossCodes;
// How many lines were logged as each loss's action began.
QList<int> loggedFirst;

void logLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}

void recordLoss(int code, QtMessageHandler log, const QString &warning)
{
    lossCodes << code;
    loggedFirst << logged.size();
    log(QtWarningMsg, QMessageLogContext(), warning);
    log(QtInfoMsg, QMessageLogContext(), QStringLiteral("the end runs"));
}

} // namespace

class TestDisplayLoss : public QObject
{
    Q_OBJECT

    QtMessageHandler testsOwn = nullptr;

private slots:
    void init()
    {
        testsOwn = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(testsOwn);
    }
    void cleanup()
    {
        qInstallMessageHandler(testsOwn);
        logged.clear();
        lossCodes.clear();
        loggedFirst.clear();
    }

    // Qt 5.15's own words, from its X11 platform, Xlib's I/O error handler
    // there and its Wayland platform. The end comes before the warning goes
    // to a log that may stall, and writes it there.
    void theWarningBeforeQtsEndRunsTheEnd_data()
    {
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("code");
        QTest::newRow("X11") << "The X11 connection broke (error 1). Did the X11 server die?" << 1;
        QTest::newRow("Xlib") << "The X11 connection broke: I/O error (code 1)" << 1;
        QTest::newRow("Wayland") << "The Wayland connection broke. Did the Wayland compositor die?" << 1;
        QTest::newRow("Wayland error") << "The Wayland connection experienced a fatal error: Broken pipe" << 1;
        QTest::newRow("another warning") << "QXcbConnection: XCB error: 3 (BadWindow)" << 0;
        QTest::newRow("the words inside another") << "a file named The X11 connection broke (error 1)" << 0;
    }
    void theWarningBeforeQtsEndRunsTheEnd()
    {
        QFETCH(QString, warning);
        QFETCH(int, code);
        qInstallMessageHandler(logLine);
        watchForDisplayLoss(recordLoss);
        qWarning("%s", qPrintable(warning));
        const QList<int> expectedCodes = code ? QList<int>{code} : QList<int>();
        QCOMPARE(lossCodes, expectedCodes);
        QCOMPARE(loggedFirst, code ? QList<int>{0} : QList<int>());
        const QStringList expectedLines = code ? QStringList{warning, "the end runs"} : QStringList{warning};
        QCOMPARE(logged, expectedLines);
    }

    // The file log's handler comes later; watched again, the watch is in
    // front of it, once.
    void watchedAgainItStaysInFront()
    {
        watchForDisplayLoss(recordLoss);
        qInstallMessageHandler(logLine);
        watchForDisplayLoss(recordLoss);
        watchForDisplayLoss(recordLoss);
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        QCOMPARE(lossCodes, QList<int>{1});
        QCOMPARE(logged.size(), 2);
    }

    void onlyAWarningCounts()
    {
        QCOMPARE(displayLossCode(QtDebugMsg, QStringLiteral("The X11 connection broke (error 1).")), 0);
    }
};

TOVRIN_TEST_MAIN(TestDisplayLoss)
#include "tst_displayloss.moc"
