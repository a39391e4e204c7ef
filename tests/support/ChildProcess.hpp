#pragma once

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kavrel::test {

/// A program a test starts beside itself (a second recorder, a window manager, an X server),
/// ended with SIGTERM and waited for when this goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Starts `arguments` (the first names the program, looked up on PATH) with this process's
    /// environment plus `variables` ("NAME=value", replacing the same name), its output going to
    /// /dev/null. `descriptor3`, when given, is the child's descriptor 3. False when it could
    /// not be started.
    /// `output`, when given, is a file that takes its standard output and error instead.
    bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& variables = {},
               int descriptor3 = -1, const std::string& output = "/dev/null") {
        std::vector<std::string> environment = variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            const std::string name(*entry, equals != nullptr ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry));
            bool replaced = false;
            for (const auto& variable : variables) replaced = replaced || variable.rfind(name + "=", 0) == 0;
            if (!replaced) environment.emplace_back(*entry);
        }
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (descriptor3 >= 0) posix_spawn_file_actions_adddup2(&actions, descriptor3, 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        output_ = output;
        const int result = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) pid_ = 0;
        return pid_ > 0;
    }

    pid_t pid() const { return pid_; }

    /// True until the program has ended (it is reaped here once it has).
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            ended_ = status;
            return false;
        }
        return true;
    }

    /// What it printed so far, when its output went to a file of the test's.
    std::string printed() const {
        std::ifstream file(output_);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    /// How it ended, as `running()` found it ended: "exit status 1", "signal 11 (...)".
    std::string howItEnded() const {
        if (WIFEXITED(ended_)) return "exit status " + std::to_string(WEXITSTATUS(ended_));
        if (WIFSIGNALED(ended_)) {
            return "signal " + std::to_string(WTERMSIG(ended_)) + " (" + ::strsignal(WTERMSIG(ended_)) + ")";
        }
        return "wait status " + std::to_string(ended_);
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    /// Asks it to end (SIGTERM) and waits up to `seconds`, then kills it. Its wait status, or
    /// -1 when it had ended already or had to be killed.
    int end(double seconds) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        for (double waited = 0; waited < seconds; waited += 0.05) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return status;
            }
            ::usleep(50000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
        return -1;
    }

private:
    pid_t pid_ = 0;
    int ended_ = 0;
    std::string output_;
};

}  // namespace kavrel::test
