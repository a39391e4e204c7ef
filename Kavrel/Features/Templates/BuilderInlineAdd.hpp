#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

namespace kavrel {

class KavrelTextField;

/// The inline add field under a builder list: a text field, "Toevoegen" and "Annuleren". It
/// only asks: the builder decides what an entry added or given up does, and keeps at most one
/// such field open.
class BuilderInlineAdd final : public QWidget {
    Q_OBJECT
public:
    explicit BuilderInlineAdd(const QString& placeholder, QWidget* parent = nullptr);

    QString text() const;
    QLineEdit* lineEdit() const;
    /// Shows the field empty, with the keyboard in it.
    void open();
    /// Hides the field and forgets what was typed.
    void close();

signals:
    /// Return in the field, or the add button.
    void addRequested();
    void cancelRequested();

private:
    KavrelTextField* field_;
};

}  // namespace kavrel
