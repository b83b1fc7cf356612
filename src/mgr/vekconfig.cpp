#include "mgr/vekconfig.h"

#include <QObject>

QString appTitle()
{
    return QObject::tr("Tovrin Drive");
}
