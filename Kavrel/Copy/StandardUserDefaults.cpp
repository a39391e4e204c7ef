#include "Kavrel/Copy/StandardUserDefaults.hpp"

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/UserDefaultsStore.hpp"
#include "Platform/SystemLog.hpp"

#include <QStandardPaths>

namespace kavrel {

std::filesystem::path standardPreferencesFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(config.toStdString()) / "Kavrey" / "preferences.json";
}

std::shared_ptr<KeyValueStore> standardUserDefaults() {
    // Made before the composition root exists (the text catalogue reads the language first), so
    // the store gets a small logger of its own that writes straight to the system log.
    static const std::shared_ptr<KeyValueStore> store = [] {
        auto logger = std::make_shared<CoreLogger>(std::make_shared<SystemClock>(), 50);
        logger->setSink(SystemLog("core").sink());
        return std::make_shared<UserDefaultsStore>(standardPreferencesFile(), std::move(logger));
    }();
    return store;
}

}  // namespace kavrel
