#pragma once

#include <QMenu>

namespace kavrel {

/// A pop-up menu in the interface's look rather than the desktop style's: a `card` panel with
/// rounded corners and a `hairline` edge, entries in the semibold subtext style on `pressed`
/// under the pointer or the keyboard, in both appearances. Keyboard use is the menu's own.
class KavrelMenu final : public QMenu {
    Q_OBJECT
public:
    explicit KavrelMenu(QWidget* parent = nullptr);

    /// `text` as an entry's title shown as it stands: an "&" is a letter, not a mnemonic.
    static QString plainTitle(const QString& text);

private:
    void applyLook();
};

}  // namespace kavrel
