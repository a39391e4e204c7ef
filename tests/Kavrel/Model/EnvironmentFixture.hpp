#pragma once

#include "Kavrel/Model/AppEnvironment.hpp"
#include "KavrelCore/Auth/AuthSession.hpp"
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavrel::test {

/// The environment's host with stand-ins where the machine's own would leak out of the test:
/// a scratch data folder and preferences file, sessions in memory per secret item (the Secret
/// Service itself is covered by the session store's own tests), variables from a map, and a
/// log of every construction and shutdown step.
struct TestHost {
    TemporaryFolder folder;
    std::map<std::string, std::string> variables;
    std::map<std::string, std::string> plist;
    std::map<std::string, std::shared_ptr<InMemorySessionStore>> sessionStores;
    std::vector<std::string> steps;
    std::mutex stepsLock;

    AppEnvironment::Host host() {
        auto host = AppEnvironment::Host::desktop();
        host.propertyList = PropertyList(plist);
        host.environment = [this](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
        host.dataHome = folder.path() / "data";
        host.userDefaults = std::make_shared<InMemoryKeyValueStore>();
        host.sessionStore = [this](const std::string& service) -> std::shared_ptr<SessionStore> {
            auto& store = sessionStores[service];
            if (!store) store = std::make_shared<InMemorySessionStore>();
            return store;
        };
        host.trace = [this](std::string_view step) {
            std::lock_guard guard(stepsLock);
            steps.emplace_back(step);
        };
        return host;
    }

    std::shared_ptr<InMemorySessionStore> storeFor(const std::string& service) {
        auto& store = sessionStores[service];
        if (!store) store = std::make_shared<InMemorySessionStore>();
        return store;
    }
};

inline AuthSession sessionFor(const std::string& userId, const std::string& email = "anna@example.com") {
    AuthSession session;
    session.accessToken = "access-" + userId;
    session.refreshToken = "refresh-" + userId;
    session.expiresAt = 4'000'000'000.0;
    session.user.id = userId;
    session.user.email = email;
    return session;
}

}  // namespace kavrel::test
