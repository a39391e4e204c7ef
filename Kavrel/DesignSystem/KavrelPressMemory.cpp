#include "Kavrel/DesignSystem/KavrelPressMemory.hpp"

#include <QCoreApplication>
#include <QMouseEvent>

namespace kavrel {

namespace {
const QString memoryName = QStringLiteral("kavrelPressMemory");
}

KavrelPressMemory::KavrelPressMemory(QObject* application) : QObject(application) {
    setObjectName(memoryName);
    application->installEventFilter(this);
}

KavrelPressMemory* KavrelPressMemory::find() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return nullptr;
    return application->findChild<KavrelPressMemory*>(memoryName, Qt::FindDirectChildrenOnly);
}

void KavrelPressMemory::watch() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || find()) return;
    new KavrelPressMemory(application);
}

std::optional<KavrelPressMemory::Press> KavrelPressMemory::last() {
    const KavrelPressMemory* memory = find();
    if (!memory) return std::nullopt;
    return memory->last_;
}

bool KavrelPressMemory::eventFilter(QObject*, QEvent* event) {
    // The same press passes by once for the window and once for each widget it is offered to,
    // each time with the same timestamp and place.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto* press = static_cast<QMouseEvent*>(event);
        last_ = Press{press->timestamp(), press->globalPosition()};
    }
    return false;
}

}  // namespace kavrel
