#pragma once
// Drives a dialog from inside its own modal loop.

#include <QDialog>
#include <QTimer>
#include <QtTest>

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
