#pragma once

#include <QWidget>

namespace kavrel {

class KavrelLabel;

/// The meeting prompt's pill: the detected name, the question, "Opnemen", "Nu niet", close, and
/// the link that excludes the application. The name is shown as plain text.
class MeetingPromptContent final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingPromptContent(const QString& appName, QWidget* parent = nullptr);

    QString appName() const { return appName_; }
    QSize sizeHint() const override;

signals:
    void recordRequested();
    void dismissRequested();
    void muteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString appName_;
};

}  // namespace kavrel
