#pragma once
// Entry point for every test executable: a private HOME and XDG tree per run,
// so tests never touch the real user's files and can run in parallel.

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

namespace testenv {

// Points HOME and the XDG folders into dir; call before any singleton exists.
inline void useTemporaryHome(const QTemporaryDir &dir)
{
    const QByteArray home = dir.path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace testenv

#define TOVRIN_TEST_MAIN(TestObject)                                   \
    int main(int argc, char **argv)                                    \
    {                                                                  \
        QTemporaryDir home;                                            \
        if (!home.isValid())                                           \
            return 2;                                                  \
        testenv::useTemporaryHome(home);                               \
        QApplication app(argc, argv);                                  \
        app.setQuitOnLastWindowClosed(false);                          \
        TestObject tc;                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                     \
        return QTest::qExec(&tc, argc, argv);                          \
    }
