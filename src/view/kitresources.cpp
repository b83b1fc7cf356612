/*
 * A static flag makes repeated calls register the three resource files only once.
 */
#include "view/kitresources.h"

#include <QtGlobal>

void initKitResources()
{
    static bool registered = false;
    if (!registered) {
        Q_INIT_RESOURCE(kit);
        Q_INIT_RESOURCE(dialogs);
        Q_INIT_RESOURCE(translations);
        registered = true;
    }
}
