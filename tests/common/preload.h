#pragma once
// The stand-ins of tests/preload, loaded into a program that a test starts.

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>

namespace testenv {

// Loads the stand-in library that variable names into a program started
// with environment, after any loaded there before. LD_PRELOAD splits its
// list at spaces, so the library goes by its file name and is found through
// LD_LIBRARY_PATH, which keeps a folder with a space in its name whole.
inline void preload(QProcessEnvironment *environment, const char *variable)
{
    const QFileInfo library(qEnvironmentVariable(variable));
    const QString loaded = environment->value(QStringLiteral("LD_PRELOAD"));
    const QString searched = environment->contains(QStringLiteral("LD_LIBRARY_PATH"))
                                 ? environment->value(QStringLiteral("LD_LIBRARY_PATH"))
                                 : qEnvironmentVariable("LD_LIBRARY_PATH");
    environment->insert(QStringLiteral("LD_PRELOAD"),
                        loaded.isEmpty() ? library.fileName() : loaded + QLatin1Char(' ') + library.fileName());
    environment->insert(QStringLiteral("LD_LIBRARY_PATH"),
                        library.absolutePath() + (searched.isEmpty() ? QString() : QLatin1Char(':') + searched));
    // The sanitizers' runtime would want to be loaded first.
    const QString options = environment->contains(QStringLiteral("ASAN_OPTIONS"))
                                ? environment->value(QStringLiteral("ASAN_OPTIONS"))
                                : qEnvironmentVariable("ASAN_OPTIONS");
    if (!options.contains(QStringLiteral("verify_asan_link_order=0")))
        environment->insert(QStringLiteral("ASAN_OPTIONS"), options + QStringLiteral(":verify_asan_link_order=0"));
}

} // namespace testenv
