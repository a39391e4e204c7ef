#include "Kavrel/Features/Shared/AudioSourceBar.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelMenu.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/DesignSystem/LiveLevelMeter.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace kavrel {
namespace {

// Around the title: the side margins, the icon, the chevron and the four gaps of the row.
constexpr int rowFurniture = 2 * 16 + 18 + 14 + 4 * 12;
constexpr int meterWidth = 100;
constexpr int narrowestMeter = 56;

}  // namespace

AudioSourceBar::AudioSourceBar(Lucide icon, const QString& title, MeterSource meter, std::vector<AudioMenuItem> items,
                               QWidget* parent)
    : KavrelPressable(parent),
      title_(new KavrelLabel(title, KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                             KavrelColor::textPrimary)),
      row_(new QHBoxLayout(this)),
      items_(std::move(items)) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(48);
    setAccessibleName(title);

    auto* iconView = new KavrelIcon(icon, 18, KavrelColor::textSecondary);
    iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* chevron = new KavrelIcon(Lucide::chevronsUpDown, 14, KavrelColor::textTertiary);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);

    row_->setContentsMargins(16, 0, 16, 0);
    row_->setSpacing(12);
    row_->addWidget(iconView);
    row_->addWidget(title_, 1);
    row_->addSpacing(0);  // the flexible space after the title; its 12-point minimum is the spacing
    row_->addWidget(chevron);
    setMeter(std::move(meter));

    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

QString AudioSourceBar::title() const { return title_->text(); }

void AudioSourceBar::setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
    fitMeter();
}

void AudioSourceBar::fitMeter() {
    // The meter gives up width before the source's name is cut: a narrow row (the dashboard's)
    // would otherwise show "Al het computerg…".
    if (!meter_) return;
    const int room = width() - rowFurniture - title_->sizeHint().width();
    meter_->setFixedWidth(std::clamp(room, narrowestMeter, meterWidth));
}

void AudioSourceBar::resizeEvent(QResizeEvent* event) {
    KavrelPressable::resizeEvent(event);
    fitMeter();
}

void AudioSourceBar::setItems(std::vector<AudioMenuItem> items) { items_ = std::move(items); }

void AudioSourceBar::setMeter(MeterSource meter) {
    // A fixed level that only moves keeps its meter.
    if (meter_ && meterKind_ == MeterSource::Kind::value && meter.kind == MeterSource::Kind::value) {
        meter_->setLevel(meter.level);
        return;
    }
    meterKind_ = meter.kind;
    if (meter_) {
        row_->removeWidget(meter_);
        meter_->deleteLater();
        meter_ = nullptr;
    }
    switch (meter.kind) {
        case MeterSource::Kind::none: return;
        case MeterSource::Kind::value: meter_ = new LevelMeter(meter.level, KavrelColor::controlAccent); break;
        case MeterSource::Kind::live: {
            auto* live = new LiveLevelMeter(meter.read, KavrelColor::controlAccent);
            if (meter.observe) meter.observe(*live);
            meter_ = live;
            break;
        }
    }
    meter_->setFixedWidth(meterWidth);
    meter_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // It sits on the row's flat fill (see paintEvent): a new level then repaints the meter alone.
    meter_->setBackdrop(KavrelColor::canvas);
    // Before the chevron, after the title's flexible space.
    row_->insertWidget(row_->count() - 1, meter_, 0, Qt::AlignVCenter);
    fitMeter();
}

QMenu* AudioSourceBar::openMenu() {
    if (menu_) menu_->close();
    auto* menu = new KavrelMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // As wide as the row it belongs to.
    menu->setMinimumWidth(width());
    for (const AudioMenuItem& item : items_) {
        // A device's own name: shown as it stands.
        QAction* action = menu->addAction(KavrelMenu::plainTitle(item.title));
        connect(action, &QAction::triggered, this, [action = item.action] {
            if (action) action();
        });
    }
    menu_ = menu;
    // The menu's top-left corner at the row's leading edge, 6 points above its top.
    menu->popup(mapToGlobal(QPoint(0, -6)));
    return menu;
}

QPainterPath AudioSourceBar::hitShape() const { return KavrelShapes::continuousRect(rect(), 16); }

QSize AudioSourceBar::sizeHint() const { return QSize(320, 48); }

void AudioSourceBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openMenu();
        return;
    }
    KavrelPressable::keyPressEvent(event);
}

void AudioSourceBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillPath(KavrelShapes::continuousRect(bounds, 16), KavrelColor::canvas.color());
    KavrelShapes::strokeInsideRect(painter, bounds, 16, 1, KavrelColor::borderControl.color());
}

}  // namespace kavrel
