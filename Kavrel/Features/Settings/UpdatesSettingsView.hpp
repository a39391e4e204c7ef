#pragma once

#include "Kavrel/Features/Shared/MainWindowHooks.hpp"
#include "KavrelCore/Updates/ReleaseNote.hpp"
#include "KavrelCore/Updates/UpdateStatus.hpp"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelLabel;
class StatusBanner;

/// The updates page: the running version with what the update check says, the user's own
/// check, a banner while an update is available or required, and the release note of the
/// version the user runs.
/// Updates are offered through the application's updater, which opens the download page in
/// the browser; nothing is downloaded here.
class UpdatesSettingsView final : public QWidget {
    Q_OBJECT
public:
    UpdatesSettingsView(AppModel& model, MainWindowHooks hooks, QWidget* parent = nullptr);

    /// The status line for `status`.
    static QString statusLabel(const UpdateStatus& status);
    /// The note of the running version: the newest of `notes` not newer than `running`. A note of
    /// a version the user does not have yet belongs to the update banner, not under "what's new".
    static std::optional<ReleaseNote> noteForVersion(const std::vector<ReleaseNote>& notes, const std::string& running);
    /// Shows the fetched notes (the one of the running version).
    void showNotes(std::vector<ReleaseNote> notes);

    KavrelButton* checkButton() const { return check_; }
    /// The banner shown now; null for none.
    StatusBanner* banner() const { return banner_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showStatus();
    void checkForUpdates();

    AppModel& model_;
    MainWindowHooks hooks_;
    KavrelLabel* status_;
    KavrelButton* check_;
    QVBoxLayout* bannerSlot_;
    StatusBanner* banner_ = nullptr;
    QVBoxLayout* notesSlot_;
    QWidget* notesBlock_ = nullptr;
    /// Moves on when the page disappears, so a notes fetch of an earlier showing is dropped.
    std::uint64_t showing_ = 0;
};

}  // namespace kavrel
