#pragma once

#include "KavrelCore/Templates/TemplateBuilderPreview.hpp"

#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QString>

class QVBoxLayout;

namespace kavrel {

class KavrelLabel;
class PreviewPill;

/// The builder's right-hand column: the demonstration report mail that the settings produce.
/// Each `show` updates the title, the type pill and the inner frame in place; the rest of the
/// card is fixed sample text and stays as it is.
class TemplatePreviewPane final : public KavrelScrollArea {
    Q_OBJECT
public:
    explicit TemplatePreviewPane(QWidget* parent = nullptr);

    void show(const TemplateBuilderPreview& preview);
    using KavrelScrollArea::show;

    const TemplateBuilderPreview& shown() const { return preview_; }
    KavrelLabel* titleLabel() const { return title_; }
    /// The mail card; kept across updates.
    QWidget* mailCard() const { return card_; }
    /// The frame with the sections and the glossary.
    QWidget* innerFrame() const { return frame_; }

    /// The sentence shown when no section is switched on; it names the block where they are.
    static QString emptySectionsText();

private:
    QWidget* buildCard();
    void fillFrame();

    TemplateBuilderPreview preview_;
    QWidget* card_ = nullptr;
    KavrelLabel* title_ = nullptr;
    PreviewPill* datePill_ = nullptr;
    PreviewPill* typePill_ = nullptr;
    KavrelLabel* attachment_ = nullptr;
    QWidget* frame_ = nullptr;
    QVBoxLayout* frameLayout_ = nullptr;
};

}  // namespace kavrel
