#include "Kavrel/DesignSystem/KavrelFont.hpp"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QResource>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include <fontconfig/fontconfig.h>

namespace kavrel {
namespace {

struct Key {
    double size;
    double weight;
    bool tabular;
    auto operator<=>(const Key&) const = default;
};

struct Cache {
    std::mutex lock;
    std::map<Key, QFont> fonts;
    int builds = 0;
    bool registrationDone = false;
    bool registered = false;
    bool staticFaces = false;  // Inter's static faces rather than its variable font
    std::thread setUpAhead;  // reads fontconfig's configuration; joined before the first font
    // What the thread setting up ahead is told once it has read the configuration.
    enum class Toolkit { starting, started, notWaitedFor };
    std::mutex aheadLock;
    std::condition_variable aheadWake;
    Toolkit toolkit = Toolkit::starting;
    std::optional<std::pair<bool, bool>> registeredAhead;  // (registered, staticFaces); read after the join
};

Cache& cache() {
    static Cache* instance = new Cache();
    return *instance;
}

// The vendor the build writes into Inter's static faces (Kavrel/CMakeLists.txt). Where Inter's
// variable font is installed too, the font database keeps the two apart by it, and the family
// asked for names it so that a weight gets its static face rather than the installed font.
constexpr auto staticFacesFamily = "Inter [KVRY]";

bool registerFontFile(const QString& path) {
    // Registered from the resource's own bytes: from a file name, the font database and then
    // FreeType each read the whole font into memory of their own.
    const QResource resource(path);
    if (!resource.isValid()) return false;
    const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
                                ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
                                : resource.uncompressedData();
    return QFontDatabase::addApplicationFontFromData(data) != -1;
}

// Every face embedded in ":/fonts/": Inter's static faces, one a weight, or the variable font
// where the build had no fontTools to make them. Returns (any registered, static faces).
std::pair<bool, bool> registerEmbeddedFaces() {
    std::pair<bool, bool> result{false, false};
    for (const QString& name : QDir(QStringLiteral(":/fonts")).entryList(QDir::Files)) {
        if (!registerFontFile(QStringLiteral(":/fonts/") + name)) continue;
        result.first = true;
        if (name != QLatin1String("InterVariable.ttf")) result.second = true;
    }
    return result;
}

// Ends the thread setting up ahead (told not to wait for the toolkit when it still does) and
// takes over what it registered. Called with the cache's lock held.
void joinSetUpAhead(Cache& c) {
    if (!c.setUpAhead.joinable()) return;
    {
        std::lock_guard wait(c.aheadLock);
        if (c.toolkit == Cache::Toolkit::starting) c.toolkit = Cache::Toolkit::notWaitedFor;
    }
    c.aheadWake.notify_all();
    c.setUpAhead.join();
    if (c.registeredAhead) {
        std::tie(c.registered, c.staticFaces) = *c.registeredAhead;
        c.registrationDone = true;
    }
}

// Called with the cache's lock held.
void registerFontFiles(Cache& c) {
    joinSetUpAhead(c);
    if (c.registrationDone) return;
    c.registrationDone = true;
    std::tie(c.registered, c.staticFaces) = registerEmbeddedFaces();
}

// The named instances of the variable font; a weight takes the nearest, ties going up.
struct Instance {
    int weight;
    const char* styleName;
};
constexpr Instance instances[] = {{100, "Thin"},   {200, "Extra Light"}, {300, "Light"},
                                  {400, "Regular"}, {500, "Medium"},     {600, "Semi Bold"},
                                  {700, "Bold"},    {800, "Extra Bold"}, {900, "Black"}};

const Instance& nearestInstance(double weight) {
    const Instance* best = &instances[0];
    for (const Instance& candidate : instances) {
        if (std::abs(candidate.weight - weight) <= std::abs(best->weight - weight)) best = &candidate;
    }
    return *best;
}

QFont build(double size, double weight, bool staticFaces) {
    const Instance& instance = nearestInstance(weight);
    const QString family = QString::fromLatin1(staticFaces ? staticFacesFamily : "Inter");
    QFont font(family);
    font.setPointSizeF(KavrelFont::pointSizeFor(size));
    font.setWeight(QFont::Weight(instance.weight));
    // The style name picks the real instance; a bare weight lets Qt embolden a lighter one.
    font.setStyleName(QString::fromLatin1(instance.styleName));
    if (QGuiApplication::instance()) {
        // Named with its vendor only where another Inter is installed.
        const QString resolved = QFontInfo(font).family();
        if (resolved == QLatin1String("Inter") || resolved == family) return font;
    }

    QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    fallback.setPointSizeF(KavrelFont::pointSizeFor(size));
    fallback.setWeight(KavrelFont::fallbackWeight(weight));
    return fallback;
}

}  // namespace

double KavrelFont::pointSizeFor(double size) { return size * 72.0 / 96.0; }

QFont::Weight KavrelFont::fallbackWeight(double weight) {
    if (weight >= 640) return QFont::Bold;
    if (weight >= 550) return QFont::DemiBold;
    if (weight >= 450) return QFont::Medium;
    return QFont::Normal;
}

QFont KavrelFont::inter(double size, double weight, bool tabular) {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    const Key key{size, weight, tabular};
    if (auto found = c.fonts.find(key); found != c.fonts.end()) return found->second;
    if (!c.registrationDone) registerFontFiles(c);
    QFont font = build(size, weight, c.staticFaces);
    ++c.builds;
    c.fonts.emplace(key, font);
    return font;
}

bool KavrelFont::registered() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    if (!c.registrationDone) registerFontFiles(c);
    return c.registered;
}

KavrelFont::SetUpAhead::SetUpAhead() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    if (c.registrationDone || c.setUpAhead.joinable()) return;
    {
        std::lock_guard wait(c.aheadLock);
        c.toolkit = Cache::Toolkit::starting;
    }
    c.setUpAhead = std::thread([&c] {
        FcInit();
        std::unique_lock wait(c.aheadLock);
        c.aheadWake.wait(wait, [&c] { return c.toolkit != Cache::Toolkit::starting; });
        if (c.toolkit != Cache::Toolkit::started) return;
        wait.unlock();
        // The font database's functions may be called from any thread. The first font then
        // finds the embedded faces registered and the system's families listed.
        c.registeredAhead = registerEmbeddedFaces();
        QFontDatabase::families();
    });
}

KavrelFont::SetUpAhead::~SetUpAhead() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    joinSetUpAhead(c);
}

KavrelFont::RegisterAhead::RegisterAhead() {
    if (!QGuiApplication::instance()) return;
    Cache& c = cache();
    {
        std::lock_guard wait(c.aheadLock);
        if (c.toolkit == Cache::Toolkit::starting) c.toolkit = Cache::Toolkit::started;
    }
    c.aheadWake.notify_all();
}

KavrelFont::RegisterAhead::~RegisterAhead() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    joinSetUpAhead(c);
}

int KavrelFont::cacheSize() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    return int(c.fonts.size());
}

int KavrelFont::buildCount() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    return c.builds;
}

}  // namespace kavrel
