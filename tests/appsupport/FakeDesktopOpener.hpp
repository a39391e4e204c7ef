#pragma once

#include "tests/support/TemporaryFolder.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kavrel::test {

/// The desktop's opener (`xdg-open`) as the app finds it on `PATH`, replaced for as long as this
/// lives by a script of the test's own: it notes every address it is given and ends with
/// `status` (0: opened; any other, as `xdg-open` on a desktop without a browser: not opened).
class FakeDesktopOpener {
public:
    explicit FakeDesktopOpener(int status) : before_(qgetenv("PATH")) {
        const auto script = folder_.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << log().string() << "\"\nexit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(folder_.path().string()) + ":" + before_);
    }
    ~FakeDesktopOpener() { qputenv("PATH", before_); }
    FakeDesktopOpener(const FakeDesktopOpener&) = delete;
    FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

    /// The addresses given to the opener so far, in order.
    QStringList addresses() const {
        std::ifstream in(log());
        std::stringstream text;
        text << in.rdbuf();
        return QString::fromStdString(text.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    std::filesystem::path log() const { return folder_.path() / "opened"; }

    TemporaryFolder folder_;
    QByteArray before_;
};

}  // namespace kavrel::test
