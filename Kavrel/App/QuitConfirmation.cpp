#include "Kavrel/App/QuitConfirmation.hpp"

#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/App/ShellDialog.hpp"

namespace kavrel {

QuitConfirmation::QuitConfirmation(MainWindow& window, const KavrelCopy& copy, std::function<bool()> recordingLive,
                                   std::function<void()> quit, QObject* parent)
    : QObject(parent), window_(window), copy_(copy), recordingLive_(std::move(recordingLive)), quit_(std::move(quit)) {}

void QuitConfirmation::request() {
    if (!recordingLive_()) {
        quit_();
        return;
    }
    window_.present();
    KavrelModalHost::Options options;
    options.eyebrow = copy_.text("mac.quit_confirm_eyebrow");
    options.title = copy_.text("mac.quit_confirm_title");
    options.description = copy_.text("mac.quit_confirm_body");
    options.maxWidth = 420;
    ShellDialog::present(&window_, options,
                         {{QStringLiteral("quitConfirmQuit"), copy_.text("mac.quit_confirm_quit"),
                           KavrelButtonVariant::destructive, quit_},
                          {QStringLiteral("quitConfirmCancel"), copy_.text("mac.quit_confirm_cancel"),
                           KavrelButtonVariant::ghost, {}}});
}

}  // namespace kavrel
