#pragma once
// The application's controller: one per process, made on first use.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QSystemTrayIcon;

class APPProgram : public QObject
{
    Q_OBJECT
public:
    static APPProgram *instance();

    void setTrayIcon(QSystemTrayIcon *tray);
    void setTrayToolTip(const QString &text);
    // Hides and releases the tray icon, starts a program when the code asks for
    // it (1000: this executable again, 1001: program with arguments) and ends
    // the application's event loop with code.
    void exitApp(int code, const QString &program, const QStringList &arguments);

private:
    APPProgram() = default;

    QPointer<QSystemTrayIcon> trayIcon;
};
