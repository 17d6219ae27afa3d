// The radar's blips ("data/anims/blips.pxa", read with the fx palette): one
// sequence per unit kind, "radblips01".."radblips05" for the minimap's kinds
// 0..4 (ground unit, building, floater, builder building, flier), each in
// its own shape, and in each sequence frame n in team colour n (0..9),
// ringed in black so that it reads on any ground.
#pragma once
#include <cstdint>
#include <vector>

// The widest and tallest blip; every blip's hot spot is its middle.
constexpr int KIT_BLIP_SIZE = 9;
constexpr int KIT_BLIP_KINDS = 5;
// The palette index team colour n's blips are filled with: the one the
// demo's units wear (KitTex_TeamIndex). Index 9 is transparent.
uint8_t KitBlipIndex(int team);
// Kind k's shape, row by row: 'x' team colour, 'o' the black ring, '.'
// transparent. All rows of a kind have one length.
const std::vector<const char *> &KitBlipShape(int kind);

std::vector<uint8_t> KitViewArt_Blips();
