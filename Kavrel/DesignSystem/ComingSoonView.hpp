#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <QStringList>
#include <optional>

namespace kavrel {

/// The placeholder card of an announced feature: icon disc, title with a "coming soon" tag, the
/// explanation, and optional bullet points; `card` surface, radius 24, hairline, no shadow.
class ComingSoonView final : public KavrelSurface {
    Q_OBJECT
public:
    /// `badge` is the tag's text in the interface's language.
    ComingSoonView(const QString& icon, const QString& title, const QString& badge, const QString& body,
                   const QStringList& bullets, std::optional<Lucide> lucide = std::nullopt, QWidget* parent = nullptr);

    int bulletCount() const { return bullets_; }

private:
    int bullets_;
};

}  // namespace kavrel
