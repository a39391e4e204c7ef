/*
 * Builds two error screens for a recording and connects their buttons to the coordinator and the
 * model. The recoverable one is built once in its constructor; after that refresh() reads the
 * model and changes texts and button visibility in place, first at the end of construction and
 * then on five model signals. Its detail line comes from detailText(), which settles the session
 * and send-anyway cases and leaves the rest to the static detailTextFor(). The unrecoverable
 * screen has fixed texts and no refresh.
 */
#include "Kavrel/Features/Recording/RecoverableErrorView.hpp"

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelCheckShape.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/V7Screen.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Recording/FlowStatusCard.hpp"
#include "Kavrel/Features/Shared/DiscardRecordingQuestion.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/SupportContact.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// The `card` square with the check: the audio is safe.
class SafeBadge final : public QWidget {
    Q_OBJECT
public:
    SafeBadge() {
        setFixedSize(56, 56);
        // Clicks fall through to whatever lies beneath, since the badge is only a picture.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tile is filled before the check is stroked; the other order would paint over the
        // check.
        painter.fillPath(KavrelShapes::continuousRect(rect(), 16), KavrelColor::card.color());
        KavrelCheckShape::stroke(painter, rect(), 22, 2, KavrelColor::textPrimary.color());
    }
};

}  // namespace

