#include "Kavrel/Features/Settings/ReleaseNoteBody.hpp"

#include "Kavrel/DesignSystem/BulletDot.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/Features/Dashboard/TipBodyLabel.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); }

QString lineTrimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.sliced(start, end - start);
}

}  // namespace

std::vector<ReleaseNoteBody::Line> ReleaseNoteBody::lines(const QString& text) {
    std::vector<Line> result;
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = lineTrimmed(piece);
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1String("- "))) result.push_back({true, line.sliced(2)});
        else result.push_back({false, line});
    }
    return result;
}

ReleaseNoteBody::ReleaseNoteBody(const QString& text, ExternalLinkOpener openLink, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("releaseNoteBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    for (const Line& line : lines(text)) {
        auto* label = new TipBodyLabel(openLink, nullptr, KavrelColor::textSecondary);
        label->setObjectName(QStringLiteral("releaseNoteLine"));
        label->setMarkdown(line.markdown);
        labels_.push_back(label);
        if (!line.bullet) {
            column->addWidget(label);
            continue;
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(9);
        auto* dotSlot = new QVBoxLayout;
        dotSlot->setContentsMargins(0, 7, 0, 0);
        dotSlot->addWidget(new BulletDot(5));
        dotSlot->addStretch(1);
        row->addLayout(dotSlot);
        row->addWidget(label, 1, Qt::AlignTop);
        column->addLayout(row);
    }
}

}  // namespace kavrel
