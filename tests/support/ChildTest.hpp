#pragma once

// A test that runs only in a child process its parent test starts (under another display, with
// other screens), never on its own:
//
//     KAVREL_CHILD_TEST(X11PanelChild, PanelFloats) { ...assertions as in any test... }
//
// It exists only in a process whose KAVREL_CHILD_TEST variable names it ("X11PanelChild.PanelFloats")
// or its whole suite ("X11PanelChild.*"),
// so the program's own listing, and with it ctest, never shows it. The parent starts the same
// program with that variable set and childTestFilter(name) as its argument, and checks that the
// child passed the tests it asked for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kavrel::test {

inline constexpr const char* childTestVariable = "KAVREL_CHILD_TEST";

/// The argument that runs only the child test `name` ("Suite.Name", or "Suite.*" for all of a suite).
inline std::string childTestFilter(const std::string& name) { return "--gtest_filter=" + name; }

/// Registers `body` as the test `suite`.`name`, in the child process that asks for it only.
inline bool registerChildTest(const char* suite, const char* name, const char* file, int line, void (*body)()) {
    const char* wanted = std::getenv(childTestVariable);
    if (wanted == nullptr) return false;
    const std::string asked = wanted;
    if (asked != std::string(suite) + "." + name && asked != std::string(suite) + ".*") return false;
    class Child : public ::testing::Test {
    public:
        explicit Child(void (*body)()) : body_(body) {}
        void TestBody() override { body_(); }

    private:
        void (*body_)();
    };
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, [body]() -> Child* { return new Child(body); });
    return true;
}

}  // namespace kavrel::test

#define KAVREL_CHILD_TEST(suite, name)                                                                       \
    static void suite##_##name##_childBody();                                                               \
    [[maybe_unused]] static const bool suite##_##name##_childRegistered =                                    \
        ::kavrel::test::registerChildTest(#suite, #name, __FILE__, __LINE__, &suite##_##name##_childBody);   \
    static void suite##_##name##_childBody()
