#pragma once

#include <QString>
#include <QWidget>

namespace kavrel {

/// The small capsule that names a template's generation state in its row: danger colours for
/// a failed generation, quiet grey otherwise.
class TemplateStatusChip final : public QWidget {
    Q_OBJECT
public:
    TemplateStatusChip(const QString& text, bool failed, QWidget* parent = nullptr);

    /// Shows another state; the same one again changes nothing.
    void setContent(const QString& text, bool failed);

    QString text() const { return text_; }
    bool failed() const { return failed_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool failed_;
};

}  // namespace kavrel
