/*
 * Puts up a modal notice with a shortened address and two buttons, one to copy the full address
 * and one to close. Each call first retires any earlier notice, which it finds by object name
 * among the window's direct children. The callbacks are built before the notice exists, so they
 * reach it through a shared, guarded pointer that is filled in before the notice is presented.
 */
#include "Kavrel/Features/Shared/UnopenedAddressNotice.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <memory>

namespace kavrel::UnopenedAddressNotice {

namespace {
// The key by which a later call finds the notice; the same name has to be set on each new one.
const QString noticeName = QStringLiteral("unopenedAddressNotice");
}  // namespace

// The notice deletes itself after closing, so a caller that keeps the returned pointer should
// guard it.
KavrelModalModifier* present(QWidget* window, const QUrl& address) {
    if (!window) return nullptr;
    for (auto* shown : window->findChildren<KavrelModalModifier*>(noticeName, Qt::FindDirectChildrenOnly)) {
        shown->setPresented(false);
        shown->deleteLater();
    }
    const auto& copy = KavrelCopy::shared();
    KavrelModalHost::Options options;
    options.title = copy.text("mac.address_not_opened_title");
    options.description = copy.text("mac.address_not_opened_body");
    options.maxWidth = 420;
    // What the browser needs is copied whole; what is shown of an address from outside is cut.
    const QString whole = address.toString(QUrl::FullyEncoded);
    // The display form is easier to read than the percent-encoded one, and is held to one line of
    // at most 400 UTF-16 units plus the "…".
    const QString shown = TextCut::shown(address.toDisplayString(), TextCut::address);
    // Shared by the lambdas below, which are copied before there is a notice to point to. The
    // QPointer turns null once the notice is destroyed, and closing then does nothing.
    auto holder = std::make_shared<QPointer<KavrelModalModifier>>();
    const auto close = [holder] {
        if (!*holder) return;
        (*holder)->setPresented(false);
        (*holder)->deleteLater();
    };
    KavrelModalModifier* notice = kavrelModal(
        window, options,
        [shown] {
            auto* label = new KavrelLabel(shown, KavrelTextStyle::subtext, KavrelColor::textPrimary);
            label->setObjectName(QStringLiteral("unopenedAddress"));
            label->setWrapping(true);
            return label;
        },
        [whole, close] {
            const auto& texts = KavrelCopy::shared();
            auto* copyButton = new KavrelButton(texts.text("mac.address_copy"),
                                                KavrelButtonStyle{KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
            copyButton->setObjectName(QStringLiteral("copyAddressButton"));
            copyButton->setAccessibleName(copyButton->text());
            // The notice stays open after copying; only the button's text changes to confirm it.
            // The accessible name is set again because it does not follow the text by itself.
            QObject::connect(copyButton, &QAbstractButton::clicked, copyButton, [copyButton, whole] {
                QGuiApplication::clipboard()->setText(whole);
                copyButton->setText(KavrelCopy::shared().text("mac.address_copied"));
                copyButton->setAccessibleName(copyButton->text());
            });
            auto* closeButton = new KavrelButton(texts.text("mac.close"),
                                                 KavrelButtonStyle{KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
            closeButton->setObjectName(QStringLiteral("closeAddressNoticeButton"));
            closeButton->setAccessibleName(closeButton->text());
            QObject::connect(closeButton, &QAbstractButton::clicked, closeButton, close);
            return QList<QWidget*>{copyButton, closeButton};
        },
        [holder] {
            // Only deletes, without calling setPresented. Asking for deletion again after close
            // has done so is harmless, as deleteLater takes effect once.
            if (*holder) (*holder)->deleteLater();
        });
    notice->setObjectName(noticeName);
    *holder = notice;
    notice->setPresented(true);
    return notice;
}

}  // namespace kavrel::UnopenedAddressNotice
