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

void KavrelPressMemory::watch(const std::shared_ptr<const Clock>& clock) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !clock) return;
    KavrelPressMemory* memory = find();
    if (!memory) memory = new KavrelPressMemory(application);
    if (memory->clock_ == clock) return;
    memory->clock_ = clock;
    memory->last_.reset();
}

std::optional<KavrelPressMemory::Press> KavrelPressMemory::last(const Clock& clock) {
    const KavrelPressMemory* memory = find();
    if (!memory || memory->clock_.get() != &clock) return std::nullopt;
    return memory->last_;
}

bool KavrelPressMemory::eventFilter(QObject*, QEvent* event) {
    // The same press passes by once for the window and once for each widget it is offered to:
    // each time it is the same moment and place.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        last_ = Press{clock_->now(), static_cast<QMouseEvent*>(event)->globalPosition()};
    }
    return false;
}

}  // namespace kavrel
