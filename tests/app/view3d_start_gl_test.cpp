// The 3D camera's start pose from the command line, under X with OpenGL,
// through the real program: --view3d --cam3d places the camera once, and the
// player's camera keys then move it for good.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/platform.h"
#include "ingame/hud.h"
#include "ingame/ingame.h"
#include "ingame/keys.h"
#include "render/orbit_camera.h"
#include "render/view3d.h"
#include "support/envguard.h"
#include "support/frontend_walk.h"
#include "support/gl_window.h"
#include "support/walk_battle.h"

namespace {

// The start pose: the target where the view put it, turned 30 degrees,
// tilted 40, 300 units out.
constexpr float kYawDeg = 30.0f, kPitchDeg = 40.0f, kDistance = 300.0f;

// The camera keeps its angles in radians, so they are turned into degrees to read like the start
// pose constants: 0.5236 comes out as 30.0.
std::string Pose(const OrbitCamera *c)
{
    char text[96];
    std::snprintf(text, sizeof text, "yaw %.1f, pitch %.1f degrees, distance %.1f", c->yaw * 180.0f / 3.1415927f,
                  c->pitch * 180.0f / 3.1415927f, c->distance);
    return text;
}

}  // namespace

TEST(View3DStart, TheStartPoseIsWrittenOnceAndAKeyMovesItForGood)
{
    if (!std::getenv("DISPLAY")) QV_GL_UNAVAILABLE("no X display");
    EnvGuard env;
    env.Set("SDL_VIDEODRIVER", "x11");
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_IN_GAME, 60)
        .Then("the battle shows in the 3D view", ShownIn3DView())
        .Then("the camera takes the start pose",
              Until([] {
                  const OrbitCamera *c = View3D_GetCamera();
                  // The yaw may be off by 0.001 radians, about 0.06 degrees, which leaves room for
                  // float rounding but not for another pose.
                  return std::fabs(c->distance - kDistance) < 0.5f &&
                         std::fabs(c->yaw - kYawDeg * 3.1415927f / 180.0f) < 1e-3f;
              }),
              30)
        .Then("the pointer rests over the battle view", [](FrontendWalk &w, std::string &why) {
            CanvasRect v{};
            if (!HUD_GetViewRect(&v)) {
                why = "no battle view";
                return -1;
            }
            // The middle of the view rectangle, so that the key is pressed with the pointer on the
            // battle and not at its edge.
            w.PointAt(v.x + v.w / 2, v.y + v.h / 2);
            return 1;
        });
    PressBoundKey(walk, KEY_CAMERA_ZOOM_OUT, "the zoom-out key", 20);
    walk.Frames(5).Then("the camera stays where the key took it", Check([](std::string &why) {
                            const OrbitCamera *c = View3D_GetCamera();
                            // Written before the verdict, so that a failed check can tell the pose
                            // it found.
                            why = "the camera stands at " + Pose(c);
                            // A start pose written again in a later frame would bring the distance
                            // back to 300. It must stay past 300 * 1.2 = 360 five frames after the
                            // key, with the yaw unchanged.
                            return c->distance > kDistance * 1.2f &&
                                   std::fabs(c->yaw - kYawDeg * 3.1415927f / 180.0f) < 1e-3f;
                        }));
    walk.CloseWindow();
    char cam[64];
    std::snprintf(cam, sizeof cam, "-1,0,%g,%g,%g", kYawDeg, kPitchDeg, kDistance);
    // The steps above are only queued until Run starts the program and plays them. cam reads
    // -1,0,30,40,300, since %g writes no trailing zeros.
    const WalkResult r = walk.Run({"--skirmish", "--view3d", "--cam3d", cam});
    if (r.skipped) GTEST_SKIP() << r.skipReason;
    ExpectPassed(r);
}
