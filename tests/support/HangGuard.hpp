#pragma once

namespace kavrel::test {

/// The longest a test waits for work done on another thread or in another process (a sign-in, a
/// keyring read, a recording that starts, a process that starts and ends) before it calls the
/// work hung. It only guards against a hang: a test waits for the work's outcome, and on a
/// machine busy with fifty runnable threads a start of the app under the sanitiser alone takes
/// tens of seconds, so the bound is minutes.
inline constexpr int hangGuardMs = 4 * 60 * 1000;

}  // namespace kavrel::test
