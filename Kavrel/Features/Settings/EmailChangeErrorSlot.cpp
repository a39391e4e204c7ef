#include "Kavrel/Features/Settings/EmailChangeErrorSlot.hpp"

#include "Kavrel/DesignSystem/InlineMessage.hpp"

#include <QVBoxLayout>

namespace kavrel {

InlineMessage* replaceEmailChangeError(QVBoxLayout* slot, InlineMessage* shown, const QString& text,
                                       const QString& objectName) {
    if (shown) {
        slot->removeWidget(shown);
        shown->hide();
        // Its name goes at once: a lookup by name finds only the message shown.
        shown->setObjectName(QString());
        shown->deleteLater();
    }
    if (text.isEmpty()) return nullptr;
    auto* message = new InlineMessage(InlineMessage::Variant::error, text);
    message->setObjectName(objectName);
    slot->addWidget(message);
    message->show();
    return message;
}

}  // namespace kavrel
