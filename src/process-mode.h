#pragma once
// How the process was asked to run, read from its command line.

#include <QString>
#include <QStringList>

struct ProcessMode
{
    enum Kind { Normal, Uninstall, Update };

    Kind kind = Normal;
    QString installerUrl; // update mode only

    // Every argument counts, the program's own path included: one beginning
    // "removeuserdata" asks for uninstall mode, which wins over update mode;
    // one beginning "update:" asks for update mode, the last one's URL counts.
    static ProcessMode fromArguments(const QStringList &arguments);
};
