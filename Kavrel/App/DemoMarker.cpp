/*
 * Shows a small danger-coloured badge around one label. The constructor fills it through
 * refreshText, which reads the copy again on later calls, so the copy must outlive the badge.
 */
#include "Kavrel/App/DemoMarker.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QHBoxLayout>

namespace kavrel {

DemoMarker::DemoMarker(const KavrelCopy& copy, QWidget* parent)
    : KavrelSurface(Look{.background = KavrelColor::dangerSubtle, .radius = 8, .border = KavrelColor::hairlineDanger, .shadow = std::nullopt},
                    parent),
      copy_(copy),
      label_(new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textDangerOnSubtle)) {
    setObjectName(QStringLiteral("demoMarker"));
    // Clicks pass through to whatever lies beneath the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(label_);
    refreshText();
}

QString DemoMarker::text() const {
    return label_->text();
}

void DemoMarker::refreshText() {
    label_->setText(copy_.text("mac.demo_marker"));
    setAccessibleName(label_->text());
    // Another wording may be longer or shorter, so the badge is fitted to it again.
    adjustSize();
}

}  // namespace kavrel
