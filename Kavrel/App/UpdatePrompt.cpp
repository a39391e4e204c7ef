/*
 * Turns the outcome of an update check into one dialog over the main window. The outcome's kind
 * picks the title, body and buttons from the text catalogue; then the window is brought up and the
 * dialog takes the place of the one shown before. A background outcome without a newer version
 * returns before any of this, so it neither raises the window nor displaces a question that is
 * still open.
 */
#include "Kavrel/App/UpdatePrompt.hpp"

#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/App/ShellDialog.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"

namespace kavrel {

// The window and the catalogue are kept as references, so both must outlive this object.
UpdatePrompt::UpdatePrompt(MainWindow& window, const KavrelCopy& copy,
                           std::function<void(const QUrl&)> openInBrowser, QObject* parent)
    : QObject(parent), window_(window), copy_(copy), openInBrowser_(std::move(openInBrowser)) {}

void UpdatePrompt::show(const SoftwareUpdater::Outcome& outcome, const QString& currentVersion) {
    using Kind = SoftwareUpdater::Outcome::Kind;
    if (outcome.kind != Kind::updateAvailable && !outcome.userInitiated) {
        return;  // the background check speaks only of a newer version
    }
    KavrelModalHost::Options options;
    options.maxWidth = 420;
    QList<ShellDialog::Action> actions;
    const QString ok = copy_.text("mac.update_ok");
    switch (outcome.kind) {
    case Kind::updateAvailable: {
        options.title = copy_.text("mac.update_available_title");
        // The version comes from the feed as long as the feed makes it: only what fits is shown.
        options.description =
            copy_.text("mac.update_available_body",
                       {{u"version", TextCut::shown(outcome.latestVersion, TextCut::version)}, {u"current", currentVersion}});
        // Without a strictly valid https address the download button is left out, and "later" is
        // the only answer offered.
        const QUrl page(outcome.downloadURL, QUrl::StrictMode);
        if (page.isValid() && page.scheme() == QLatin1String("https")) {
            // The closure holds its own copies of the opener and the address, because it runs long
            // after `outcome` and this call's locals are gone.
            actions.append({QStringLiteral("updateDownload"), copy_.text("mac.update_download"),
                            KavrelButtonVariant::primary, [open = openInBrowser_, page] { open(page); }});
        }
        actions.append({QStringLiteral("updateLater"), copy_.text("mac.update_later"), KavrelButtonVariant::ghost, {}});
        break;
    }
    case Kind::upToDate:
        options.title = copy_.text("mac.update_up_to_date_title");
        options.description = copy_.text("mac.update_up_to_date_body", {{u"current", currentVersion}});
        actions.append({QStringLiteral("updateOk"), ok, KavrelButtonVariant::primary, {}});
        break;
    case Kind::failed:
        options.title = copy_.text("mac.update_failed_title");
        options.description = copy_.text("mac.update_failed_body");
        actions.append({QStringLiteral("updateOk"), ok, KavrelButtonVariant::primary, {}});
        break;
    case Kind::noUpdateChannel:
        options.title = copy_.text("mac.update_no_channel_title");
        options.description = copy_.text("mac.update_no_channel_body");
        actions.append({QStringLiteral("updateOk"), ok, KavrelButtonVariant::primary, {}});
        break;
    }
    window_.present();
    ShellDialog::present(&window_, options, actions);
}

}  // namespace kavrel
