// Writer of the computer players' saved state ("AIST" payload) for tests and
// fuzz seeds: a plausible state and a hostile one, at any length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum { KIT_AIST_SIZE = 16624 };

// A state with every part in use: seats with homes and targets, groups,
// unit group tags, ferries and build sites. Cut to size (at most 16624).
std::vector<uint8_t> KitAist_Valid(size_t size = KIT_AIST_SIZE);
// Every word at an extreme of its range and every tag 255.
std::vector<uint8_t> KitAist_Hostile(size_t size = KIT_AIST_SIZE);
