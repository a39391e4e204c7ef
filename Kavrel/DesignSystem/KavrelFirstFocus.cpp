#include "Kavrel/DesignSystem/KavrelFirstFocus.hpp"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace kavrel::KavrelFirstFocus {

namespace {

/// Gives the focus away when the screen it watches appears.
class AppearingFocus final : public QObject {
    Q_OBJECT
public:
    AppearingFocus(QWidget* screen, QWidget* fallback) : QObject(screen), screen_(screen), fallback_(fallback) {
        screen->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A window coming back from the task bar shows its screens again (spontaneously): the
        // focus stays where the user left it.
        if (watched == screen_ && event->type() == QEvent::Show && !event->spontaneous()) {
            // As a dialog does: the field as if reached by Tab (its ring shows where typing goes);
            // a default action quietly, Return then acts on it.
            if (QWidget* field = firstField(screen_)) {
                field->setFocus(Qt::TabFocusReason);
            } else if (fallback_ && fallback_->isEnabled()) {
                fallback_->setFocus(Qt::OtherFocusReason);
            }
        }
        return false;
    }

private:
    QWidget* screen_;
    QPointer<QWidget> fallback_;
};

}  // namespace

QList<QWidget*> tabStops(const QWidget* container) {
    // The window's focus chain, from the container round to it again, kept to its controls.
    QList<QWidget*> stops;
    QWidget* w = container->nextInFocusChain();
    while (w && w != container) {
        const bool stop = container->isAncestorOf(w) && !w->focusProxy() && w->isEnabled() &&
                          w->isVisibleTo(container) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
        if (stop) stops.append(w);
        w = w->nextInFocusChain();
    }
    return stops;
}

QWidget* firstField(const QWidget* container) {
    const QList<QWidget*> stops = tabStops(container);
    const auto field = std::find_if(stops.begin(), stops.end(),
                                    [](QWidget* stop) { return stop->testAttribute(Qt::WA_InputMethodEnabled); });
    return field != stops.end() ? *field : nullptr;
}

void onAppearing(QWidget* screen, QWidget* fallback) { new AppearingFocus(screen, fallback); }

}  // namespace kavrel::KavrelFirstFocus

#include "KavrelFirstFocus.moc"
