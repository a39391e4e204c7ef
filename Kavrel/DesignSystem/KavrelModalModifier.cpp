/*
 * Keeps a dialog over a widget in step with one presented flag. Setting it builds a host, content
 * and actions included, and fades it in; clearing it ends the host's hold on the keyboard, fades
 * it out and then deletes it. A dismissal from inside the dialog takes the same path through
 * setPresented.
 */
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"

#include <QWidget>

namespace kavrel {

KavrelModalModifier* kavrelModal(QWidget* over, KavrelModalHost::Options options,
                                 KavrelModalModifier::ContentBuilder content,
                                 KavrelModalModifier::ActionsBuilder actions, std::function<void()> onDismissAction) {
    return new KavrelModalModifier(over, std::move(options), std::move(content), std::move(actions),
                                   std::move(onDismissAction));
}

KavrelModalModifier::KavrelModalModifier(QWidget* over, KavrelModalHost::Options options, ContentBuilder content,
                                         ActionsBuilder actions, std::function<void()> onDismissAction)
    : QObject(over), over_(over), options_(std::move(options)), content_(std::move(content)),
      actions_(std::move(actions)), onDismissAction_(std::move(onDismissAction)) {}

void KavrelModalModifier::setPresented(bool presented) {
    if (presented == presented_) return;
    presented_ = presented;
    if (presented) {
        if (over_) {
            auto* host = new KavrelModalHost(
                options_,
                [this] {
                    setPresented(false);
                    if (onDismissAction_) onDismissAction_();
                },
                content_ ? content_() : nullptr, actions_ ? actions_() : QList<QWidget*>{}, over_);
            host_ = host;
            // The host starts with presence 1, so it is set to 0 before show; otherwise it could
            // appear at full strength before the fade.
            host->setPresence(0);
            host->show();
            host->fadeTo(1);
        }
    } else if (host_) {
        KavrelModalHost* leaving = host_;
        // Cleared before the fade, so host() no longer returns the leaving dialog and presenting
        // again builds a separate one.
        host_ = nullptr;
        leaving->disappear();
        QPointer<KavrelModalHost> guard(leaving);
        leaving->fadeTo(0, [guard] {
            if (guard) guard->deleteLater();
        });
    }
    emit presentedChanged(presented);
}

}  // namespace kavrel
