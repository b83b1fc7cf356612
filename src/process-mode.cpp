/*
 * Picks the process's kind by argument prefixes; each update argument overwrites the URL with its
 * text after the prefix.
 */
#include "process-mode.h"

namespace {

const QString uninstallPrefix = QStringLiteral("removeuserdata");
const QString updatePrefix = QStringLiteral("update:");

} // namespace

ProcessMode ProcessMode::fromArguments(const QStringList &arguments)
{
    bool uninstall = false;
    bool update = false;
    ProcessMode mode;
    for (const QString &argument : arguments) {
        if (argument.startsWith(uninstallPrefix)) {
            uninstall = true;
        } else if (argument.startsWith(updatePrefix)) {
            update = true;
            mode.installerUrl = argument.mid(updatePrefix.size());
        }
    }
    // Decided after the loop, so uninstall wins wherever its argument stands.
    if (uninstall)
        mode.kind = Uninstall;
    else if (update)
        mode.kind = Update;
    return mode;
}
