/*
 * Swaps the one error message of a layout slot: the old one goes first, then a new one is built
 * unless the text is empty. The caller must keep the returned pointer in place of the one passed
 * in.
 */
#include "Kavrel/Features/Settings/EmailChangeErrorSlot.hpp"

#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"

#include <QVBoxLayout>

namespace kavrel {

InlineMessage* replaceEmailChangeError(QVBoxLayout* slot, InlineMessage* shown, const QString& text,
                                       const QString& objectName) {
    LayoutContent::discard(shown);  // at once, so a lookup finds only the message shown
    if (text.isEmpty()) return nullptr;
    auto* message = new InlineMessage(InlineMessage::Variant::error, text);
    message->setObjectName(objectName);
    slot->addWidget(message);
    message->show();
    return message;
}

}  // namespace kavrel
