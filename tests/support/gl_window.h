// A fixture for GL tests: the program's own window, made by the platform's
// set-up with the "opengl" render driver under X11 (so the depth buffer the
// platform asks for is the one tested). GL tests live in *_gl_test.cpp files
// (label gl) and run under Xvfb with Mesa. Without a GL context a test skips
// with one line, unless QV_REQUIRE_GL is set (as CI does): then it fails.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "base/appcontext.h"
#include "support/envguard.h"
#include "support/pixels.h"

struct SDL_Surface;

// True when QV_REQUIRE_GL is set to anything but "" or "0".
bool GlRequired();

struct SurfaceFree {
    void operator()(SDL_Surface *surface) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

class GlWindowTest : public testing::Test {
protected:
    void SetUp() override;
    // Shuts GL3D down too: a later renderer may reuse this one's address.
    void TearDown() override;

    // What is drawn so far in the back buffer, bytes R, G, B, A.
    SurfacePtr ReadBack();

    int windowW = 320;
    int windowH = 240;
    AppContext app{};
    EnvGuard env;
};

// Ends SetUp (or a test) when no GL context can be had: a skip, or a
// failure when GL is required.
#define QV_GL_UNAVAILABLE(why)                                      \
    do {                                                            \
        if (GlRequired()) GTEST_FAIL() << "no OpenGL: " << (why);   \
        GTEST_SKIP() << "no OpenGL: " << (why);                     \
    } while (0)
