#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kavrel {

class DesktopOpener;

/// Opens an address in the user's default browser. Only `https` addresses, and plain `http` to
/// this computer, are opened; anything else is refused.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    /// Hands `url` to the browser. `failed` runs on the interface thread when the address was
    /// refused or no browser could open it: at once, or later when the desktop says so.
    virtual void open(const QString& url, std::function<void()> failed) = 0;

    static bool isPermitted(const QString& url);
};

/// The desktop's default browser, through the desktop's opener program.
class DesktopBrowserOpener final : public BrowserOpener {
public:
    explicit DesktopBrowserOpener(std::shared_ptr<DesktopOpener> opener);
    void open(const QString& url, std::function<void()> failed) override;

private:
    std::shared_ptr<DesktopOpener> opener_;
};

/// Records what would have been opened, for tests; with `failing` set no browser opens: each
/// failure is kept to be told when the test says.
class FakeBrowserOpener final : public BrowserOpener {
public:
    void open(const QString& url, std::function<void()> failed) override {
        if (!isPermitted(url)) {
            refused.push_back(url);
            if (failed) failed();
            return;
        }
        opened.push_back(url);
        if (failing && failed) failures.push_back(std::move(failed));
    }
    /// Tells every failure kept so far, as the desktop would once its opener ended.
    void tellFailures() {
        for (auto& failed : std::exchange(failures, {})) failed();
    }
    std::vector<QString> opened;
    std::vector<QString> refused;
    bool failing = false;
    std::vector<std::function<void()>> failures;
};

}  // namespace kavrel
