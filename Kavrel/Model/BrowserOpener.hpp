#pragma once

#include <QString>

#include <vector>

namespace kavrel {

/// Opens an address in the user's default browser. Only `https` addresses, and plain `http` to
/// this computer, are opened; anything else is refused.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    /// False when the address was refused or could not be handed to the desktop.
    virtual bool open(const QString& url) = 0;

    static bool isPermitted(const QString& url);
};

/// The desktop's default browser (`QDesktopServices`).
class DesktopBrowserOpener final : public BrowserOpener {
public:
    bool open(const QString& url) override;
};

/// Records what would have been opened, for tests.
class FakeBrowserOpener final : public BrowserOpener {
public:
    bool open(const QString& url) override {
        if (!isPermitted(url)) {
            refused.push_back(url);
            return false;
        }
        opened.push_back(url);
        return true;
    }
    std::vector<QString> opened;
    std::vector<QString> refused;
};

}  // namespace kavrel
