#pragma once

#include <QWidget>
#include <functional>

namespace kavrel {

class BackButton;
class KavrelLabel;

/// The top of a content screen: an optional back button above a `titleL` title with the
/// caller's trailing content at the right, and 24 points of space below.
class KavrelScreenHeader final : public QWidget {
    Q_OBJECT
public:
    KavrelScreenHeader(const QString& title, const QString& backLabel, std::function<void()> onBack,
                       QWidget* trailing = nullptr, QWidget* parent = nullptr);

    BackButton* backButton() const { return back_; }

private:
    BackButton* back_ = nullptr;
};

}  // namespace kavrel
