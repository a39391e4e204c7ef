#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/Audio/PulseLibrary.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>

using namespace kavrel;
using testing::HasSubstr;

namespace {

bool pulseLoaded() { return dlopen(PulseLibrary::versionedName, RTLD_LAZY | RTLD_NOLOAD) != nullptr; }

// Where the loader found a library this process already has.
std::filesystem::path loadedPath(const char* name) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
    return map->l_name;
}

}  // namespace

TEST(PulseLibrary, ResolvesEveryFunctionTheAudioLayerCallsAndNamesWhatIsMissing) {
    const auto installed = PulseLibrary::load(PulseLibrary::versionedName);
    ASSERT_TRUE(installed.has_value()) << installed.error();
#define KAVREL_EXPECT_RESOLVED(function) EXPECT_NE((*installed)->function, nullptr) << #function;
    KAVREL_PULSE_FUNCTIONS(KAVREL_EXPECT_RESOLVED)
#undef KAVREL_EXPECT_RESOLVED

    // Missing, and something else under the name: the reason names the file or the function.
    for (const auto& [name, reason] : std::vector<std::pair<std::string, std::string>>{
             {"libkavrel-missing-pulse.so.0", "cannot open libkavrel-missing-pulse.so.0"},
             {"libm.so.6", "libm.so.6 has no pa_"}}) {
        const auto loaded = PulseLibrary::load(name);
        ASSERT_FALSE(loaded.has_value()) << name;
        EXPECT_THAT(loaded.error(), HasSubstr(reason));
    }
}

TEST(PulseLibrary, MakingTheAudioSystemLoadsNothingItsFirstConnectionLoadsTheLibrary) {
    // In a process of its own, which nothing has made load libpulse before (this program does
    // not link it). Whether a server answers does not matter: connecting needs the library.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = pulseLoaded();
            auto audio = std::make_unique<PulseAudioSystem>("loading test");
            const bool afterMaking = pulseLoaded();
            audio->isReachable();
            const bool afterUse = pulseLoaded();
            audio.reset();  // the loop's thread is joined
            std::_Exit(before ? 2 : afterMaking ? 3 : !afterUse ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PulseLibrary, WithoutTheLibraryThereIsNoSoundServerAndNothingCrashes) {
    // A machine where "libpulse.so.0" is something else: the loader finds libm under that name
    // first, in a process started with this folder on its library path.
    test::TemporaryFolder folder;
    const auto libm = loadedPath("libm.so.6");
    ASSERT_FALSE(libm.empty());
    std::filesystem::create_symlink(libm, folder.path() / PulseLibrary::versionedName);
    const char* previous = std::getenv("LD_LIBRARY_PATH");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("LD_LIBRARY_PATH", folder.path().c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool table = PulseLibrary::shared() != nullptr;
            PulseAudioSystem audio("missing library test");
            const bool reachable = audio.isReachable();
            const bool listed = !audio.sources().empty() || !audio.sinks().empty() || audio.defaults().has_value();
            auto subscription = audio.subscribe(nullptr, [](AudioSystemEvent) {});
            CaptureRequest request;
            request.microphone = "";
            const auto capture = audio.openCapture(request, nullptr, {});
            const bool refused = !capture && capture.error().status == PA_ERR_CONNECTIONREFUSED;
            std::_Exit(table ? 2 : reachable ? 3 : listed ? 4 : subscription == nullptr ? 5 : !refused ? 6 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    if (previous != nullptr) {
        setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
}
