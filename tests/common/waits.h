#pragma once
// The one bound for every wait that should succeed. Tests run at twice as
// many jobs as cores and under the sanitizers, so it is generous: reaching it
// means something is wrong, never that the machine was slow. A bound that is
// itself under test belongs to that test alone.

#include <QtTest>

namespace waits {
constexpr int kSucceedsMs = 60000;
} // namespace waits

#define TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, waits::kSucceedsMs)
#define TRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, waits::kSucceedsMs)
