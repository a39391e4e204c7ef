#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

namespace kavrel {

class KavrelPressable;

/// The brand colour choice: "inherit the organisation's colour" (none) or one of six fixed
/// colours. It holds the caller's selection and tells each change; the caller saves it.
class BrandColorSwatches final : public QWidget {
    Q_OBJECT
public:
    /// The six choices, written exactly so when picked.
    static constexpr std::array<const char*, 6> colors = {"#000000", "#1F4DBA", "#0E8C4F",
                                                          "#A6285A", "#C9551B", "#7A4FCB"};

    /// An empty text (how the backend stores a cleared colour) selects inherit, as none does.
    explicit BrandColorSwatches(std::optional<QString> selection, QWidget* parent = nullptr);

    const std::optional<QString>& selection() const { return selection_; }
    /// Sets the selection without telling `selectionChanged`; "" reads as none.
    void setSelection(std::optional<QString> selection);

    /// The inherit button ("brandSwatchInherit") and the swatch of `hex` ("brandSwatch-<hex>").
    KavrelPressable* inheritButton() const { return inherit_; }
    KavrelPressable* swatchButton(const QString& hex) const;

signals:
    /// The user picked a choice.
    void selectionChanged();

private:
    void pick(std::optional<QString> value);

    std::optional<QString> selection_;
    KavrelPressable* inherit_;
    std::array<KavrelPressable*, 6> swatches_{};
};

}  // namespace kavrel
