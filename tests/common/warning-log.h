#pragma once
// Collects the warnings logged while it lives, and every message of any kind
// for checks that nothing logged carries a secret; one at a time per process.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class WarningLog
{
public:
    WarningLog() : previous_(qInstallMessageHandler(capture)) { current() = this; }
    ~WarningLog()
    {
        current() = nullptr;
        qInstallMessageHandler(previous_);
    }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    QStringList lines;
    QStringList allMessages;

private:
    static WarningLog *&current()
    {
        static WarningLog *log = nullptr;
        return log;
    }

    static void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (!current())
            return;
        current()->allMessages.append(message);
        if (type == QtWarningMsg)
            current()->lines.append(message);
    }

    QtMessageHandler previous_;
};
