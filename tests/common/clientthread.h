#pragma once
// The bridge client blocks, so a test runs it on a thread of its own while the
// test's thread serves the other end.

#include "common/waits.h"

#include <QtTest>
#include <atomic>
#include <optional>
#include <thread>

template <typename Call>
auto onClientThread(Call call) -> decltype(call())
{
    std::optional<decltype(call())> result;
    std::atomic<bool> done{false};
    std::thread client([&] {
        result = call();
        done = true;
    });
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, waits::kSucceedsMs);
    QTest::qVerify(ended, "ended", "the bridge call did not end", __FILE__, __LINE__);
    client.join();
    return *result;
}
