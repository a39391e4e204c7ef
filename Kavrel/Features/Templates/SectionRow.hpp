#pragma once

#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QGraphicsOpacityEffect;
class QMimeData;

namespace kavrel {

class CheckSquare;
class KavrelLabel;
class PlainButton;

/// One row of the builder's section list: handle, position among the sections that are on,
/// check square, label, the "eigen" badge of own sections, move arrows and (own sections) the
/// remove button. It can be dragged by its id and takes drops of other rows' ids; a drag from a
/// row also carries the row's key, which tells apart sections that share an id.
class SectionRow final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> toggle;
        std::function<void()> moveUp;
        std::function<void()> moveDown;
        std::function<void()> remove;
        std::function<void()> dragEntered;
        std::function<void()> dragLeft;
        /// The dropped text (none without text) and the key of the row it was dragged from (none
        /// when it came from elsewhere); answers whether the drop is taken.
        std::function<bool(const std::optional<std::string>& text, const std::optional<std::string>& rowKey)> dropped;
    };

    /// The format in which a drag carries the key of the row it came from.
    static constexpr const char* rowKeyFormat = "application/x-kavrey-section-row";

    /// `key`: the row's key among the list's rows (`EntryKeys`); `number`: the position among the
    /// sections that are on, none when off.
    SectionRow(const TemplateBuilderConfig::Toggleable& section, std::string key, std::optional<int> number, bool first,
               bool last, Actions actions, QWidget* parent = nullptr);

    const std::string& sectionId() const { return id_; }
    const std::string& key() const { return key_; }
    /// Follows the section's on state and place; the row keeps its id, label and kind.
    void setContent(bool on, std::optional<int> number, bool first, bool last);
    void setDropHighlight(bool highlighted);
    bool hasDropHighlight() const { return highlighted_; }
    /// What a drag of this row carries: the section's id as plain text, and the row's key.
    QMimeData* dragData() const;

    KavrelLabel* numberLabel() const { return number_; }
    CheckSquare* checkSquare() const { return check_; }
    PlainButton* upButton() const { return up_; }
    PlainButton* downButton() const { return down_; }
    /// Null for built-in sections.
    PlainButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::string id_;
    std::string key_;
    bool last_ = false;
    bool highlighted_ = false;
    Actions actions_;
    std::optional<QPoint> pressAt_;
    KavrelLabel* number_ = nullptr;
    CheckSquare* check_ = nullptr;
    PlainButton* up_ = nullptr;
    PlainButton* down_ = nullptr;
    PlainButton* remove_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
};

}  // namespace kavrel
