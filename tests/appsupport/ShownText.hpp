#pragma once

#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <vector>

namespace kavrel::test {

/// A text on screen below some root widget, and why it is not shown whole (empty when it is).
struct ShownText {
    QString text;
    QString cutOff;
};

namespace shown_text_detail {

/// Why `widget` is not shown whole inside `root`: too small for what it holds, or reaching out
/// of one of the widgets it lies in.
inline QString clipping(const QWidget& widget, const QWidget& root, QSize needed, bool wraps) {
    if (wraps) {
        if (widget.heightForWidth(widget.width()) > widget.height()) return QStringLiteral("wrapped text cut off below");
    } else if (needed.width() > widget.width() || needed.height() > widget.height()) {
        return QStringLiteral("needs %1x%2, has %3x%4")
            .arg(needed.width())
            .arg(needed.height())
            .arg(widget.width())
            .arg(widget.height());
    }
    const QWidget* inner = &widget;
    QRect area = widget.rect();
    while (inner != &root && inner->parentWidget()) {
        area.translate(inner->pos());
        inner = inner->parentWidget();
        if (!inner->rect().contains(area)) {
            return QStringLiteral("reaches out of %1").arg(inner->objectName().isEmpty()
                                                               ? QString::fromLatin1(inner->metaObject()->className())
                                                               : inner->objectName());
        }
    }
    return {};
}

}  // namespace shown_text_detail

/// Every text a user can read below `root` as it is laid out now: the visible labels and the
/// visible buttons with a text of their own.
inline std::vector<ShownText> shownTexts(const QWidget& root) {
    using shown_text_detail::clipping;
    std::vector<ShownText> texts;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root)) continue;
        if (const auto* label = qobject_cast<const KavrelLabel*>(widget)) {
            if (!label->text().isEmpty())
                texts.push_back({label->text(), clipping(*label, root, label->sizeHint(), label->wraps())});
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (!label->text().isEmpty())
                texts.push_back({label->text(), clipping(*label, root, label->sizeHint(), label->wordWrap())});
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            if (!button->text().isEmpty())
                texts.push_back(
                    {button->text(), clipping(*button, root, button->sizeHint(), button->hasHeightForWidth())});
        }
    }
    return texts;
}

/// The texts below `root` that are not shown whole, each with why: empty when all are.
inline std::vector<std::string> textsCutOff(const QWidget& root) {
    std::vector<std::string> cut;
    for (const ShownText& text : shownTexts(root)) {
        if (!text.cutOff.isEmpty()) cut.push_back((text.text + QStringLiteral(": ") + text.cutOff).toStdString());
    }
    return cut;
}

/// Whether `text` is on screen below `root`, whole.
inline bool showsWhole(const QWidget& root, const QString& text) {
    for (const ShownText& shown : shownTexts(root)) {
        if (shown.text == text && shown.cutOff.isEmpty()) return true;
    }
    return false;
}

}  // namespace kavrel::test
