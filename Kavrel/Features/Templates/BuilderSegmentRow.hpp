#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// One choice of a segment row: the stored value, its label and an optional second line.
struct SegmentOption {
    std::string value;
    QString label;
    std::optional<QString> sub;
};

/// A row of equally wide capsules of which the one whose value is the bound value is selected
/// (none when no option has it). The tall form shows the options' second lines.
class BuilderSegmentRow final : public QWidget {
    Q_OBJECT
public:
    BuilderSegmentRow(std::vector<SegmentOption> options, std::string selection, bool tall,
                      std::function<void(const std::string&)> select, QWidget* parent = nullptr);

    const std::string& selection() const { return selection_; }
    /// Selects the option of `value`; the value it already shows changes nothing.
    void setSelection(const std::string& value);
    /// The button of option `value`; null when no option has it.
    QWidget* optionButton(const std::string& value) const;

private:
    class Option;

    std::vector<Option*> buttons_;
    std::string selection_;
};

}  // namespace kavrel
