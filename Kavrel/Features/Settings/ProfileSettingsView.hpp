#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class EmailChangeViewModel;
class InlineMessage;
class KavrelButton;
class KavrelLabel;
class KavrelModalRouter;
class KavrelTextField;
class ProfileService;

/// The account page: the full name with its save button, and the sign-in address with the way
/// to change it (or the pending change while one waits for confirmation). Without a profile
/// service (the mock backend) a saved name changes only the model's copy of the profile.
class ProfileSettingsView final : public QWidget {
    Q_OBJECT
public:
    ProfileSettingsView(AppModel& model, KavrelModalRouter& modals, std::shared_ptr<ProfileService> profiles,
                        QWidget* parent = nullptr);

    bool canSave() const;
    void save();
    void presentEmailModal();

    KavrelTextField* nameField() const { return name_; }
    KavrelButton* saveButton() const { return save_; }
    EmailChangeViewModel& emailChange() const { return *emailChange_; }
    bool isSaving() const { return saving_; }
    /// True while the "saved" confirmation shows.
    bool showsSaved() const;
    /// The save failure shown now; null for none.
    InlineMessage* saveError() const { return saveError_; }
    /// The address shown in the read-only box.
    QString shownEmail() const;

private:
    void refreshSave();
    void refreshEmail();
    void finishSave(bool stored);

    AppModel& model_;
    KavrelModalRouter& modals_;
    std::shared_ptr<ProfileService> profiles_;
    EmailChangeViewModel* emailChange_;
    QString savedFullName_;
    bool saving_ = false;

    KavrelTextField* name_;
    KavrelLabel* email_;
    QVBoxLayout* emailActions_;
    QWidget* emailActionsContent_ = nullptr;
    /// The pending address the actions were built for (none: the change button).
    std::optional<std::string> actionsFor_;
    KavrelButton* save_;
    QWidget* saved_;
    InlineMessage* saveError_;
};

}  // namespace kavrel
