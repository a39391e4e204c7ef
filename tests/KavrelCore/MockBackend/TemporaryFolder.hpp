/*
 * Ties a directory on disk to the lifetime of one object. The two random numbers in its name keep
 * test runs side by side apart, and copying is disabled because a second owner would delete the
 * directory while the first still uses it.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace kavrel::test {

/// A fresh folder below the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("kavrel-mock-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() {
        // The overload with an error code reports a failed removal without throwing, since an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kavrel::test
