/*
 * Checks a SystemLog given a nonexistent journal socket by logging through it on a fixed clock
 * into a temporary file, then comparing the whole text.
 */
#include "Platform/SystemLog.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace kavrel;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string contentsOf(std::FILE* file) {
    // C requires a flush or reposition between writing and reading one stream; the rewind also
    // starts reading at the first entry.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    return text;
}

}  // namespace

TEST(SystemLog, WithoutAJournalWritesOneLinePerEntryToTheFallback) {
    std::unique_ptr<std::FILE, FileCloser> fallback(std::tmpfile());
    ASSERT_TRUE(fallback);
    const SystemLog log("detect", "/nonexistent/journal/socket", fallback.get());
    // 1741944413 seconds after the epoch is 2025-03-14 09:26:53 UTC, the stamp expected below.
    CoreLogger logger(std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'741'944'413)), 10);
    logger.setSink(log.sink());
    logger.warn("Teams gevonden");
    logger.debug("scan\nklaar");
    EXPECT_EQ(contentsOf(fallback.get()),
              "2025-03-14T09:26:53Z kavrey[detect] warn: Teams gevonden\n"
              "2025-03-14T09:26:53Z kavrey[detect] debug: scan\nklaar\n");
}
