#pragma once

#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

class QWidget;

namespace kavrel {

/// The presenter of at most one modal at a time. The main window owns it for its whole life and
/// hands it to the screens; `KavrelModalRouterView` shows the active entry over the window.
class KavrelModalRouter final : public QObject {
    Q_OBJECT
public:
    /// One presentation: a fresh id, and how to build the dialog's widget inside a parent.
    struct Entry {
        QUuid id;
        std::function<QWidget*(QWidget* parent)> build;
    };

    explicit KavrelModalRouter(QObject* parent = nullptr);

    const std::optional<Entry>& active() const { return active_; }

    /// Makes a new entry (a new id, also for the same dialog) the active modal, replacing any.
    void present(std::function<QWidget*(QWidget* parent)> build);
    /// Sets the active entry; none closes the modal.
    void setActive(std::optional<Entry> entry);
    void dismiss() { setActive(std::nullopt); }

signals:
    void activeChanged();

private:
    std::optional<Entry> active_;
};

}  // namespace kavrel
