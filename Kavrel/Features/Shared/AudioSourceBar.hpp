#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <QMenu>
#include <QPointer>
#include <functional>
#include <vector>

class QHBoxLayout;


namespace kavrel {

class KavrelLabel;
class LevelMeter;
class LiveLevelMeter;

/// One entry of an audio source menu: its title (shown as plain text) and what choosing it does.
struct AudioMenuItem {
    QString title;
    std::function<void()> action;
};

/// A row naming an audio source (the microphone, or the computer's sound) with an optional level
/// meter; a click anywhere on it, or Space or Return while it has focus, opens a menu of the
/// alternatives at the row. It knows nothing of devices: the caller hands in the title, the
/// meter and the entries, and gets called back.
class AudioSourceBar final : public KavrelPressable {
    Q_OBJECT
public:
    /// What level the row shows, if any.
    struct MeterSource {
        enum class Kind { value, live, none };
        Kind kind = Kind::none;
        double level = 0;
        /// `live`: reads the level; `observe` connects the meter to whatever announces changes.
        std::function<double()> read;
        std::function<void(LiveLevelMeter&)> observe;

        static MeterSource none() { return {}; }
        static MeterSource value(double level) { return {Kind::value, level, {}, {}}; }
        static MeterSource live(std::function<double()> read, std::function<void(LiveLevelMeter&)> observe) {
            return {Kind::live, 0, std::move(read), std::move(observe)};
        }
    };

    AudioSourceBar(Lucide icon, const QString& title, MeterSource meter, std::vector<AudioMenuItem> items,
                   QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    /// The entries of the next menu; a menu already open keeps its own.
    void setItems(std::vector<AudioMenuItem> items);
    const std::vector<AudioMenuItem>& items() const { return items_; }
    void setMeter(MeterSource meter);
    /// The meter shown, null for none.
    LevelMeter* meter() const { return meter_; }

    /// Opens the menu at the row (what a click does) and answers it.
    QMenu* openMenu();
    /// The menu on screen, null when none is open.
    QMenu* currentMenu() const { return menu_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QPainterPath hitShape() const override;

private:
    void fitMeter();

    KavrelLabel* title_;
    LevelMeter* meter_ = nullptr;
    MeterSource::Kind meterKind_ = MeterSource::Kind::none;
    QHBoxLayout* row_;
    std::vector<AudioMenuItem> items_;
    QPointer<QMenu> menu_;
};

}  // namespace kavrel
