#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

class QWidget;

namespace kavrel {

class KavrelModalRouter;

/// Draws the router's active modal over all of a window's content, fading it in and out.
class KavrelModalRouterView final : public QObject {
    Q_OBJECT
public:
    KavrelModalRouterView(KavrelModalRouter* router, QWidget* window);

    /// The widget of the active entry, while it is shown.
    QWidget* current() const { return current_; }

private:
    void activeChanged();
    void leave(QWidget* widget);

    KavrelModalRouter* router_;
    QPointer<QWidget> window_;
    QPointer<QWidget> current_;
    QUuid currentId_;
};

}  // namespace kavrel
