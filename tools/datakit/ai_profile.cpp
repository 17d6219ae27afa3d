#include "datakit/ai_profile.h"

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
    return KitAIProfile_Text({
        "// Demo profile: what the computer player likes to build.",
        KitAIProfile_Weight("SELSWORD", "60"),
        KitAIProfile_Weight("SELARCHER", "45"),
        KitAIProfile_Weight("SELBARRACKS", "40"),
        KitAIProfile_Weight("SELBUILDER", "30"),
        KitAIProfile_Limit("SELBUILDER", "4"),
        KitAIProfile_Limit("SELBARRACKS", "3"),
    });
}
