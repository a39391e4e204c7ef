#pragma once

#include "Kavrel/Model/OnboardingStep.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kavrel {

class AppModel;
class OAuthController;

/// The main window's content. Chooses, from whether someone is signed in and the onboarding
/// step alone, between the component gallery (a developer setting), the signed-out onboarding,
/// a signed-in onboarding step and the signed-in main window; builds the chosen screen anew
/// whenever the choice changes.
class RootView final : public QWidget {
    Q_OBJECT
public:
    /// What the window shows; the step of a signed-out screen is part of it, so moving between
    /// signed-out screens builds the new one fresh.
    enum class Screen {
        gallery, welcome, emailLogin, emailSignup, accountLink, referral, fit, ready, permissions, audioTest, mainWindow
    };

    /// Makes the signed-in main window.
    using MainWindowFactory = std::function<QWidget*(AppModel&)>;

    /// `oauth` may be missing (no browser sign-in); `galleryValue` is the developer setting
    /// that shows the component gallery, read once at start.
    RootView(AppModel& model, OAuthController* oauth, MainWindowFactory mainWindow,
             std::optional<QString> galleryValue = std::nullopt, QWidget* parent = nullptr);

    /// The screen for a state.
    static Screen screenFor(bool signedIn, const OnboardingStep& step, const std::optional<QString>& galleryValue);

    Screen screen() const { return screen_; }
    QWidget* current() const { return current_; }

private:
    void route();
    QWidget* build(Screen screen);

    AppModel& model_;
    QPointer<OAuthController> oauth_;
    MainWindowFactory mainWindow_;
    std::optional<QString> galleryValue_;
    std::optional<Screen> built_;
    Screen screen_ = Screen::welcome;
    QPointer<QWidget> current_;
};

}  // namespace kavrel
