#pragma once

// What a test needs of the machine it runs on (a service the test command starts, a program it
// installs, root): checked with
//
//     KAVREL_TEST_NEEDS(condition, "what is missing" << detail);
//
// Run by hand without it, the test is skipped with that reason. Under the test command
// (KAVREL_TEST_SERVICES_REQUIRED=1, or CI set) the test fails instead: there everything is
// provided, so a test that cannot run points at a broken set-up and must not pass unseen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kavrel::test {

/// True when the run must provide everything its tests need.
inline bool servicesRequired() {
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        if (value == nullptr) return false;
        const std::string_view text(value);
        return !text.empty() && text != "0" && text != "false";
    };
    return isSet("KAVREL_TEST_SERVICES_REQUIRED") || isSet("CI");
}

}  // namespace kavrel::test

#define KAVREL_TEST_NEEDS(condition, reason)                                                                    \
    do {                                                                                                        \
        if (!(condition)) {                                                                                     \
            if (::kavrel::test::servicesRequired()) {                                                           \
                GTEST_FAIL() << reason << " [a failure, not a skip: this run requires it]";                      \
            } else {                                                                                            \
                GTEST_SKIP() << reason;                                                                         \
            }                                                                                                   \
        }                                                                                                       \
    } while (false)
