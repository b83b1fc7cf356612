#pragma once
// Entry point for every test executable: a private HOME and XDG tree per run,
// so tests never touch the real user's files and can run in parallel.

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <QStringList>
#include <cstdlib>
#include <ctime>

#include "common/test-shard.h"

namespace testenv {

// Points HOME and the XDG folders into dir; call before any singleton exists.
// The runtime folder holds the program's single-instance lock, so copies of
// the program started from different test HOMEs never meet there.
inline void useTemporaryHome(const QTemporaryDir &dir)
{
    const QByteArray home = dir.path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    const QString runtime = dir.path() + QStringLiteral("/.runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Pins the local time zone, so that a time taken in the wrong zone shows
// even on a machine that runs on UTC. "CST-8" is UTC+8 without tzdata.
inline void useTimeZone(const char *posixZone)
{
    qputenv("TZ", posixZone);
    tzset();
}

} // namespace testenv

#define TOVRIN_TEST_MAIN_BODY(TestObject)                              \
    QTemporaryDir home;                                                \
    if (!home.isValid())                                               \
        return 2;                                                      \
    testenv::useTemporaryHome(home);                                   \
    QApplication app(argc, argv);                                      \
    app.setQuitOnLastWindowClosed(false);                              \
    TestObject tc;                                                     \
    QTEST_SET_MAIN_SOURCE_PATH                                         \
    QStringList arguments;                                             \
    if (!testenv::shardArguments(tc, argc, argv, &arguments))          \
        return 2;                                                      \
    return QTest::qExec(&tc, arguments);

#define TOVRIN_TEST_MAIN(TestObject)                                   \
    int main(int argc, char **argv)                                    \
    {                                                                  \
        TOVRIN_TEST_MAIN_BODY(TestObject)                              \
    }

// The same, except that a copy of the test started with the environment
// variable set runs child(argc, argv) instead: a helper process of the
// test's own (one on another display, say).
#define TOVRIN_TEST_MAIN_WITH_CHILD(TestObject, variable, child)       \
    int main(int argc, char **argv)                                    \
    {                                                                  \
        if (qEnvironmentVariableIsSet(variable))                       \
            return child(argc, argv);                                  \
        TOVRIN_TEST_MAIN_BODY(TestObject)                              \
    }
