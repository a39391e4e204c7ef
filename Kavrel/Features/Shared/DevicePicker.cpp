/*
 * Keeps a combo box of audio devices, with the name as the visible text of a row and the id as its
 * item data. setDevices rebuilds the whole list with signals blocked, and idAt turns a row index
 * back into an id. The colours live in the widget's palette, filled on construction and again
 * whenever the shared appearance reports a change.
 */
#include "Kavrel/Features/Shared/DevicePicker.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelScrollBars.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QAbstractItemView>
#include <QSignalBlocker>

namespace kavrel {

DevicePicker::DevicePicker(const QString& accessibleName, QWidget* parent) : QComboBox(parent) {
    setAccessibleName(accessibleName);
    setFixedWidth(220);
    setFont(KavrelTextFormat::of(KavrelTextStyle::subtext).font());
    applyColours();
    KavrelScrollBars::apply(qobject_cast<QAbstractScrollArea*>(view()));
    // The menu's face is drawn by the style with slightly rounded corners; the ring follows them.
    focusRing_ = new KavrelFocusRing(this, [this] { return KavrelFocusRing::Outline{KavrelShapes::continuousRect(QRectF(rect()), 3)}; });
    // The picker is the context object, so the connection ends with it and a later change cannot
    // call into a destroyed widget.
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this, [this] { applyColours(); });
}

// The ring asks for this menu's rectangle on the events QWidget's destructor still sends.
DevicePicker::~DevicePicker() { delete focusRing_; }

void DevicePicker::setDevices(const std::vector<AudioDevice>& devices, const std::string& selected) {
    // Clearing, adding the first row and selecting would each emit an index change that listeners
    // could take for the user's choice.
    const QSignalBlocker blocker(this);
    clear();
    for (const AudioDevice& device : devices) {
        addItem(QString::fromStdString(device.name), QString::fromStdString(device.id));
    }
    // Adding to an empty box makes its first row current. An unlisted id gives -1 here, which
    // clears that selection again.
    setCurrentIndex(findData(QString::fromStdString(selected)));
}

// An index outside the list yields an empty string.
std::string DevicePicker::idAt(int index) const { return itemData(index).toString().toStdString(); }

void DevicePicker::applyColours() {
    QPalette p = palette();
    p.setColor(QPalette::Button, KavrelColor::pillSurface.color());
    p.setColor(QPalette::Window, KavrelColor::card.color());
    p.setColor(QPalette::Base, KavrelColor::card.color());
    p.setColor(QPalette::ButtonText, KavrelColor::textPrimary.color());
    p.setColor(QPalette::WindowText, KavrelColor::textPrimary.color());
    p.setColor(QPalette::Text, KavrelColor::textPrimary.color());
    p.setColor(QPalette::Light, KavrelColor::hairline.color());
    p.setColor(QPalette::Mid, KavrelColor::borderControl.color());
    p.setColor(QPalette::Dark, KavrelColor::borderControl.color());
    p.setColor(QPalette::Highlight, KavrelColor::controlAccent.color());
    p.setColor(QPalette::HighlightedText, KavrelColor::textOnAccent.color());
    setPalette(p);
}

}  // namespace kavrel
