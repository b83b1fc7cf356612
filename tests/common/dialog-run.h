#pragma once
// Drives a dialog from inside its own modal loop.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

// Runs dialog modally and, once its loop runs (and its controls are built),
// clicks its child of that object name, or presses Escape for "escape".
// Returns what exec returned, -1 when there is no such child.
inline int execClicking(QDialog &dialog, const QString &childName)
{
    QTimer::singleShot(0, &dialog, [&dialog, childName] {
        if (childName == QLatin1String("escape")) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            return;
        }
        QWidget *child = dialog.findChild<QWidget *>(childName);
        if (child)
            QTest::mouseClick(child, Qt::LeftButton);
        else
            dialog.done(-1); // fails the caller's comparison instead of hanging
    });
    return dialog.exec();
}

// Answers every modal dialog that comes up while it lives: hands the dialog to
// act once it shows. Polls, so it also reaches dialogs opened deep inside
// nested loops.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(std::function<void(QDialog &)> act) : m_act(std::move(act))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        m_timer.start(10);
    }

    int answered() const { return m_answered; }

protected:
    // The same box may come up again once it has closed, but a box whose
    // work keeps it open (a login waiting for its reply, a box over it) is
    // answered once.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && m_open.removeAll(watched) > 0)
            watched->removeEventFilter(this);
        return false;
    }

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || m_open.contains(dialog))
            return;
        m_open.append(dialog);
        dialog->installEventFilter(this);
        connect(dialog, &QObject::destroyed, this, [this](QObject *gone) { m_open.removeAll(gone); });
        ++m_answered;
        m_act(*dialog);
    }

    std::function<void(QDialog &)> m_act;
    QTimer m_timer;
    QList<QObject *> m_open; // answered and still shown
    int m_answered = 0;
};
