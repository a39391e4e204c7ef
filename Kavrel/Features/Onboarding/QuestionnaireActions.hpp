#pragma once

#include <QWidget>

#include <functional>

namespace kavrel {

class KavrelButton;
class OnboardingTextButton;

/// The continue button and the skip link under a questionnaire. Continue runs the step's
/// store call once at a time; skip is off while it runs, so the two cannot both move the step.
class QuestionnaireActions final : public QWidget {
    Q_OBJECT
public:
    /// `store` gets a callback to call when the store call has ended.
    using Store = std::function<void(std::function<void()> done)>;

    QuestionnaireActions(Store store, std::function<void()> skip, QWidget* parent = nullptr);

    bool isSaving() const { return saving_; }

private:
    void setSaving(bool saving);

    Store store_;
    KavrelButton* continue_;
    OnboardingTextButton* skip_;
    bool saving_ = false;
};

}  // namespace kavrel
