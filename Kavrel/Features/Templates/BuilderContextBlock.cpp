/*
 * An editable context field with a label, a note and a placeholder that shows while the text is
 * empty. The editor holds the only current text: context reads it from there, and the change
 * handler compares it with the last value it saw before it emits contextChanged. The frame is
 * painted by the box behind the editor, which is why the editor itself has no frame or background.
 */
#include "Kavrel/Features/Templates/BuilderContextBlock.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFont.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelScrollBars.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/Features/Templates/BuilderBlock.hpp"

#include <QGridLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kavrel {
namespace {

/// The context box: a rounded field frame on the canvas around the editor and its placeholder.
class ContextBox final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill comes first, so that it does not cover the border.
        painter.fillPath(KavrelShapes::continuousRect(rect(), 16), KavrelColor::canvas.color());
        KavrelShapes::strokeInsideRect(painter, rect(), 16, 1, KavrelColor::borderControl.color());
    }
};

}  // namespace

BuilderContextBlock::BuilderContextBlock(const std::string& context, QWidget* parent) : QWidget(parent) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::layoutOf(this);
    block->addWidget(BuilderBlock::label(copy.text("mac.tb_context"), false));
    block->addWidget(BuilderBlock::mutedNote(copy.text("mac.tb_context_sub")));
    auto* box = new ContextBox();
    // Leaves 76 for the editor between the layout's margins of 6 above and below.
    box->setFixedHeight(76 + 12);
    editor_ = new QPlainTextEdit(box);
    editor_->setObjectName(QStringLiteral("builderContext"));
    editor_->setFrameShape(QFrame::NoFrame);
    KavrelScrollBars::apply(editor_);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    editor_->setFont(KavrelFont::inter(13, 400, false));
    // Set before the handler is connected, so filling in the initial text emits no contextChanged.
    editor_->setPlainText(QString::fromStdString(context));
    QPalette palette = editor_->palette();
    // A transparent base lets the box's rounded fill show through; an opaque one would cover it
    // with a rectangle.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, KavrelColor::textPrimary.color());
    editor_->setPalette(palette);
    auto* layers = new QGridLayout(box);
    layers->setContentsMargins(6, 6, 6, 6);
    layers->addWidget(editor_, 0, 0);
    // Over the editor, taking no clicks, so they reach the editor below.
    placeholder_ = new QWidget();
    placeholder_->setObjectName(QStringLiteral("builderContextPlaceholder"));
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inset = new QVBoxLayout(placeholder_);
    inset->setContentsMargins(5, 4, 5, 0);
    auto* hint = new KavrelLabel(copy.text("mac.tb_context_ph"), KavrelTextStyle::subtext, KavrelColor::textTertiary);
    hint->setWrapping(true);
    inset->addWidget(hint);
    // The same grid cell as the editor, so the two overlap. Added later, the placeholder lies on
    // top, and the top alignment keeps it at its own height.
    layers->addWidget(placeholder_, 0, 0, Qt::AlignTop);
    placeholder_->setVisible(context.empty());
    // The handler's own copy of the last text, kept between calls because the lambda is mutable.
    // It starts as the initial context, so the first real edit is compared with that.
    std::string shown = context;
    connect(editor_, &QPlainTextEdit::textChanged, this, [this, shown]() mutable {
        const std::string text = this->context();
        // Only a change of the text itself counts.
        if (text == shown) return;
        shown = text;
        // The placeholder is updated before the signal, so listeners already find the block in its
        // new state.
        placeholder_->setVisible(text.empty());
        emit contextChanged();
    });
    block->addWidget(box);
}

// Converted from the editor at each call, as UTF-8 with "\n" between the lines.
std::string BuilderContextBlock::context() const { return editor_->toPlainText().toStdString(); }

}  // namespace kavrel

#include "BuilderContextBlock.moc"
