// Writer of computer-player profiles: lines of "<keyword> <unitname> <number>"
// with comments, indents and any line ending, and damaged lines for tests.
#pragma once
#include <string>
#include <vector>

enum class KitLineEnd { LF, CR, CRLF };

// A "weight" or "limit" line; the number is written as given.
std::string KitAIProfile_Weight(const std::string &unit, const std::string &number);
std::string KitAIProfile_Limit(const std::string &unit, const std::string &number);
// The lines joined by the line end (one after the last line too).
std::string KitAIProfile_Text(const std::vector<std::string> &lines, KitLineEnd end = KitLineEnd::LF);
// Lines every reader must pass over: an indented comment, blank lines, a line
// without a number, an unknown keyword, an unknown unit, overlong words and
// numbers that are no numbers.
std::vector<std::string> KitAIProfile_BadLines();
// The demo's default profile over its land units.
std::string KitAIProfile_Demo();
