#pragma once
// Answers the application's message boxes from inside their modal loops.

#include "view/baseuiwidget/ctextbutton.h"
#include "view/msg-box.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <functional>

inline MsgBox *shownBox()
{
    return qobject_cast<MsgBox *>(QApplication::activeModalWidget());
}

// Answers each message box that comes up, once `ready` holds: records its
// text and presses OK or closes it through the window.
class BoxAnswerer : public QObject
{
public:
    enum Answer { PressOk, CloseWindow };

    explicit BoxAnswerer(Answer answer, std::function<bool()> ready = [] { return true; })
        : answer(answer), ready(std::move(ready))
    {
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start(10);
    }

    QStringList texts;

private:
    void poll()
    {
        MsgBox *box = shownBox();
        if (!box || !box->isVisible() || !ready())
            return;
        texts << box->findChild<QLabel *>(QStringLiteral("textLabel"))->text().remove(QLatin1Char('\n'));
        if (answer == PressOk)
            QTest::mouseClick(box->findChild<C_TextButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        else
            box->close();
    }

    Answer answer;
    std::function<bool()> ready;
    QTimer timer;
};
