/*
 * Builds a menu of text rows under an optional workspace name, on a floating surface. The
 * constructor decides once which rows exist, from the model's restriction flag and from whether an
 * update callback was given, and ties each to one of the callbacks or to the model. It then sets a
 * fixed width from the widest row. Only the header can change afterwards, through
 * setWorkspaceName.
 */
#include "Kavrel/Features/Shell/FooterMenuPanel.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/FloatingPanelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/SupportContact.hpp"

#include <QPainter>

#include <algorithm>
#include <vector>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// Returned without a parent; the layout it is added to gives it one.
QWidget* separator() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(new V7Hairline);
    return holder;
}

}  // namespace

FooterMenuRow::FooterMenuRow(const QString& title, std::function<void()> action, QWidget* parent)
    : KavrelPressable(parent) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty action is not connected, since calling an empty std::function throws. Such a row
    // still hovers and takes clicks but does nothing.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// The 20 is the 10 on each side that paintEvent leaves free, and the format has to match the one
// used there or the text may not fit. A text 133.4 wide gives 134 + 20 = 154.
QSize FooterMenuRow::sizeHint() const {
    const auto format = KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600);
    return {int(std::ceil(KavrelTextPainter::width(text(), format))) + 20,
            int(std::ceil(KavrelTextPainter::lineHeight(format))) + 16};
}

void FooterMenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovering()) painter.fillPath(KavrelShapes::continuousRect(QRectF(rect()), 8), KavrelColor::pressed.color());
    const auto format = KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600);
    KavrelTextPainter::drawLine(painter, QRectF(rect()).adjusted(10, 0, -10, 0), text(), format,
                                KavrelColor::textPrimary.color());
}

FooterMenuPanel::FooterMenuPanel(AppModel& model, const std::optional<QString>& workspaceName,
                                 std::function<void()> close, std::function<void(SidebarSection)> navigate,
                                 std::function<void()> help, std::function<void()> checkForUpdates,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("footerMenuPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new FloatingPanelSurface(16, KavrelShadow::e3);
    outer->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    header_ = new QWidget;
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto* namePadding = new QWidget;
    auto* nameLayout = new QVBoxLayout(namePadding);
    nameLayout->setContentsMargins(10, 6, 10, 6);
    headerName_ = new KavrelLabel(QString(), KavrelTextFormat::of(KavrelTextStyle::caption).withWeight(600),
                                  KavrelColor::textSecondary);
    headerName_->setObjectName(QStringLiteral("footerMenuWorkspaceName"));
    // The name's own width is ignored, so a long workspace name does not widen the panel; the rows
    // alone decide that.
    headerName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    nameLayout->addWidget(headerName_);
    headerColumn->addWidget(namePadding);
    // Inside the header, so that the line disappears together with the name.
    headerColumn->addWidget(separator());
    column->addWidget(header_);
    setWorkspaceName(workspaceName);
    const auto& copy = KavrelCopy::shared();
    std::vector<FooterMenuRow*> rows;
    // Rows appear in the order of these calls, and each is also collected for the width worked out
    // at the end.
    auto addRow = [&](const QString& title, const char* objectName, std::function<void()> action) {
        auto* row = new FooterMenuRow(title, std::move(action));
        row->setObjectName(QString::fromLatin1(objectName));
        column->addWidget(row);
        rows.push_back(row);
    };
    // Read once: a later change in the model does not add or remove these rows. Both lead to the
    // team section.
    if (!model.isRestrictedOrgMember()) {
        addRow(copy.text("mac.footer_invite"), "footerInviteRow", [navigate] { navigate(SidebarSection::team); });
        addRow(copy.text("mac.footer_templates"), "footerTemplatesRow", [navigate] { navigate(SidebarSection::team); });
    }
    // The navigating rows do not call close themselves, unlike those below, so closing is left to
    // the navigate callback. That callback is called unchecked and must not be empty.
    addRow(copy.text("dashboard.menu_settings"), "footerSettingsRow", [navigate] { navigate(SidebarSection::settings); });
    if (checkForUpdates) {
        addRow(copy.text("mac.menu_check_updates"), "footerUpdatesRow", [close, checkForUpdates] {
            close();
            checkForUpdates();
        });
    }
    column->addWidget(separator());
    addRow(QStringLiteral("Help — ") + QString::fromUtf8(SupportContact::email.data(), qsizetype(SupportContact::email.size())),
           "footerHelpRow", [close, help] {
               close();
               if (help) help();
           });
    // Held as a plain pointer, so the model must outlive the panel.
    AppModel* target = &model;
    addRow(copy.text("account.logout"), "footerSignOutRow", [close, target] {
        // Closed first, so the menu is told to go before signing out begins.
        close();
        target->signOut();
    });
    // As wide as the sidebar allows, and wider where a row needs it: the help row carries the
    // whole support address.
    int widest = 0;
    // Taken from the size hints, since the rows have not been laid out yet. A widest row of 300
    // needs 300 + 4 + 4 = 308, which is used when it exceeds panelWidth.
    for (const auto* row : rows) widest = std::max(widest, row->sizeHint().width());
    const QMargins inset = column->contentsMargins();
    setFixedWidth(std::max(panelWidth, widest + inset.left() + inset.right()));
}

// No name hides the whole header, while an empty string keeps it with a blank label. The size is
// adjusted because the height changes with the header.
void FooterMenuPanel::setWorkspaceName(const std::optional<QString>& name) {
    headerName_->setText(name.value_or(QString()));
    header_->setVisible(name.has_value());
    adjustSize();
}

// Asks whether the header would show along with the panel; isVisible() would be false for as long
// as the panel itself is hidden.
QString FooterMenuPanel::workspaceName() const { return header_->isVisibleTo(this) ? headerName_->text() : QString(); }

QStringList FooterMenuPanel::rowTitles() const {
    QStringList titles;
    for (auto* row : findChildren<FooterMenuRow*>()) titles << row->text();
    return titles;
}

}  // namespace kavrel
