#pragma once
// One share of a test executable's functions, so that ctest can run a long
// executable as several entries side by side. With TOVRIN_TEST_SHARD set to
// "i/n" (0 <= i < n) the executable runs every n-th test function from the
// i-th on, in the order the class declares them: the n shares together run
// each function once, new ones included, with no list to keep.

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace testenv {

// The functions QtTest runs by itself: private slots without arguments that
// return nothing, but no data function and no init or cleanup function.
inline QStringList testFunctions(const QMetaObject &meta)
{
    static const QList<QByteArray> special{"init", "cleanup", "initTestCase", "cleanupTestCase"};
    QStringList names;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const QByteArray name = method.name();
        if (method.access() == QMetaMethod::Private && method.methodType() == QMetaMethod::Slot
            && method.parameterCount() == 0 && method.returnType() == QMetaType::Void
            && !name.endsWith("_data") && !special.contains(name))
            names << QString::fromLatin1(name);
    }
    return names;
}

// The share "i/n" of functions; empty, with error set, for a malformed share
// or one that holds no function.
inline QStringList shareOf(const QStringList &functions, const QString &share, QString *error)
{
    const QRegularExpressionMatch form = QRegularExpression(QStringLiteral("^(\\d{1,3})/(\\d{1,3})$")).match(share);
    const int index = form.captured(1).toInt();
    const int count = form.captured(2).toInt();
    if (!form.hasMatch() || index >= count) {
        *error = QStringLiteral("TOVRIN_TEST_SHARD is \"%1\", not \"i/n\" with 0 <= i < n").arg(share);
        return {};
    }
    QStringList chosen;
    for (int i = index; i < functions.size(); i += count)
        chosen << functions.at(i);
    if (chosen.isEmpty())
        *error = QStringLiteral("share %1 holds none of the %2 test functions").arg(share).arg(functions.size());
    return chosen;
}

// The arguments for QTest::qExec: the executable's own, then the functions
// of the share named by TOVRIN_TEST_SHARD when it is set. False, with a
// message, when that share is malformed or empty: QtTest would run every
// function for an empty list.
inline bool shardArguments(const QObject &tests, int argc, char **argv, QStringList *arguments)
{
    for (int i = 0; i < argc; ++i)
        *arguments << QString::fromLocal8Bit(argv[i]);
    if (!qEnvironmentVariableIsSet("TOVRIN_TEST_SHARD"))
        return true;
    QString error;
    const QStringList chosen = shareOf(testFunctions(*tests.metaObject()),
                                       qEnvironmentVariable("TOVRIN_TEST_SHARD"), &error);
    if (chosen.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    *arguments << chosen;
    return true;
}

} // namespace testenv
