#pragma once
// The child of a window that carries an object name; a missing one ends the
// test at once, with its name, instead of crashing on a null pointer later.

#include <QLatin1String>
#include <QObject>
#include <QWidget>
#include <QtGlobal>

template <typename T = QWidget>
T *namedChild(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child named %s", name);
    return found;
}
