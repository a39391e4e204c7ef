#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

/// A shared library opened at run time by its file name, for a library that a start does not
/// need: linked in, it and everything it pulls in would be loaded and relocated before the
/// program's first line. Opened local, so its symbols stay out of the global namespace of
/// everything loaded later, and with every symbol bound at once, so a missing one shows here
/// and not at some later call. Closed with the object unless `stayLoaded()` was called.
class RuntimeLibrary {
public:
    /// On failure: "cannot open <name>: <the loader's reason>".
    static std::expected<RuntimeLibrary, std::string> open(const std::string& name);

    RuntimeLibrary(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary& operator=(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
    ~RuntimeLibrary();

    const std::string& name() const { return name_; }
    /// The address of `symbol`, or null.
    void* address(const char* symbol) const;
    /// Never closes the library, for one whose global state must outlive every user.
    void stayLoaded() { closes_ = false; }

private:
    RuntimeLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}
    void close();

    std::string name_;
    void* handle_ = nullptr;
    bool closes_ = true;
};

/// Fills a table of function pointers from opened libraries and keeps the first that is missing.
class FunctionResolver {
public:
    template <typename Function>
    void operator()(const RuntimeLibrary& library, Function*& function, const char* symbol) {
        function = reinterpret_cast<Function*>(library.address(symbol));
        if (function == nullptr && missing_.empty()) {
            missing_ = library.name() + " has no " + symbol;
        }
    }
    /// The table once filled; on failure, "<library> has no <function>" for the first missing.
    template <typename Table>
    std::expected<std::unique_ptr<const Table>, std::string> finish(std::unique_ptr<Table> table) const {
        if (!missing_.empty()) {
            return std::unexpected(missing_);
        }
        return std::unique_ptr<const Table>(std::move(table));
    }

private:
    std::string missing_;
};

/// A table of a library's functions, loaded once for the whole process and kept to its end
/// (capture and network threads may still call in while the process exits), or why it could not
/// be loaded. Made inside a function's static, whose initialisation is thread-safe.
template <typename Table>
struct LoadedOnce {
    const Table* table = nullptr;
    std::string problem;

    /// Keeps what `loaded` holds; a failure is handed to `report` once.
    static const LoadedOnce* keep(std::expected<std::unique_ptr<const Table>, std::string> loaded,
                                  const std::function<void(const std::string&)>& report = {}) {
        if (!loaded) {
            if (report) {
                report(loaded.error());
            }
            return new LoadedOnce{nullptr, std::move(loaded.error())};
        }
        return new LoadedOnce{loaded->release(), {}};
    }
};

// For a table of functions listed as X(name), each by its own name: the pointer members, and
// their resolution in `resolveFunctions`.
#define KAVREL_RUNTIME_POINTER(function) decltype(&::function) function = nullptr;
#define KAVREL_RUNTIME_RESOLVE(function) resolve(library(), function, #function);

/// The base of a table of functions from one library opened at run time. `Table` holds the
/// pointers, fills them in `resolveFunctions(FunctionResolver&)` from `library()`, and makes this
/// base a friend; `Table::staysLoaded` keeps the library open past the table. For `shared()`,
/// `Table::versionedName` is the file to open and `Table::reportUnavailable` says why it could not
/// be (to the system log).
template <typename Table>
class RuntimeFunctions {
public:
    RuntimeFunctions(const RuntimeFunctions&) = delete;
    RuntimeFunctions& operator=(const RuntimeFunctions&) = delete;

    /// Opens the library `name` and resolves every function; on failure, the reason (the library
    /// or function that is missing).
    static std::expected<std::unique_ptr<const Table>, std::string> load(const std::string& name) {
        auto opened = RuntimeLibrary::open(name);
        if (!opened) {
            return std::unexpected(opened.error());
        }
        if (Table::staysLoaded) {
            opened->stayLoaded();
        }
        std::unique_ptr<Table> table(new Table());
        table->library_.emplace(std::move(*opened));
        FunctionResolver resolve;
        table->resolveFunctions(resolve);
        return resolve.finish(std::move(table));
    }

    /// The process's library, loaded on the first call and kept; absent when it cannot be, after
    /// `Table::reportUnavailable` said why, once. Safe from any thread.
    static const Table* shared() { return loadedOnce(Table::versionedName, &Table::reportUnavailable).table; }

protected:
    static constexpr bool staysLoaded = false;

    RuntimeFunctions() = default;
    const RuntimeLibrary& library() const { return *library_; }

    /// The process's table, loaded with `Table::load(name)` on the first call and kept; a
    /// failure is handed to `report` once. Safe from any thread.
    static const LoadedOnce<Table>& loadedOnce(const std::string& name,
                                               const std::function<void(const std::string&)>& report = {}) {
        static const auto* const loaded = LoadedOnce<Table>::keep(Table::load(name), report);
        return *loaded;
    }

private:
    std::optional<RuntimeLibrary> library_;
};

}  // namespace kavrel
