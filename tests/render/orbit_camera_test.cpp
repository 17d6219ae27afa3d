// The orbit camera's arithmetic: limits, lift over hills, matrices, frustum,
// pick ray and ground march. No display needed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "render/orbit_camera.h"

namespace {

constexpr float kPi = 3.14159265358979f;

OrbitCamera Pose(float x, float z, float yaw, float pitch, float distance)
{
    OrbitCamera camera;
    OrbitCam_Init(&camera, x, z, 640, 480);
    camera.yaw = yaw;
    camera.pitch = pitch;
    camera.distance = distance;
    return camera;
}

float Flat(void *, float, float) { return 0.0f; }

struct CountedGround {
    float level = 0.0f;
    int calls = 0;
};

float Counted(void *context, float, float)
{
    auto *ground = static_cast<CountedGround *>(context);
    ++ground->calls;
    return ground->level;
}

}  // namespace

TEST(OrbitCamera, ClampCases)
{
    struct Case {
        const char *what;
        std::function<void(OrbitCamera &)> change;
        float OrbitCamera::*field;
        float want;
    };
    const Case cases[] = {
        {"target x below 0", [](OrbitCamera &c) { c.targetX = -10, c.targetZ = 5000; }, &OrbitCamera::targetX, 0.0f},
        {"target z past the map", [](OrbitCamera &c) { c.targetX = -10, c.targetZ = 5000; }, &OrbitCamera::targetZ,
         2048.0f},
        {"target at the map size stays", [](OrbitCamera &c) { c.targetX = 2048, c.targetZ = 2048; },
         &OrbitCamera::targetX, 2048.0f},
        {"yaw 7.0 wraps", [](OrbitCamera &c) { c.yaw = 7.0f; }, &OrbitCamera::yaw, 0.7168147f},
        {"yaw -3.2 wraps", [](OrbitCamera &c) { c.yaw = -3.2f; }, &OrbitCamera::yaw, 3.0831853f},
        {"yaw pi stays", [](OrbitCamera &c) { c.yaw = kPi; }, &OrbitCamera::yaw, kPi},
        {"pitch 0.1 raised", [](OrbitCamera &c) { c.pitch = 0.1f; }, &OrbitCamera::pitch, 0.20943952f},
        {"pitch 1.6 lowered", [](OrbitCamera &c) { c.pitch = 1.6f; }, &OrbitCamera::pitch, 1.553343f},
        {"distance of a 0 x 0 viewport raised",
         [](OrbitCamera &c) { OrbitCam_Init(&c, 100, 100, 0, 0); }, &OrbitCamera::distance, 48.0f},
        {"distance capped", [](OrbitCamera &c) { c.distance = 9000; }, &OrbitCamera::distance, 6000.0f},
        {"zoom by 0 changes nothing", [](OrbitCamera &c) { OrbitCam_Zoom(&c, 0.0f); }, &OrbitCamera::distance,
         500.0f},
        {"zoom by -1 changes nothing", [](OrbitCamera &c) { OrbitCam_Zoom(&c, -1.0f); }, &OrbitCamera::distance,
         500.0f},
        {"zoom by 2", [](OrbitCamera &c) { OrbitCam_Zoom(&c, 2.0f); }, &OrbitCamera::distance, 1000.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OrbitCamera camera = Pose(1000, 1000, 0.0f, 1.0f, 500.0f);
        c.change(camera);
        OrbitCam_Clamp(&camera, 2048.0f, 2048.0f, nullptr, nullptr);
        EXPECT_NEAR(camera.*c.field, c.want, 1e-5f);
    }
}

TEST(OrbitCamera, ZeroViewportGivesAspectOneBeforeTheClamp)
{
    OrbitCamera camera;
    OrbitCam_Init(&camera, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(camera.aspect, 1.0f);
    EXPECT_NEAR(camera.distance, 1.0f / (2.0f * std::tan(kPi / 8)), 1e-6f);
    EXPECT_FLOAT_EQ(camera.pitch, ORBITCAM_DEFAULT_PITCH);
    // One world unit per pixel: 480 rows see 480 units at the target.
    OrbitCam_Init(&camera, 0, 0, 640, 480);
    EXPECT_NEAR(2.0f * camera.distance * std::tan(camera.fov / 2), 480.0f, 1e-3f);
}

// Ground 300 high south of z = 1500, where the low eye stands.
float Hill(void *, float, float z) { return z > 1500.0f ? 300.0f : 0.0f; }
float Wall(void *, float, float z) { return z > 1500.0f ? 3000.0f : 0.0f; }

TEST(OrbitCamera, LowEyeIsLiftedOverAHill)
{
    OrbitCamera camera = Pose(1000, 1000, 0.0f, 0.1f, 1000.0f);
    OrbitCam_Clamp(&camera, 2048, 2048, Hill, nullptr);
    EXPECT_FLOAT_EQ(camera.targetY, 0.0f);
    // The eye now stands at the former ground height plus 20.
    float eye[3];
    OrbitCam_GetEye(&camera, eye);
    EXPECT_NEAR(eye[1], 320.0f, 1e-2f);
    EXPECT_NEAR(camera.pitch, std::asin(0.32f), 1e-6f);
    // It moved nearer in plan; no second pass looks at the ground there.
    EXPECT_LT(eye[2], 1000.0f + 1000.0f * std::cos(ORBITCAM_MIN_PITCH));

    OrbitCamera capped = Pose(1000, 1000, 0.0f, 0.5f, 1000.0f);
    OrbitCam_Clamp(&capped, 2048, 2048, Wall, nullptr);
    EXPECT_FLOAT_EQ(capped.pitch, ORBITCAM_MAX_PITCH);

    // Flat ground leaves a high enough pitch alone.
    OrbitCamera flat = Pose(1000, 1000, 0.0f, 0.5f, 1000.0f);
    OrbitCam_Clamp(&flat, 2048, 2048, Flat, nullptr);
    EXPECT_FLOAT_EQ(flat.pitch, 0.5f);
}

TEST(OrbitCamera, EyeStandsSouthAtYawZeroAndSwingsEast)
{
    OrbitCamera camera = Pose(100, 100, 0.0f, 0.5f, 10.0f);
    float eye[3];
    OrbitCam_GetEye(&camera, eye);
    EXPECT_NEAR(eye[0], 100.0f, 1e-5f);
    EXPECT_GT(eye[2], 100.0f);
    camera.yaw = 0.3f;
    OrbitCam_GetEye(&camera, eye);
    EXPECT_GT(eye[0], 100.0f);
    // Panning forward moves the target away from the eye, right to the east.
    camera.yaw = 0.0f;
    OrbitCam_Pan(&camera, 5.0f, 10.0f);
    EXPECT_FLOAT_EQ(camera.targetX, 105.0f);
    EXPECT_FLOAT_EQ(camera.targetZ, 90.0f);
}

TEST(OrbitCamera, ViewProjectionOfOnePose)
{
    // Target (100, 0, 200) seen from (100, 100, 300): 45 degrees down, north.
    OrbitCamera camera = Pose(100, 200, 0.0f, kPi / 4, 100.0f * std::sqrt(2.0f));
    camera.aspect = 2.0f;
    float m[16];
    OrbitCam_ViewProjection(&camera, m);
    const float a = 0.70710678f;
    const float f = 2.41421356f;               // 1 / tan(pi / 8)
    const float p22 = 20008.0f / -19992.0f;    // (far + near) / (near - far)
    const float p23 = 320000.0f / -19992.0f;   // 2 far near / (near - far)
    const float rows[4][4] = {
        {f / 2, 0, 0, -100 * f / 2},
        {0, f * a, -f * a, f * 200 * a},
        {0, p22 * a, p22 * a, p22 * -400 * a + p23},
        {0, -a, -a, 400 * a},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m[4 * c + r], rows[r][c], 2e-4f * std::max(1.0f, std::fabs(rows[r][c])))
                << "row " << r << " column " << c;
}

TEST(OrbitCamera, FrustumCullsASphereBehindTheEye)
{
    OrbitCamera camera = Pose(500, 500, 0.4f, 0.8f, 300.0f);
    float m[16], eye[3], right[3], up[3], forward[3];
    OrbitCam_ViewProjection(&camera, m);
    OrbitCam_GetEye(&camera, eye);
    OrbitCam_Basis(&camera, right, up, forward);
    Frustum frustum;
    Frustum_FromMatrix(m, &frustum);
    for (const auto &plane : frustum.planes)
        EXPECT_NEAR(std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]), 1.0f, 1e-5f);
    const float target[3] = {camera.targetX, camera.targetY, camera.targetZ};
    EXPECT_EQ(Frustum_SphereVisible(&frustum, target, 1.0f), 1);
    const float behind[3] = {eye[0] - 50 * forward[0], eye[1] - 50 * forward[1], eye[2] - 50 * forward[2]};
    EXPECT_EQ(Frustum_SphereVisible(&frustum, behind, 10.0f), 0);
    // Large enough to reach past the near plane, it counts as visible.
    EXPECT_EQ(Frustum_SphereVisible(&frustum, behind, 70.0f), 1);
}

