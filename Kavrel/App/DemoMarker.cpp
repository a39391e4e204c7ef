#include "Kavrel/App/DemoMarker.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QHBoxLayout>

namespace kavrel {

DemoMarker::DemoMarker(QWidget* parent)
    : KavrelSurface(Look{.background = KavrelColor::dangerSubtle, .radius = 8, .border = KavrelColor::hairlineDanger, .shadow = std::nullopt},
                    parent),
      label_(new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textDangerOnSubtle)) {
    setObjectName(QStringLiteral("demoMarker"));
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
    label_->setText(QStringLiteral("Demo"));
    setAccessibleName(label_->text());
    adjustSize();
}

}  // namespace kavrel
