/*
 * Builds the dashboard's hints by filling a FloatingCoachmark with a small column of labels. The
 * two tailed hints share one title-and-body column, while the report options card lays out its
 * own, with a kicker line and a button. Texts are read from the catalogue once, at the moment a
 * hint is built. The functions keep nothing themselves: the dismiss callback moves into the mark,
 * and the open callback into the button's handler.
 */
#include "Kavrel/Features/Dashboard/DashboardCoachmarks.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace kavrel::DashboardCoachmarks {

namespace {

KavrelLabel* title(const QString& text) {
    auto* label = new KavrelLabel(text, KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                  KavrelColor::textOnAccent);
    label->setWrapping(true);
    label->setObjectName(QStringLiteral("coachmarkTitle"));
    return label;
}

// Secondary lines: the accent's text colour at three quarters.
KavrelLabel* muted(const QString& text, KavrelTextStyle style) {
    auto* label = new KavrelLabel(text, style, KavrelColor::textOnAccent);
    label->setWrapping(true);
    // The effect dims the label as a whole, so the colour itself stays the plain accent text
    // colour. The label owns the effect and deletes it with itself.
    auto* effect = new QGraphicsOpacityEffect(label);
    effect->setOpacity(0.75);
    label->setGraphicsEffect(effect);
    return label;
}

// Returns a widget without a parent; the caller has to place it in something that will own it.
QWidget* titledBody(const QString& titleText, const QString& bodyText) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(title(titleText));
    auto* body = muted(bodyText, KavrelTextStyle::subtext);
    body->setObjectName(QStringLiteral("coachmarkBody"));
    layout->addWidget(body);
    return content;
}

}  // namespace

FloatingCoachmark* firstRecording(std::function<void()> onDismiss, QWidget* parent) {
    const auto& copy = KavrelCopy::shared();
    auto* mark = new FloatingCoachmark(FloatingCoachmark::TailEdge::bottom, std::move(onDismiss),
                                       titledBody(copy.text("dashboard.education_record_title"),
                                                  copy.text("mac.dash_edu_record_body")),
                                       parent);
    mark->setObjectName(QStringLiteral("firstRecordingCoachmark"));
    // Caps the width so that a long body wraps instead of stretching the hint.
    mark->setMaximumWidth(320);
    return mark;
}

FloatingCoachmark* processingStatus(std::function<void()> onDismiss, QWidget* parent) {
    const auto& copy = KavrelCopy::shared();
    auto* mark = new FloatingCoachmark(FloatingCoachmark::TailEdge::top, std::move(onDismiss),
                                       titledBody(copy.text("dashboard.education_status_title"),
                                                  copy.text("mac.dash_edu_status_body")),
                                       parent);
    mark->setObjectName(QStringLiteral("processingStatusCoachmark"));
    return mark;
}

FloatingCoachmark* reportSettings(std::function<void()> onDismiss, std::function<void()> onOpen, QWidget* parent) {
    const auto& copy = KavrelCopy::shared();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    // No automatic spacing here, since the gaps differ: 4 around the title and 12 above the
    // button.
    layout->setSpacing(0);
    layout->addWidget(muted(copy.text("dashboard.education_settings_kicker"), KavrelTextStyle::micro));
    layout->addSpacing(4);
    layout->addWidget(title(copy.text("dashboard.education_settings_title")));
    layout->addSpacing(4);
    layout->addWidget(muted(copy.text("dashboard.education_settings_body"), KavrelTextStyle::subtext));
    layout->addSpacing(12);
    auto* button = new KavrelButton(copy.text("dashboard.education_settings_action"),
                                    KavrelButtonStyle{KavrelButtonVariant::secondary, KavrelButtonSize::s, false});
    button->setObjectName(QStringLiteral("reportSettingsOpenButton"));
    button->setAccessibleName(button->text());
    // The button is also the connection's context, so the handler goes when the button does. An
    // empty callback is allowed and makes a press do nothing.
    QObject::connect(button, &KavrelButton::clicked, button, [open = std::move(onOpen)] {
        if (open) open();
    });
    // Left alignment keeps the button at its own width; without it the column would stretch it
    // from edge to edge.
    layout->addWidget(button, 0, Qt::AlignLeft);
    auto* mark = new FloatingCoachmark(std::nullopt, std::move(onDismiss), content, parent);
    mark->setObjectName(QStringLiteral("reportSettingsCard"));
    return mark;
}

}  // namespace kavrel::DashboardCoachmarks
