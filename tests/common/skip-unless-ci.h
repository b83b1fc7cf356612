#pragma once
// For a test that needs what a developer's machine may lack (Xvfb, a private
// mount namespace, a system that keeps low ports for itself): there it is
// skipped, but CI (CI=true) must run every test, so there the lack fails it.

#include <QByteArray>
#include <QtTest>

namespace testenv {

inline bool runsInCi()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return ci == "true" || ci == "1";
}

} // namespace testenv

#define SKIP_UNLESS_CI(reason)                                                                                        \
    do {                                                                                                               \
        if (testenv::runsInCi())                                                                                       \
            QFAIL("CI must run this test, but " reason);                                                               \
        QSKIP(reason);                                                                                                 \
    } while (false)
