#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelIconButton;
class KavrelLabel;
class KavrelPressable;

/// The dashboard's card for a meeting found running in another application: record it now,
/// dismiss the notice, or never ask again for that application. Each action clears the model's
/// detected meeting, which removes the card.
class MeetingDetectionBanner final : public KavrelSurface {
    Q_OBJECT
public:
    MeetingDetectionBanner(AppModel& model, const QString& appName, QWidget* parent = nullptr);

    const QString& appName() const { return appName_; }
    KavrelLabel* titleLabel() const { return title_; }
    KavrelButton* recordButton() const { return record_; }
    KavrelIconButton* dismissButton() const { return dismiss_; }
    KavrelPressable* excludeButton() const { return exclude_; }

private:
    AppModel& model_;
    QString appName_;
    KavrelLabel* title_;
    KavrelButton* record_;
    KavrelIconButton* dismiss_;
    KavrelPressable* exclude_;
};

}  // namespace kavrel
