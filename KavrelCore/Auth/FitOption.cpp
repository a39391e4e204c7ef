/*
 * Ties each sector to its raw value and Dutch texts through one constant table. Lookups by option
 * index the table, while the way back from a raw value searches it.
 */
#include "KavrelCore/Auth/FitOption.hpp"

namespace kavrel {

namespace {

struct Row {
    FitOption option;
    std::string_view raw;
    std::string_view label;
    std::string_view sub;
};

// The rows must stand in the order of the enumerators, because rowOf uses the enumerator's number
// as the index: finance is 3 and takes the fourth row. A row out of place still compiles but gives
// another sector's texts.
constexpr std::array<Row, 11> rows{{
    {FitOption::sales, "sales", "Sales", "Klantgesprekken, accountoverleg"},
    {FitOption::recruitment, "recruitment", "HR & recruitment", "Intakes, functioneringsgesprekken"},
    {FitOption::consulting, "consulting", "Consulting & advies", "Klantsessies, advies"},
    {FitOption::finance, "finance", "Financieel & accountancy", "Klantgesprekken, adviesgesprekken"},
    {FitOption::legal, "legal", "Juridisch", "Besprekingen, dossiervorming"},
    {FitOption::bouw, "bouw", "Bouw & techniek", "Werfvergaderingen, technisch overleg"},
    {FitOption::zorg, "zorg", "Zorg", "Pati\u00EBntgesprekken, intercollegiaal"},
    {FitOption::education, "education", "Onderwijs", "Oudergesprekken, teamoverleg"},
    {FitOption::government, "government", "Overheid & non-profit", "Vergaderingen, bestuursoverleg"},
    {FitOption::tech, "tech", "IT & software", "Stand-ups, klantcalls"},
    {FitOption::other, "other", "Anders", "Iets anders dat hier niet past"},
}};

const Row& rowOf(FitOption option) {
    return rows[static_cast<std::size_t>(option)];
}

}  // namespace

std::string_view rawValue(FitOption option) { return rowOf(option).raw; }

std::string_view dutchLabel(FitOption option) { return rowOf(option).label; }

std::string_view dutchSub(FitOption option) { return rowOf(option).sub; }

// The match is exact, case included: "sales" is found, "Sales" gives nothing.
std::optional<FitOption> fitOptionFromRawValue(std::string_view text) {
    for (const Row& row : rows) {
        if (row.raw == text) {
            return row.option;
        }
    }
    return std::nullopt;
}

}  // namespace kavrel