TEST(OrbitCamera, PickRayGoesThroughThePixelCentre)
{
    OrbitCamera camera = Pose(500, 500, 0.4f, 0.8f, 300.0f);
    float right[3], up[3], forward[3], origin[3], eye[3], dir[3];
    OrbitCam_Basis(&camera, right, up, forward);
    OrbitCam_GetEye(&camera, eye);
    // The centre of the viewport itself is the corner between four pixels.
    OrbitCam_PickRay(&camera, 640, 480, 319.5f, 239.5f, origin, dir);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(dir[k], forward[k], 1e-6f);
        EXPECT_FLOAT_EQ(origin[k], eye[k]);
    }
    // Pixel (320, 240) lies half a pixel right of and below it.
    OrbitCam_PickRay(&camera, 640, 480, 320.0f, 240.0f, origin, dir);
    const float t = std::tan(kPi / 8);
    const float nx = t * camera.aspect / 640.0f, ny = -t / 480.0f;
    float want[3];
    for (int k = 0; k < 3; ++k) want[k] = forward[k] + nx * right[k] + ny * up[k];
    Vec3_Normalize(want);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(dir[k], want[k], 1e-6f);
    float side = dir[0] * right[0] + dir[1] * right[1] + dir[2] * right[2];
    float lift = dir[0] * up[0] + dir[1] * up[1] + dir[2] * up[2];
    EXPECT_GT(side, 0.0f);
    EXPECT_LT(lift, 0.0f);
}

