#pragma once

#include <QWidget>
#include <string>

class QPlainTextEdit;

namespace kavrel {

/// The context block of the template builder: a rounded box with a free text editor and, while
/// it is empty, a placeholder over it.
class BuilderContextBlock final : public QWidget {
    Q_OBJECT
public:
    explicit BuilderContextBlock(const std::string& context, QWidget* parent = nullptr);

    std::string context() const;

signals:
    /// The text changed (typed, pasted or cut).
    void contextChanged();

private:
    QPlainTextEdit* editor_ = nullptr;
    QWidget* placeholder_ = nullptr;
};

}  // namespace kavrel
