#pragma once

#include <QWidget>

namespace kavrel {

class KeyValueStore;
class V7Segmented;

/// The appearance page: light, dark or the desktop's own scheme, stored under "kavrel_theme"
/// and applied at once.
class ThemeSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeSettingsView(KeyValueStore& defaults, QWidget* parent = nullptr);

    V7Segmented* picker() const { return picker_; }

private:
    KeyValueStore& defaults_;
    V7Segmented* picker_;
};

}  // namespace kavrel
