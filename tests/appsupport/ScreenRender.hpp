#pragma once

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"

#include <QAbstractAnimation>
#include <QTimeLine>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace kavrel::test {

/// Runs the UI thread's events until none is waiting: children shown by the last change have
/// been laid out, shown and painted, and what they posted in turn has run too. A running
/// animation keeps posting; the rounds are bounded so it cannot hold the caller.
inline void settleUntilNothingPending(int maxRounds = 200) {
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    for (int round = 0; round < maxRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
    }
}

/// Brings what moves by itself in `widget` to a state that does not depend on how fast the
/// machine ran the test: an animation with an end has reached it (the screen's own settled
/// state; under reduced motion most never start), an endless one (loading dots, a running bar)
/// stands at its first frame, and a text cursor shows without blinking.
inline void holdStill(QWidget& widget) {
    QApplication::setCursorFlashTime(0);
    const auto ending = [&widget] {
        for (const QAbstractAnimation* animation : widget.findChildren<QAbstractAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0) return true;
        }
        for (const QTimeLine* line : widget.findChildren<QTimeLine*>()) {
            if (line->state() == QTimeLine::Running && line->loopCount() > 0) return true;
        }
        return false;
    };
    // Bounds only a hang: the wait is for the animations' own end.
    const QDeadlineTimer bound(60000);
    while (ending() && !bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    settleUntilNothingPending();
    // Last, with no events run after it: each round of events lets a running animation step on by
    // the time the round took, which a busy machine makes longer.
    for (QAbstractAnimation* animation : widget.findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() < 0) animation->setCurrentTime(0);
    }
    for (QTimeLine* line : widget.findChildren<QTimeLine*>()) {
        if (line->state() == QTimeLine::Running && line->loopCount() == 0) line->setCurrentTime(0);
    }
}

/// Renders `widget` in both appearances to build/tests/screens/<area>-<name>-<light|dark>.png,
/// on a neutral backdrop so the translucent panels show their own outline.
inline void renderScreens(QWidget& widget, const QString& area, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(folder);
    for (const KavrelScheme scheme : {KavrelScheme::light, KavrelScheme::dark}) {
        // An app that follows the desktop's colour scheme sets its own when the desktop answers,
        // at a time of the bus's choosing: the scheme is set again until it holds through a
        // settled round (the rendering itself runs no events).
        constexpr int attempts = 10;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            KavrelAppearance::shared().setEffective(scheme);
            settleUntilNothingPending();
            holdStill(widget);
            if (KavrelAppearance::shared().effective() == scheme) break;
        }
        if (KavrelAppearance::shared().effective() != scheme) {
            ADD_FAILURE() << "the appearance kept changing away from the one rendered: " << name.toStdString();
        }
        const QSize size = widget.size() + QSize(48, 48);
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(scheme == KavrelScheme::dark ? QColor(0x10, 0x10, 0x10) : QColor(0xC8, 0xC8, 0xC8));
        widget.render(&image, QPoint(24, 24), QRegion(), QWidget::DrawChildren);
        image.save(folder + QLatin1Char('/') + area + QLatin1Char('-') + name +
                   (scheme == KavrelScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    }
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
}

}  // namespace kavrel::test
