/*
 * Decides whether a quit can go ahead at once or must be asked about. request reads the stage
 * afresh, quits directly when nothing is under way, and otherwise brings the main window forward
 * and puts a ShellDialog over it with the texts keysFor picks. The quit callback runs only from
 * there or from the dialog's quit button.
 */
#include "Kavrel/App/QuitConfirmation.hpp"

#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/App/ShellDialog.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"

namespace kavrel {

namespace {

struct QuitQuestionKeys {
    const char* eyebrow;
    const char* body;
    const char* quit;
    const char* cancel;
};

QuitQuestionKeys keysFor(QuitStage stage) {
    switch (stage) {
        case QuitStage::paused:
            return {"mac.quit_confirm_paused_eyebrow", "mac.quit_confirm_paused_body", "mac.quit_confirm_quit_now",
                    "mac.quit_confirm_paused_cancel"};
        case QuitStage::finishing:
            return {"mac.quit_confirm_finish_eyebrow", "mac.quit_confirm_finish_body", "mac.quit_confirm_quit_now",
                    "mac.quit_confirm_finish_cancel"};
        case QuitStage::recording:
        case QuitStage::nothing: break;
    }
    // Serves a running recording. The nothing stage lands here too, but request has already quit
    // in that case.
    return {"mac.quit_confirm_eyebrow", "mac.quit_confirm_body", "mac.quit_confirm_quit", "mac.quit_confirm_cancel"};
}

}  // namespace

QuitConfirmation::QuitConfirmation(MainWindow& window, const KavrelCopy& copy, std::function<QuitStage()> stage,
                                   std::function<void()> quit, QObject* parent)
    : QObject(parent), window_(window), copy_(copy), stage_(std::move(stage)), quit_(std::move(quit)) {}

void QuitConfirmation::request() {
    const QuitStage stage = stage_();
    if (stage == QuitStage::nothing) {
        quit_();
        return;
    }
    const QuitQuestionKeys keys = keysFor(stage);
    // The window may be hidden in the tray, and a question over a hidden window would go unseen.
    window_.present();
    KavrelModalHost::Options options;
    options.eyebrow = copy_.text(keys.eyebrow);
    options.title = copy_.text("mac.quit_confirm_title");
    options.description = copy_.text(keys.body);
    options.maxWidth = 420;
    // Cancel carries an empty action: the button only closes the dialog.
    ShellDialog::present(&window_, options,
                         {{QStringLiteral("quitConfirmQuit"), copy_.text(keys.quit), KavrelButtonVariant::destructive, quit_},
                          {QStringLiteral("quitConfirmCancel"), copy_.text(keys.cancel), KavrelButtonVariant::ghost, {}}});
}

}  // namespace kavrel
