// Probing pictures that a test drew: one pixel as bytes R, G, B, A, and
// checks that write the whole picture as a BMP when they fail, so a failure
// can be looked at (build/test/test-pictures/<suite>.<test>.bmp).
#pragma once
#include <gtest/gtest.h>

#include <array>

struct SDL_Surface;

using Rgba = std::array<int, 4>;

// The pixel of an SDL_PIXELFORMAT_ABGR8888 surface (bytes R, G, B, A in
// memory); all -1 outside the picture.
Rgba PixelAt(const SDL_Surface *picture, int x, int y);

// Each channel within the tolerance (0: exact). On a difference the message
// gives both colours and the path of the BMP, which is written only when the
// test ends failed (a difference that an EXPECT_FALSE wanted writes none).
testing::AssertionResult PixelIs(const SDL_Surface *picture, int x, int y, Rgba want, int tolerance = 0);

// Writes the picture as <test-pictures>/<suite>.<test>.bmp; returns the path
// ("" when it could not be written).
std::string WriteTestPicture(const SDL_Surface *picture);
