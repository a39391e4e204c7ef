/*
 * Checks how values become a PostgREST "in" filter: each is wrapped in double quotes, with inner
 * quotes and backslashes escaped, so that a comma or parenthesis inside a value cannot end it
 * early.
 */
#include "KavrelCore/Team/BackendRows.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(BackendRows, ListFilterQuotesEveryValueSoNoneCanChangeTheList) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "in.()"},
        {{"u1"}, R"q(in.("u1"))q"},
        {{"a,b", "c"}, R"q(in.("a,b","c"))q"},
        {{"x)", "or=(id.neq.0"}, R"q(in.("x)","or=(id.neq.0"))q"},
        {{R"(say "hi")"}, R"q(in.("say \"hi\""))q"},
        {{R"(back\slash)", R"(\")"}, R"q(in.("back\\slash","\\\""))q"},
        {{"", "."}, R"q(in.("","."))q"},
    };
    for (const auto& [values, expected] : cases) {
        EXPECT_EQ(BackendRows::inList(values), expected);
    }
}
