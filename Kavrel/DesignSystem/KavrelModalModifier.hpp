#pragma once

#include "Kavrel/DesignSystem/KavrelModalHost.hpp"

#include <QObject>
#include <QPointer>

namespace kavrel {

/// Shows a dialog over a widget while its presented flag is true (`kavrelModal(isPresented:…)`).
/// Presenting builds a new host (content and actions are built then) and fades it in over
/// 0.12 s; closing it from the dialog first sets the flag to false (announced through
/// `presentedChanged`) and then runs the extra dismiss action, if any.
class KavrelModalModifier final : public QObject {
    Q_OBJECT
public:
    using ContentBuilder = std::function<QWidget*()>;
    using ActionsBuilder = std::function<QList<QWidget*>()>;

    KavrelModalModifier(QWidget* over, KavrelModalHost::Options options, ContentBuilder content,
                        ActionsBuilder actions, std::function<void()> onDismissAction = {});

    bool isPresented() const { return presented_; }
    void setPresented(bool presented);
    /// The host on screen while presented.
    KavrelModalHost* host() const { return host_; }

signals:
    void presentedChanged(bool presented);

private:
    QPointer<QWidget> over_;
    KavrelModalHost::Options options_;
    ContentBuilder content_;
    ActionsBuilder actions_;
    std::function<void()> onDismissAction_;
    bool presented_ = false;
    QPointer<KavrelModalHost> host_;
};

/// Attaches a modal presenter to `over` (owned by it).
KavrelModalModifier* kavrelModal(QWidget* over, KavrelModalHost::Options options,
                                 KavrelModalModifier::ContentBuilder content,
                                 KavrelModalModifier::ActionsBuilder actions,
                                 std::function<void()> onDismissAction = {});

}  // namespace kavrel
