#pragma once

#include "Kavrel/Features/Shared/MainWindowHooks.hpp"
#include "Kavrel/Model/SettingsSection.hpp"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class KavrelScrollArea;

class AppModel;
class KavrelModalRouter;
class V7NavRow;
class V7Title;

/// The settings screen of the main window: a navigation column of the pages (with the feedback
/// and problem mails, sign-out and the version at its foot) and the selected page beside it.
/// It starts at the preferences and opens a page asked for through the model's requested
/// settings section, when it appears and whenever the request changes.
class SettingsRootView final : public QWidget {
    Q_OBJECT
public:
    struct NavGroup {
        std::optional<const char*> headingKey;
        std::vector<SettingsSection> sections;
    };

    SettingsRootView(AppModel& model, KavrelModalRouter& modals, MainWindowHooks hooks, QWidget* parent = nullptr);

    static std::vector<NavGroup> navGroups();
    /// The sections of the groups, in order.
    static std::vector<SettingsSection> visibleSections();
    static QString title(SettingsSection section);

    SettingsSection section() const { return section_; }
    void select(SettingsSection section);
    /// The page on show.
    QWidget* page() const { return page_; }
    V7NavRow* navRow(SettingsSection section) const;
    KavrelScrollArea* navScroll() const { return navScroll_; }

    /// Asks the mail program to write to the support mailbox.
    void openMail(const QString& subject, const std::optional<QString>& body);
    void sendFeedback();
    void reportProblem();
    /// Asks whether to sign out.
    void confirmSignOut();

private:
    QWidget* makeNavigation();
    QWidget* makePage(SettingsSection section);
    void applyRequestedSection();

    AppModel& model_;
    KavrelModalRouter& modals_;
    MainWindowHooks hooks_;
    SettingsSection section_ = SettingsSection::preferences;
    std::map<SettingsSection, V7NavRow*> rows_;
    KavrelScrollArea* navScroll_ = nullptr;
    V7Title* title_ = nullptr;
    QVBoxLayout* pageColumn_ = nullptr;
    QWidget* page_ = nullptr;
};

}  // namespace kavrel