TEST(OrbitCamera, MarchToGround)
{
    const float down45[3] = {0.70710678f, -0.70710678f, 0.0f};
    float x = -1, z = -1;
    // An ordinary hit: 100 up, 45 degrees down, lands 100 east.
    const float high[3] = {0, 100, 7};
    ASSERT_EQ(OrbitCam_MarchToGround(high, down45, 1000, Flat, nullptr, &x, &z), 1);
    EXPECT_NEAR(x, 100.0f, 1e-3f);
    EXPECT_NEAR(z, 7.0f, 1e-5f);
    // A hit lies at or below the ground, never above.
    EXPECT_LE(high[1] + (x / down45[0]) * down45[1], 1e-4f);

    // Under the ground: its own point at once.
    CountedGround raised{150.0f, 0};
    ASSERT_EQ(OrbitCam_MarchToGround(high, down45, 1000, Counted, &raised, &x, &z), 1);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 7.0f);
    EXPECT_EQ(raised.calls, 1);

    // Upwards: no ground after maximum distance / 2 steps.
    const float upward[3] = {0, 1, 0};
    CountedGround flat;
    EXPECT_EQ(OrbitCam_MarchToGround(high, upward, 100, Counted, &flat, &x, &z), 0);
    EXPECT_EQ(flat.calls, 1 + 50);

    // Maximum distance 1: the first sample is at 2, so ground 0.5 below is missed.
    const float low[3] = {0, 0.5f, 0};
    const float straightDown[3] = {0, -1, 0};
    EXPECT_EQ(OrbitCam_MarchToGround(low, straightDown, 1, Flat, nullptr, &x, &z), 0);
    EXPECT_EQ(OrbitCam_MarchToGround(low, straightDown, 2, Flat, nullptr, nullptr, nullptr), 1);
    // No callback, no distance, or an endless one: nothing.
    EXPECT_EQ(OrbitCam_MarchToGround(high, down45, 1000, nullptr, nullptr, &x, &z), 0);
    EXPECT_EQ(OrbitCam_MarchToGround(high, down45, 0, Flat, nullptr, &x, &z), 0);
    EXPECT_EQ(OrbitCam_MarchToGround(high, down45, INFINITY, Flat, nullptr, &x, &z), 0);
}
