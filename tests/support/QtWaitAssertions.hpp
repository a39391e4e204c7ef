#pragma once

// Qt's QTRY_ macros report a failure to Qt Test's own log and return from the function, which
// GoogleTest never hears of: a failing wait would pass. The application's widget tests run
// under GoogleTest, so the macros are made GoogleTest assertions here (this header is included
// ahead of every widget test source).

#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(expr); }, timeout)) << "waited for: " #expr
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, message, timeout) \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(expr); }, timeout)) << "waited for: " #expr " " << (message)
#define QTRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, 5000)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                              \
    do {                                                                                  \
        (void)QTest::qWaitFor([&]() { return bool((actual) == (expected)); }, timeout);   \
        ASSERT_TRUE(bool((actual) == (expected))) << "waited for: " #actual " == " #expected; \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
