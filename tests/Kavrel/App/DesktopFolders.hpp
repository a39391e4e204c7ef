/*
 * Points three XDG variables at fresh folders for the lifetime of one object and puts the old
 * values back at its end, so it must be made before the code that reads them.
 */
#pragma once

#include "tests/Kavrel/Model/EnvironmentFixture.hpp"

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <utility>
#include <vector>

namespace kavrel::test {

/// The desktop's folders of one test: the single-instance socket and the desktop entry land
/// here, not in the user's own.
class DesktopFolders {
public:
    DesktopFolders() {
        for (const auto& [name, sub] : {std::pair{"XDG_RUNTIME_DIR", "runtime"}, std::pair{"XDG_DATA_HOME", "data"},
                                         std::pair{"XDG_CONFIG_HOME", "config"}}) {
            const auto path = folder_.path() / sub;
            std::filesystem::create_directories(path);
            // The mode is replaced, not added to, so the folder ends at 0700 whatever the umask
            // was.
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
            saved_.emplace_back(name, qgetenv(name));
            qputenv(name, QByteArray::fromStdString(path.string()));
        }
    }
    ~DesktopFolders() {
        for (const auto& [name, value] : saved_) {
            // Null means the variable was not set before, so it is removed rather than left behind
            // empty.
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }

private:
    TemporaryFolder folder_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

}  // namespace kavrel::test
