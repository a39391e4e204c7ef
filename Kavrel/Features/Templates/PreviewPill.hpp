#pragma once

#include <QString>
#include <QWidget>

namespace kavrel {

/// The small capsules of the report preview: meta data with an outline, participants on a grey
/// fill, and the tags of action items (the "who" in blush, the deadline with an outline).
class PreviewPill final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { meta, stone, blushTag, tag };

    PreviewPill(Kind kind, const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QString text_;
};

}  // namespace kavrel
