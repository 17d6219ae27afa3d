// The pictures that say what a control is: a glyph on each battle order
// button, a unit's silhouette in its side's colours on each build picture,
// and the signs on the lobbies' small step and scroll buttons. Glyphs are
// drawn from small character grids, so that every picture is made here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/pxa.h"

// A glyph: rows of '#' (ink) and '.' (clear), all of one width.
struct KitGlyph {
    std::vector<const char *> rows;
    int Width() const;
    int Height() const { return int(rows.size()); }
};

// A box frame (fill, border one pixel wide) with the glyph centred on it in
// the ink index; struck: with a stroke through it (the "off" of a pair).
KitPxaFrame KitGlyph_BoxFrame(const KitGlyph &glyph, int width, int height, uint8_t fill, uint8_t border, uint8_t ink,
                              bool struck = false);
// A JPEG picture of the glyph centred on a plain ground.
std::vector<uint8_t> KitGlyph_Picture(const KitGlyph &glyph, int width, int height, const uint8_t back[3],
                                      const uint8_t ink[3]);

// The order buttons of the battle's side panel, in the HUD dialog's order:
// widget name, the help text a player reads for it, and its glyph.
struct KitOrderButton {
    const char *widget;
    const char *help;
    const KitGlyph *glyph;
    bool struck = false;
};
const std::vector<KitOrderButton> &KitHud_OrderButtons();
// The PXA sequence of an order button's two frames (up and held).
std::string KitHud_OrderSequence(const char *widget);

// The lobbies' step and scroll signs (16 x 16 buttons).
const KitGlyph &KitGlyph_Minus();
const KitGlyph &KitGlyph_Plus();
const KitGlyph &KitGlyph_Up();
const KitGlyph &KitGlyph_Down();

// A text's letters as the quad font shapes them (the build pictures'
// captions): a mask of width x height, row by row.
std::vector<bool> KitText_QuadMask(const std::string &text, int *width, int *height);

// A unit's build picture (JPEG, 64 x 48) made from its definition's text:
// a silhouette of what it is (monarch, builder, swordsman, pikeman, archer, rider,
// flier, hauler, well, barracks, tower or another building) in its side's
// colour, and its name on a dark strip along the bottom.
std::vector<uint8_t> KitHud_BuildPictureOf(const std::string &uvdText);
// A build picture for every unit definition ("units/<name>.uvd") in the list
// that has none yet.
void KitHud_AddBuildPictures(KitFileList &files);

// Scroll bars and sliders. A track: a framed box with a groove along its long
// side; a thumb: a framed box with three grip lines across the way it moves.
// The runtime draws both at their picture's size, so each widget size has
// its own sequence (named by these functions).
KitPxaFrame KitGlyph_TrackFrame(int width, int height, uint8_t fill, uint8_t border, uint8_t groove);
KitPxaFrame KitGlyph_ThumbFrame(int width, int height, bool movesDown, uint8_t fill, uint8_t border, uint8_t grip);
std::string KitGlyph_TrackSequence(int width, int height);
std::string KitGlyph_ThumbSequence(int width, int height);
// A track of that size (three frames alike) and its thumb (three frames: up,
// held, up), in the kit's colours; the thumb's grip lies across the track's
// long side.
std::vector<KitPxaSequence> KitGlyph_ScrollArt(int trackW, int trackH, int thumbW, int thumbH);

// The side panel's crystal ball: a glass ball on a gold stand, with the
// vethrite in it from empty (frame 0) to full (the last frame), outside the
// ball the UI's transparent index.
std::vector<KitPxaFrame> KitHud_CrystalBallFrames(int width, int height, int frames);
