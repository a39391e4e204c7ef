#pragma once

// Command lines of the benchmarks: "--help" (or "-h") prints the usage and ends with status 0;
// a number that is not one, is out of range or has text after it ends the program with a clear
// error and the usage on standard error, status 2. Nothing is guessed: "--help" is never read as
// a number, "10s" is not 10.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace kavrel::bench {

class BenchArguments {
public:
    BenchArguments(int argc, char** argv, const char* usage) : argc_(argc), argv_(argv), usage_(usage) {
        answerHelp(argc, argv, usage);
    }

    /// Prints `usage` and ends the program when any argument asks for help.
    static void answerHelp(int argc, char** argv, const char* usage) {
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (argument == "--help" || argument == "-h") {
                std::fputs(usage, stdout);
                std::exit(0);
            }
        }
    }

    int count() const { return argc_ - 1; }
    /// The argument at `index` (1 is the first after the program), or empty past the end.
    std::string_view at(int index) const { return index < argc_ ? std::string_view(argv_[index]) : std::string_view(); }

    /// Ends the program when more than `most` arguments were given.
    void allowAtMost(int most) const {
        if (count() > most) fail("unexpected argument \"" + std::string(at(most + 1)) + "\"");
    }

    /// The whole number at `index`, `fallback` when it is absent; at least `least`, at most `most`.
    long integer(int index, long fallback, long least, long most, const char* what) const {
        if (index >= argc_) return fallback;
        const std::string_view text = at(index);
        long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < least || value > most) {
            fail(std::string(what) + " must be a whole number from " + std::to_string(least) + " to " +
                 std::to_string(most) + ", not \"" + std::string(text) + "\"");
        }
        return value;
    }

    /// The number at `index` (a decimal fraction allowed), `fallback` when it is absent.
    double number(int index, double fallback, double least, double most, const char* what) const {
        if (index >= argc_) return fallback;
        const std::string_view text = at(index);
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || !(value >= least && value <= most)) {
            char range[96];
            std::snprintf(range, sizeof range, " must be a number from %g to %g", least, most);
            fail(std::string(what) + range + ", not \"" + std::string(text) + "\"");
        }
        return value;
    }

    /// For a benchmark whose only argument is how long it runs: that number of seconds,
    /// `fallback` when it is absent; any further argument ends the program.
    double onlySeconds(double fallback, double least, double most) const {
        allowAtMost(1);
        return number(1, fallback, least, most, "seconds");
    }

    [[noreturn]] void fail(const std::string& message) const {
        std::fprintf(stderr, "%s: %s\n\n%s", argv_[0], message.c_str(), usage_);
        std::exit(2);
    }

private:
    int argc_;
    char** argv_;
    const char* usage_;
};

}  // namespace kavrel::bench
