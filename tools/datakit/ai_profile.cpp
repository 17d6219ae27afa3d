/*
 * Writes the text of computer player profiles, with a weight or limit for a unit on a line, and
 * joins the lines with a chosen line ending. KitAIProfile_Demo builds a whole profile from these
 * helpers, while KitAIProfile_BadLines supplies comments, blanks and malformed lines.
 */
#include "datakit/ai_profile.h"

// The number stays a string, so text that is no valid number can be written as well.
std::string KitAIProfile_Weight(const std::string &unit, const std::string &number)
{
    return "weight " + unit + " " + number;
}

std::string KitAIProfile_Limit(const std::string &unit, const std::string &number)
{
    return "limit " + unit + " " + number;
}

std::string KitAIProfile_Text(const std::vector<std::string> &lines, KitLineEnd end)
{
    const char *eol = end == KitLineEnd::CR ? "\r" : end == KitLineEnd::CRLF ? "\r\n" : "\n";
    std::string out;
    // The last line gets its ending too, and an empty list gives an empty text.
    for (const std::string &line : lines) out += line + eol;
    return out;
}

std::vector<std::string> KitAIProfile_BadLines()
{
    return {
        " \t// an indented comment",
        "",
        "   ",
        "weight SELSWORD",
        "weight SELSWORD x12",
        "colour SELSWORD 12",
        "weight NOSUCHUNIT 12",
        "weightweightweightweight SELSWORD 12",
        "weight " + std::string(60, 'S') + " 12",
        "weight SELSWORD nan",
        "limit SELSWORD 1e30",
        "limit SELSWORD -inf",
    };
}

std::string KitAIProfile_Demo()
{
    // Every demo side's fighters, its barracks, builder and mana well: the
    // computer trains the army it likes best and keeps its base in bounds.
    std::vector<std::string> lines = {
        "// Demo profile: what the computer player likes to build.",
        KitAIProfile_Weight("SELSWORD", "60"),
        KitAIProfile_Weight("SELARCHER", "45"),
    };
    // The first code starts the building and builder names, the second the fighters' names:
    // SELBARRACKS but SLVPIKE. With 8 lines a side the profile has 3 + 4 * 8 = 35 lines.
    static const char *const kSides[][2] = {{"SEL", "SLV"}, {"VRN", "GVD"}, {"OBR", "OBR"}, {"IXT", "IXT"}};
    for (const auto &side : kSides) {
        const std::string prefix = side[0], army = side[1];
        lines.push_back(KitAIProfile_Weight(army + "PIKE", "60"));
        lines.push_back(KitAIProfile_Weight(army + "BOW", "45"));
        lines.push_back(KitAIProfile_Weight(army + "RIDER", "40"));
        lines.push_back(KitAIProfile_Weight(prefix + "BARRACKS", "40"));
        lines.push_back(KitAIProfile_Weight(prefix + "BUILDER", "30"));
        lines.push_back(KitAIProfile_Weight(prefix + "WELL", "50"));
        lines.push_back(KitAIProfile_Limit(prefix + "BUILDER", "4"));
        lines.push_back(KitAIProfile_Limit(prefix + "BARRACKS", "3"));
    }
    return KitAIProfile_Text(lines);
}
