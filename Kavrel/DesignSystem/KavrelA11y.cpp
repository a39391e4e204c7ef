/*
 * Speaks a text through Qt's accessibility layer by registering a temporary alert element, sending
 * an alert event for it and removing it a second later. The element carries the text as its name,
 * which is what the event leads a screen reader to.
 */
#include "Kavrel/DesignSystem/KavrelA11y.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace kavrel::KavrelA11y {
namespace {

// A short-lived alert element carrying the announcement, placed under the announcing element.
class Announcement final : public QAccessibleObject {
public:
    Announcement(QObject* element, QString text) : QAccessibleObject(element), text_(std::move(text)) {}

    QAccessible::Role role() const override { return QAccessible::AlertMessage; }
    // Only the name carries the announcement; description, value and the other texts stay empty.
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? text_ : QString(); }
    QAccessible::State state() const override { return {}; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(object()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    QString text_;
};

}  // namespace

void meld(const QString& text) {
    if (text.isEmpty()) return;
    if (!qApp) return;
    if (!QAccessible::isActive()) return;  // nobody is listening
    QObject* element = QApplication::activeWindow();
    if (!element) element = qApp;
    auto* announcement = new Announcement(element, text);
    // Registration hands ownership to Qt's accessibility cache, so the element must not be deleted
    // directly, only through its id.
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(announcement);
    QAccessibleEvent event(announcement, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    // The element outlives the event because a screen reader may ask for its name afterwards. With
    // `qApp` as context the timer does not fire once the application is gone.
    QTimer::singleShot(1000, qApp, [id] { QAccessible::deleteAccessibleInterface(id); });
}

}  // namespace kavrel::KavrelA11y
