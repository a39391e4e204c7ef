/*
 * Puts a kept recording into words and asks, in a modal over a window, whether to give it up.
 * present takes down earlier questions, which it finds by object name, then words the new one
 * through nameOf and shows it. The callbacks are made before the modal exists, so they reach it
 * through a shared guarded pointer that is filled in just before the modal is presented.
 */
#include "Kavrel/Features/Shared/DiscardRecordingQuestion.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"

#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <memory>

namespace kavrel::DiscardRecordingQuestion {

namespace {

const QString questionName = QStringLiteral("discardRecordingQuestion");

QString lengthText(std::int64_t seconds) {
    const auto& copy = KavrelCopy::shared();
    if (seconds < 60) return copy.text("mac.kept_length_seconds", {{u"seconds", QString::number(seconds)}});
    // 200 seconds gives 3 minutes and 20 seconds. Hours are not split off, so 3700 seconds reads
    // as 61 minutes and 40 seconds.
    return copy.text("mac.kept_length_minutes",
                     {{u"minutes", QString::number(seconds / 60)}, {u"seconds", QString::number(seconds % 60)}});
}

}  // namespace

QString nameOf(const KeptRecording& recording) {
    const auto& copy = KavrelCopy::shared();
    const QString subject =
        recording.meetingName && !recording.meetingName->empty()
            ? copy.text("mac.kept_recording_named", {{u"name", TextCut::shown(*recording.meetingName, TextCut::meetingName)}})
            : copy.text("mac.kept_recording");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(recording.startedAt.time_since_epoch()).count();
    // Qt gives local time here, so the date and hour follow the user's time zone.
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(ms);
    QString name = copy.text("mac.kept_recording_when",
                             {{u"recording", subject},
                              {u"date", started.toString(copy.text("mac.kept_recording_date_format"))},
                              {u"time", started.toString(QStringLiteral("HH:mm"))}});
    // A known length of zero is still shown; only a missing one leaves the parentheses out.
    if (recording.seconds) name += QStringLiteral(" (") + lengthText(*recording.seconds) + QStringLiteral(")");
    return name;
}

KavrelModalModifier* present(QWidget* window, const KeptRecording& recording, std::function<void()> discard) {
    if (!window) return nullptr;
    for (auto* shown : window->findChildren<KavrelModalModifier*>(questionName, Qt::FindDirectChildrenOnly)) {
        shown->setPresented(false);
        shown->deleteLater();
    }
    const auto& copy = KavrelCopy::shared();
    KavrelModalHost::Options options;
    options.title = copy.text("mac.discard_confirm_title");
    options.description = copy.text("mac.discard_confirm_body", {{u"recording", nameOf(recording)}});
    options.maxWidth = 420;
    // Keeping it is what Return does: giving a recording up takes a deliberate press.
    options.defaultAction = 1;
    // Filled once kavrelModal has returned. The QPointer turns null when the modal is destroyed,
    // so a late close does nothing.
    auto holder = std::make_shared<QPointer<KavrelModalModifier>>();
    const auto close = [holder] {
        if (!*holder) return;
        (*holder)->setPresented(false);
        (*holder)->deleteLater();
    };
    KavrelModalModifier* question = kavrelModal(
        window, options, nullptr,
        [close, discard = std::move(discard)] {
            const auto& texts = KavrelCopy::shared();
            auto* discardButton = new KavrelButton(
                texts.text("mac.discard_confirm_yes"),
                KavrelButtonStyle{KavrelButtonVariant::destructive, KavrelButtonSize::xl, true});
            discardButton->setObjectName(QStringLiteral("discardRecordingConfirm"));
            discardButton->setAccessibleName(discardButton->text());
            // The question closes before discard runs. Its deletion is only scheduled, so it is
            // not destroyed under the running click handler.
            QObject::connect(discardButton, &QAbstractButton::clicked, discardButton, [close, discard] {
                close();
                if (discard) discard();
            });
            auto* keepButton = new KavrelButton(texts.text("mac.discard_confirm_no"),
                                                KavrelButtonStyle{KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
            keepButton->setObjectName(QStringLiteral("discardRecordingKeep"));
            keepButton->setAccessibleName(keepButton->text());
            QObject::connect(keepButton, &QAbstractButton::clicked, keepButton, close);
            // The order matters: defaultAction is 1, counted from zero, so the keep button has to
            // stay second.
            return QList<QWidget*>{discardButton, keepButton};
        },
        [holder] {
            if (*holder) (*holder)->deleteLater();
        });
    // The next call to present finds this question by this name, among the window's direct
    // children only.
    question->setObjectName(questionName);
    *holder = question;
    question->setPresented(true);
    return question;
}

}  // namespace kavrel::DiscardRecordingQuestion
