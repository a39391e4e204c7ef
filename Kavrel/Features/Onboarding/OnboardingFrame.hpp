#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class KavrelScreenEnter;

/// The page of every onboarding step: a column of `width` (plus 24 on each side) centred on the
/// canvas, 40 from the top. Steps add their blocks to `column()`.
class OnboardingFrame final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingFrame(int width, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }
    /// Adds `block` to the column, `spaceAbove` below the previous one; with an `enterIndex` it
    /// fades in at that place of the staggered entrance when the page is first shown.
    void add(QWidget* block, int spaceAbove = 0, std::optional<int> enterIndex = std::nullopt);
    /// A flexible space of at least `minimum`.
    void addFlexibleSpace(int minimum);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* column_;
    QWidget* holder_ = nullptr;
    std::vector<QPointer<KavrelScreenEnter>> entering_;
};

}  // namespace kavrel
