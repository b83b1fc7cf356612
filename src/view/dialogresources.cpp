/*
 * Registers the kit resources and then the dialogs resource, each only once per process.
 */
#include "view/dialogresources.h"

#include "view/kitresources.h"

#include <QtGlobal>

void initDialogResources()
{
    initKitResources();
    static bool registered = false;
    if (!registered) {
        Q_INIT_RESOURCE(dialogs);
        registered = true;
    }
}
