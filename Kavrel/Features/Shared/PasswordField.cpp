/*
 * Builds a password field out of a text field and, when wanted, an eye button laid over it. A
 * click on the eye flips the field's own flag through setRevealed, which passes the new state on
 * to both the echo mode and the eye, so the two change together. The eye is in no layout: an event
 * filter on the text field moves it after each resize, move or show. Destruction empties the text
 * with the edit's signals blocked.
 */
#include "Kavrel/Features/Shared/PasswordField.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>

namespace kavrel {

namespace {

/// The eye over the field's edge: a bare icon in a 36 by 36 area that is wholly clickable.
class RevealToggle final : public KavrelPressable {
    Q_OBJECT
public:
    explicit RevealToggle(QWidget* parent) : KavrelPressable(parent) {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // Does not return early on an unchanged value: the constructor's first call with false is what
    // gives the eye its accessible name. The name tells what a click will do, so it is the "hide"
    // text while the password is shown.
    void setRevealed(bool revealed) {
        revealed_ = revealed;
        setAccessibleName(KavrelCopy::shared().text(revealed ? "onboarding.outcome.account_link.hide_password"
                                                             : "onboarding.outcome.account_link.show_password"));
        update();
    }
    bool revealed() const { return revealed_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 20 by 20 icon sits 8 in from each side of the 36 by 36 area (8 + 20 + 8).
        KavrelIcon::paint(painter, QRectF(8, 8, 20, 20), revealed_ ? Lucide::eyeOff : Lucide::eye, 20,
                          KavrelColor::textSecondary.color());
    }

private:
    bool revealed_ = false;
};

/// Keeps the eye over the field, 8 from its trailing edge, wherever the field goes.
class EyePlacer final : public QObject {
    Q_OBJECT
public:
    EyePlacer(QWidget* field, QWidget* eye) : QObject(field), eye_(eye) { field->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show) {
            // The cast holds because the filter is installed on the field alone. Its geometry is
            // in the coordinates of the parent it shares with the eye, so the result can go
            // straight to move().
            auto* field = static_cast<QWidget*>(watched);
            // QRect::right() is the last pixel inside, hence the + 1. A field at 0 that is 300
            // wide has right() 299, so the eye goes to 299 - 8 - 36 + 1 = 256 and ends at 291,
            // leaving 8 pixels free.
            eye_->move(field->geometry().right() - 8 - eye_->width() + 1,
                       field->geometry().center().y() - eye_->height() / 2 + 1);
            eye_->raise();
        }
        // Returning false lets the field still handle the event itself.
        return false;
    }

private:
    QWidget* eye_;
};

}  // namespace

PasswordField::PasswordField(const QString& placeholder, bool revealable, QWidget* parent)
    : QWidget(parent), field_(new KavrelTextField(placeholder)) {
    KavrelLineEdit* edit = field_->lineEdit();
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
    edit->setAccessibleName(placeholder);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field_);
    // Without the eye reveal_ stays null, and setRevealed then changes the echo mode only.
    if (!revealable) return;
    auto* toggle = new RevealToggle(this);
    toggle->setRevealed(false);
    reveal_ = toggle;
    // Keep typed text clear of the eye.
    edit->setTextMargins(0, 0, 36, 0);
    connect(toggle, &QAbstractButton::clicked, this, [this] { setRevealed(!revealed_); });
    new EyePlacer(field_, toggle);
}

PasswordField::~PasswordField() {
    // What was typed does not outlive the screen. Wiped quietly: the screen that listens to the
    // field is already half destroyed when its children go.
    const QSignalBlocker quiet(field_->lineEdit());
    field_->lineEdit()->clear();
}

KavrelLineEdit* PasswordField::lineEdit() const { return field_->lineEdit(); }

QString PasswordField::text() const { return field_->lineEdit()->text(); }

// The one place that changes the flag, the echo mode and the eye. The cast is valid because
// reveal_ is either null or the RevealToggle made in the constructor.
void PasswordField::setRevealed(bool revealed) {
    revealed_ = revealed;
    field_->lineEdit()->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    if (auto* toggle = static_cast<RevealToggle*>(reveal_)) toggle->setRevealed(revealed);
}

}  // namespace kavrel

#include "PasswordField.moc"
