#include "view/kitresources.h"

#include <QtGlobal>

void initKitResources()
{
    static bool registered = false;
    if (!registered) {
        Q_INIT_RESOURCE(kit);
        registered = true;
    }
}
