/*
 * Builds null-terminated pointer arrays once, in the constructor, over strings the object owns;
 * the pointers handed out stay valid only as long as the object does.
 */
#pragma once

// The argument and environment arrays `posix_spawn` takes, pointing into strings kept alongside.

#include <string>
#include <utility>
#include <vector>

namespace kavrel::bench {

class SpawnArrays {
public:
    /// `variables` as NAME=value.
    SpawnArrays(std::vector<std::string> arguments, std::vector<std::string> variables)
        : arguments_(std::move(arguments)), variables_(std::move(variables)) {
        for (auto& argument : arguments_) argv_.push_back(argument.data());
        // `posix_spawn` finds the end by this null, so even an empty list gives a one-entry array.
        argv_.push_back(nullptr);
        for (auto& variable : variables_) envp_.push_back(variable.data());
        envp_.push_back(nullptr);
    }
    // A copy's pointers would still lead into the source's strings.
    SpawnArrays(const SpawnArrays&) = delete;
    SpawnArrays& operator=(const SpawnArrays&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> arguments_;
    std::vector<std::string> variables_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

}  // namespace kavrel::bench