RecoverableErrorView::RecoverableErrorView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("recoverableErrorView"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The empty subtitle and the usual heading are only starting values: refresh() at the end of
    // the constructor writes the real detail and, after an ended session, another heading.
    title_ = new V7Title(copy("mac.err_recoverable_title"), QStringLiteral("."), QString(), 28, true, 20);
    title_->setObjectName(QStringLiteral("errorTitle"));
    column->addWidget(title_);

    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 24, std::nullopt, std::nullopt});
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    auto* safe = new QHBoxLayout();
    safe->setSpacing(16);
    safe->addWidget(new SafeBadge(), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(new KavrelLabel(copy("record.processing_audio_safe"),
                                     KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                     KavrelColor::textPrimary));
    auto* reassurance = new KavrelLabel(copy("mac.err_recoverable_safe"), KavrelTextStyle::subtext,
                                        KavrelColor::textSecondary);
    reassurance->setWrapping(true);
    texts->addWidget(reassurance);
    texts->addStretch(1);
    safe->addLayout(texts, 1);
    stack->addLayout(safe);

    retry_ = new KavrelButton(copy("record.retry_start_button"), {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
    retry_->setObjectName(QStringLiteral("errorRetryButton"));
    retry_->setLeading(new KavrelIcon(Lucide::refreshCw, 18, KavrelColor::textOnAccent), 10);
    // The handlers that need the coordinator copy this handle, so work passed to BackgroundCall
    // reaches it without reading a member of the view.
    auto coordinator = model_.env().coordinator();
    connect(retry_, &QAbstractButton::clicked, this, [this, coordinator] {
        // Only a new sign-in can finish a recording whose session ended; trying again cannot.
        if (model_.finalizeAwaitsSignIn()) {
            model_.signOut();
            return;
        }
        BackgroundCall::start(this, [coordinator] { coordinator->retryFinalize(); });
    });
    stack->addWidget(retry_);
    // Built with the other buttons but hidden by refresh() unless the model offers it, so its
    // place between retry and back stays fixed.
    sendAnyway_ = new KavrelButton(copy("mac.err_send_anyway"), {KavrelButtonVariant::secondary, KavrelButtonSize::m, true});
    sendAnyway_->setObjectName(QStringLiteral("errorSendAnywayButton"));
    connect(sendAnyway_, &QAbstractButton::clicked, this,
            [this, coordinator] { BackgroundCall::start(this, [coordinator] { coordinator->sendFinalizeAnyway(); }); });
    stack->addWidget(sendAnyway_);
    back_ = new KavrelButton(copy("common.notfound_back"), {KavrelButtonVariant::secondary, KavrelButtonSize::m, true});
    back_->setObjectName(QStringLiteral("errorBackButton"));
    connect(back_, &QAbstractButton::clicked, this, [coordinator] { coordinator->dismissToIdle(); });
    stack->addWidget(back_);
    discard_ = new KavrelButton(copy("mac.banner_recovery_discard"), {KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
    discard_->setObjectName(QStringLiteral("errorDiscardButton"));
    discard_->setAccessibleName(discard_->text());
    connect(discard_, &QAbstractButton::clicked, this, [this] {
        // Read at the click, not when the button was built: with no failed recording left there is
        // nothing to ask about and the click does nothing.
        const auto recording = model_.failedRecording();
        if (!recording) return;
        // The id is copied out, so the callback discards the recording the question was given even
        // if the model has another failed one by then. It holds the model, not the view, and so
        // needs the model to outlive the question.
        DiscardRecordingQuestion::present(window(), *recording, [model = &model_, id = recording->recordingId] {
            model->discardRecording(id);
        });
    });
    stack->addWidget(discard_);
    column->addWidget(card);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new V7Screen(448, false, content, nullptr));

    // Must follow the creation of the title and the buttons, because refresh() uses them without
    // null checks.
    refresh();
    // One connection for each model value that refresh() and detailText() read. A further value
    // read there needs its own connection, or the screen would go stale. With the view as context,
    // Qt drops the connections when the view is destroyed.
    connect(&model_, &AppModel::missingChunksChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::startBlockerChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::finalizeAwaitsSignInChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::finalizeMaySendAnywayChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::failedRecordingChanged, this, [this] { refresh(); });
}

// The order is the rule: an ended session comes before the other causes, because the main button
// then signs out instead of retrying, and the send-anyway case comes before chunks and blocker.
QString RecoverableErrorView::detailText() const {
    if (model_.finalizeAwaitsSignIn()) return copy("mac.err_signin_detail");
    if (model_.finalizeMaySendAnyway()) return copy("mac.err_state_unknown_detail");
    return detailTextFor(model_.missingChunks(), model_.startBlocker());
}

// Depends on its arguments alone. Missing chunks win over a blocker: for chunks 4 and 7 together
// with a backend blocker the text counts 2, and the backend's message is not shown.
QString RecoverableErrorView::detailTextFor(const std::vector<std::int64_t>& missing,
                                            const std::optional<StartBlocker>& blocker) {
    if (!missing.empty()) {
        return KavrelCopy::shared().text("mac.err_missing_chunks", {{u"count", QString::number(missing.size())}});
    }
    // Only two kinds of blocker have a text of their own here; another kind, or no blocker, falls
    // through to the general failure.
    if (blocker && blocker->kind() == StartBlocker::Kind::backend) return QString::fromStdString(blocker->message());
    if (blocker && blocker->kind() == StartBlocker::Kind::storageUnavailable) return copy("mac.blocker_storage_body");
    return copy("mac.err_finalize_failed");
}

void RecoverableErrorView::refresh() {
    // The texts change in place: the title, the detail and what the main button offers.
    const bool signIn = model_.finalizeAwaitsSignIn();
    const QString heading = copy(signIn ? "mac.err_signin_title" : "mac.err_recoverable_title");
    // The title holds the heading as two coloured runs, so the plain text is remembered in
    // shownHeading_ for the comparison. It starts empty, which makes the first call set the runs.
    if (heading != shownHeading_) {
        shownHeading_ = heading;
        title_->heading()->setRuns({{heading, KavrelColor::textPrimary}, {QStringLiteral("."), KavrelColor::textSignal}});
    }
    const QString detail = detailText();
    if (title_->subtitle() && title_->subtitle()->text() != detail) title_->subtitle()->setText(detail);
    const QString action = copy(signIn ? "mac.banner_relogin" : "record.retry_start_button");
    if (retry_->text() != action) {
        retry_->setText(action);
        // Changed along with the text, or a screen reader would go on announcing the earlier
        // action.
        retry_->setAccessibleName(action);
    }
    // `isHidden`, not `isVisible`: the view may not be on screen yet.
    const bool offerSendAnyway = !signIn && model_.finalizeMaySendAnyway();
    // The two flags are opposites when the state is right, so equality means a change is due:
    // hidden (true) and offered (true) shows the button, not hidden (false) and not offered
    // (false) hides it.
    if (sendAnyway_->isHidden() == offerSendAnyway) sendAnyway_->setVisible(offerSendAnyway);
    const bool offerDiscard = model_.failedRecording().has_value();
    if (discard_->isHidden() == offerDiscard) discard_->setVisible(offerDiscard);
}

// Uses the model only to get the coordinator; the texts are set once and no signal changes them.
UnrecoverableErrorView::UnrecoverableErrorView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("unrecoverableErrorView"));
    // The length goes along with the pointer, so the conversion does not rely on a terminating
    // zero.
    const QString support = QString::fromUtf8(SupportContact::email.data(), qsizetype(SupportContact::email.size()));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new V7Title(copy("mac.err_unrecoverable_title"), QStringLiteral("."),
                                  KavrelCopy::shared().text("mac.err_unrecoverable_sub", {{u"support", support}}),
                                  28, true, 20));
    column->addWidget(new FlowStatusCard(Lucide::circleAlert, copy("mac.err_unrecoverable_tag"),
                                         KavrelCopy::shared().text("mac.err_unrecoverable_help", {{u"support", support}})));

    back_ = new KavrelButton(copy("common.notfound_back"), V7BigCTAStyle{});
    back_->setObjectName(QStringLiteral("errorBackButton"));
    auto coordinator = model_.env().coordinator();
    connect(back_, &QAbstractButton::clicked, this, [coordinator] { coordinator->dismissToIdle(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The back button is not part of the column; it is handed to the screen as a separate widget.
    outer->addWidget(new V7Screen(448, true, content, back_));
}

}  // namespace kavrel

#include "RecoverableErrorView.moc"
