/*
 * Defines the process-wide values declared in defaults.h: fixed strings and scroll-bar styles,
 * settings changed at start-up, and shared registries of open dialogs. All of them are built when
 * the program's statics are initialized.
 */
#include "mgr/defaults.h"

#include <QDateTime>

// The leading dot makes the folder hidden on Unix-like systems.
const QString configDirName = QStringLiteral(".%1").arg(QStringLiteral("quendel"));
QString deviceType = QStringLiteral("PC");
double displayScale = 1.0;

// Both paths end in "?username=", so a caller appends the user name to finish the query.
const QString loginRetryFailedPath = QStringLiteral("/accounts/login/retry/failed/?username=");
const QString forcePasswordChangePath = QStringLiteral("/accounts/force/password/change/?username=");
QStringList loginServerChoices;
QMap<QString, QList<SetRepoPasswordDialog *>> repoPasswordDialogs;
QMap<BaseDialog *, BaseDialog *> baseDialogRegistry;
QMap<BaseDialog2 *, BaseDialog2 *> baseDialog2Registry;

// Thin vertical scroll bar: 5 px wide on a transparent track, with the handle at 25% black, 50% on
// hover, and 4 px rounded corners.
const QString scrollBarStyle5 = QStringLiteral(
    "QScrollBar:vertical{width:5px;background:rgba(0,0,0,0%);margin:0px,0px,0px,0px;padding-top:5px;padding-bottom:5px;}"
    "QScrollBar::handle:vertical{width:5px;background:rgba(0,0,0,25%);border-radius:4px;min-height:20;}"
    "QScrollBar::handle:vertical:hover{width:5px;background:rgba(0,0,0,50%);border-radius:4px;min-height:20;}"
    "QScrollBar::add-line:vertical{width:5px;height:5px;subcontrol-position:bottom;}"
    "QScrollBar::sub-line:vertical{width:5px;height:5px;subcontrol-position:top;}"
    "QScrollBar::add-line:vertical:hover{width:5px;height:5px;subcontrol-position:bottom;}"
    "QScrollBar::sub-line:vertical:hover{width:5px;height:5px;subcontrol-position:top;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:rgba(0,0,0,10%);border-radius:4px;}");

const QString defaultServerUrl = QStringLiteral("https://drive.tovrin.invalid");
// Same rules as scrollBarStyle5, but 10 px wide with 9 px end padding and arrow height.
const QString scrollBarStyle10 = QStringLiteral(
    "QScrollBar:vertical{width:10px;background:rgba(0,0,0,0%);margin:0px,0px,0px,0px;padding-top:9px;padding-bottom:9px;}"
    "QScrollBar::handle:vertical{width:10px;background:rgba(0,0,0,25%);border-radius:4px;min-height:20;}"
    "QScrollBar::handle:vertical:hover{width:10px;background:rgba(0,0,0,50%);border-radius:4px;min-height:20;}"
    "QScrollBar::add-line:vertical{width:10px;height:9px;subcontrol-position:bottom;}"
    "QScrollBar::sub-line:vertical{width:10px;height:9px;subcontrol-position:top;}"
    "QScrollBar::add-line:vertical:hover{width:10px;height:9px;subcontrol-position:bottom;}"
    "QScrollBar::sub-line:vertical:hover{width:10px;height:9px;subcontrol-position:top;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:rgba(0,0,0,10%);border-radius:4px;}");
const QString hashFieldSeparator = QStringLiteral("*");
// Starts at the process start time in milliseconds since the epoch, so runs started at different
// moments get different seeds.
qint64 recordIdSeed = QDateTime::currentMSecsSinceEpoch();
QList<QPair<QString, QIcon>> fileIconCache;
const QSize historyIconSize(16, 16);
