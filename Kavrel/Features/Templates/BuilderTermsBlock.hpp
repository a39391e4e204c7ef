#pragma once

#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace kavrel {

class BuilderInlineAdd;
class KeyedWidgetList;

/// The terms block of the template builder: an info button with its help note, the add row
/// that opens `add` (placed under it), and a chip per term ("KPI = meaning") with an x.
class BuilderTermsBlock final : public QWidget {
    Q_OBJECT
public:
    /// A chip is at most `chipWidth` wide: a long meaning is cut off, the x stays in reach.
    BuilderTermsBlock(TemplateBuilderConfig& config, BuilderInlineAdd* add, int chipWidth, QWidget* parent = nullptr);
    ~BuilderTermsBlock() override;

    /// Brings the chips up to date with the settings, in place.
    void refresh();

signals:
    /// The block changed the settings.
    void edited();
    /// The add row was pressed.
    void addRequested();

private:
    /// The keys of the chips (`EntryKeys`), so each removes its own term among equal ids.
    std::vector<std::string> keys() const;
    QWidget* makeChip(const TemplateBuilderConfig::Term& term, const std::string& key);

    TemplateBuilderConfig& config_;
    int chipWidth_;
    QWidget* terms_ = nullptr;
    std::unique_ptr<KeyedWidgetList> chips_;
};

}  // namespace kavrel
