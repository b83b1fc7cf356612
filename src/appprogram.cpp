#include "appprogram.h"

#include "mgr/vekconfig.h"
#include "view/tray-icon.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>

APPProgram *APPProgram::instance()
{
    static APPProgram *const program = new APPProgram;
    return program;
}

void APPProgram::setTrayIcon(QSystemTrayIcon *tray)
{
    trayIcon = tray;
    setTrayToolTip(QString());
}

void APPProgram::setTrayToolTip(const QString &text)
{
    if (!trayIcon)
        return;
    if (text.isEmpty())
        trayIcon->setToolTip(QStringLiteral("%1").arg(appTitle()));
    else
        trayIcon->setToolTip(QStringLiteral("%1:%2").arg(appTitle(), text));
}

void APPProgram::showTrayMessage(const QString &title, const QString &text,
                                 QSystemTrayIcon::MessageIcon icon, int msecs)
{
    // The application's own tray decides by the notification setting.
    if (auto *tray = qobject_cast<CorvaneTrayIcon *>(trayIcon.data()))
        tray->showMessage(title, text, icon, msecs);
}

void APPProgram::exitApp(int code, const QString &program, const QStringList &arguments)
{
    if (trayIcon) {
        trayIcon->hide();
        trayIcon->deleteLater();
        trayIcon = nullptr;
    }
    if (code == 1000) {
        const QString self = QCoreApplication::applicationFilePath();
        QProcess::startDetached(self, {self});
    } else if (code == 1001) {
        QProcess::startDetached(program, arguments);
    }
    // Qt remembers an exit asked for while no loop runs and then makes every
    // nested loop (modal dialogs, waits) return at once until the main loop
    // starts; before the loop runs the request must simply have no effect.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(code);
}
