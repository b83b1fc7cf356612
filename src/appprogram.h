#pragma once
// The application's controller: one per process, made on first use.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

class APPProgram : public QObject
{
    Q_OBJECT
public:
    static APPProgram *instance();

    void setTrayIcon(QSystemTrayIcon *tray);
    void setTrayToolTip(const QString &text);
    // A balloon message of the linked tray icon; nothing while none is linked.
    void showTrayMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                         int msecs);
    // Hides and releases the tray icon, starts a program when the code asks for
    // it (1000: this executable again, 1001: program with arguments) and ends
    // the application's event loop with code.
    void exitApp(int code, const QString &program, const QStringList &arguments);

private:
    APPProgram() = default;

    QPointer<QSystemTrayIcon> trayIcon;
};
