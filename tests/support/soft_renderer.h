// A fixture for pixel tests on SDL's software renderer: an AppContext whose
// renderer draws into a 32-bit surface (bytes R, G, B, A) cleared to opaque
// black, with a renderer generation of its own, and probes of that surface.
//
//   TEST_F(SoftRendererTest, Something) {
//       ...draw through app...
//       EXPECT_TRUE(PixelIs(10, 10, {255, 0, 0, 255}));
//   }
#pragma once
#include <gtest/gtest.h>

#include "base/appcontext.h"
#include "support/pixels.h"

struct SDL_Surface;

class SoftRendererTest : public testing::Test {
protected:
    void SetUp() override { Open(64, 48); }
    void TearDown() override { Close(); }

    // A new renderer over a new surface of that size (the old ones go).
    void Open(int width, int height);
    void Close();

    // Lands SDL's queued drawing in the surface.
    void Flush();
    Rgba Pixel(int x, int y);
    testing::AssertionResult PixelIs(int x, int y, Rgba want, int tolerance = 0);

    AppContext app{};
    SDL_Surface *target = nullptr;
};
