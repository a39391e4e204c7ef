#pragma once

#include <QWidget>

namespace kavrel {

class AppModel;

/// The closing step of the onboarding: a short title and one button that ends it.
class ReadyOnboardingView final : public QWidget {
    Q_OBJECT
public:
    explicit ReadyOnboardingView(AppModel& model, QWidget* parent = nullptr);
};

}  // namespace kavrel
