/*
 * Turns a ground target, two angles and a distance into everything needed to draw and pick in the
 * 3D view. OrbitCam_GetEye is the root: OrbitCam_Basis derives the axes from it, and the matrix
 * and the pick ray use both, so a picked pixel agrees with the drawn one. The frustum planes are
 * read back out of the finished matrix. Rotate, pan and zoom change the raw fields, and
 * OrbitCam_Clamp then restores the limits and settles the target on the ground.
 */
#include "render/orbit_camera.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Height of the point origin + t direction above the ground (negative below).
float Clearance(const float origin[3], const float direction[3], float t, HeightFn height, void *context)
{
    float x = origin[0] + t * direction[0];
    float y = origin[1] + t * direction[1];
    float z = origin[2] + t * direction[2];
    return y - height(context, x, z);
}

}  // namespace

void Vec3_Normalize(float v[3])
{
    float length = std::sqrt(Dot(v, v));
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

void OrbitCam_Init(OrbitCamera *camera, float targetX, float targetZ, int viewportWidth, int viewportHeight)
{
    if (!camera) return;
    // Sizes below 1 count as 1, so neither the aspect nor the distance can become zero or
    // infinite.
    float w = float(viewportWidth > 1 ? viewportWidth : 1);
    float h = float(viewportHeight > 1 ? viewportHeight : 1);
    camera->targetX = targetX;
    camera->targetY = 0.0f;
    camera->targetZ = targetZ;
    camera->yaw = 0.0f;
    camera->pitch = ORBITCAM_DEFAULT_PITCH;
    camera->fov = ORBITCAM_FOV;
    camera->aspect = w / h;
    camera->nearClip = ORBITCAM_NEAR;
    camera->farClip = ORBITCAM_FAR;
    // One world unit at the target spans one pixel of the viewport's height.
    camera->distance = h / (2.0f * std::tan(ORBITCAM_FOV * 0.5f));
}

void OrbitCam_Clamp(OrbitCamera *camera, float mapWidth, float mapHeight, HeightFn height, void *context)
{
    if (!camera) return;
    if (camera->targetX < 0.0f) camera->targetX = 0.0f;
    if (camera->targetZ < 0.0f) camera->targetZ = 0.0f;
    if (camera->targetX > mapWidth) camera->targetX = mapWidth;
    if (camera->targetZ > mapHeight) camera->targetZ = mapHeight;
    if (camera->pitch < ORBITCAM_MIN_PITCH) camera->pitch = ORBITCAM_MIN_PITCH;
    if (camera->pitch > ORBITCAM_MAX_PITCH) camera->pitch = ORBITCAM_MAX_PITCH;
    if (camera->distance < ORBITCAM_MIN_DISTANCE) camera->distance = ORBITCAM_MIN_DISTANCE;
    if (camera->distance > ORBITCAM_MAX_DISTANCE) camera->distance = ORBITCAM_MAX_DISTANCE;
    // A NaN yaw would never leave these loops; it is taken as 0.
    if (!std::isfinite(camera->yaw)) camera->yaw = 0.0f;
    while (camera->yaw > kPi) camera->yaw -= kTwoPi;
    while (camera->yaw < -kPi) camera->yaw += kTwoPi;
    if (!height) return;

    // The target's height must be set before the eye is computed, because the eye's height is
    // measured from it.
    camera->targetY = height(context, camera->targetX, camera->targetZ);
    float eye[3];
    OrbitCam_GetEye(camera, eye);
    float ground = height(context, eye[0], eye[2]) + ORBITCAM_GROUND_CLEARANCE;
    if (ground > eye[1]) {
        // Tilt up rather than move closer; one pass only.
        float s = (ground - camera->targetY) / camera->distance;
        // asin has no value above 1. Ground needing 100 units over the target at distance 200
        // gives s = 0.5, a pitch of 30 degrees.
        if (s > 1.0f) s = 1.0f;
        float lifted = std::asin(s);
        // The steeper pitch also draws the eye in horizontally, over ground that was not sampled.
        // The limit is applied again because asin can return up to 90 degrees.
        if (lifted > camera->pitch) camera->pitch = lifted;
        if (camera->pitch > ORBITCAM_MAX_PITCH) camera->pitch = ORBITCAM_MAX_PITCH;
    }
}

void OrbitCam_GetEye(const OrbitCamera *camera, float outEye[3])
{
    // The horizontal share of the distance: it shrinks as the pitch rises, so the eye stays on a
    // sphere around the target.
    float flat = std::cos(camera->pitch);
    outEye[0] = camera->targetX + camera->distance * std::sin(camera->yaw) * flat;
    outEye[1] = camera->targetY + camera->distance * std::sin(camera->pitch);
    outEye[2] = camera->targetZ + camera->distance * std::cos(camera->yaw) * flat;
}

void OrbitCam_Basis(const OrbitCamera *camera, float outRight[3], float outUp[3], float outForward[3])
{
    float eye[3];
    OrbitCam_GetEye(camera, eye);
    outForward[0] = camera->targetX - eye[0];
    outForward[1] = camera->targetY - eye[1];
    outForward[2] = camera->targetZ - eye[2];
    Vec3_Normalize(outForward);
    // This is forward cross world up (0, 1, 0), written out. It shrinks to zero when looking
    // straight down, which the 89 degree pitch limit prevents. At yaw 0 forward points north and
    // right comes out east.
    outRight[0] = -outForward[2];
    outRight[1] = 0.0f;
    outRight[2] = outForward[0];
    Vec3_Normalize(outRight);
    Cross(outRight, outForward, outUp);
}

void OrbitCam_ViewProjection(const OrbitCamera *camera, float outMatrix[16])
{
    float right[3], up[3], forward[3], eye[3];
    OrbitCam_Basis(camera, right, up, forward);
    OrbitCam_GetEye(camera, eye);
    float f = 1.0f / std::tan(camera->fov * 0.5f);
    float n = camera->nearClip, fa = camera->farClip;
    // Projection: only five elements are not zero.
    float p00 = f / camera->aspect, p11 = f, p22 = (fa + n) / (n - fa), p23 = 2.0f * fa * n / (n - fa);
    // View rows: right, up, -forward, each with its translation.
    float view[3][4] = {{right[0], right[1], right[2], -Dot(right, eye)},
                        {up[0], up[1], up[2], -Dot(up, eye)},
                        {-forward[0], -forward[1], -forward[2], Dot(forward, eye)}};
    // The view's missing fourth row is (0, 0, 0, 1), so p23 reaches the last column alone. The
    // resulting w is the depth along forward, and z / w runs from -1 at the near plane to 1 at the
    // far one.
    for (int c = 0; c < 4; ++c) {
        outMatrix[4 * c + 0] = p00 * view[0][c];
        outMatrix[4 * c + 1] = p11 * view[1][c];
        outMatrix[4 * c + 2] = p22 * view[2][c] + (c == 3 ? p23 : 0.0f);
        outMatrix[4 * c + 3] = -view[2][c];  // row 3 of P is (0, 0, -1, 0)
    }
}

void Frustum_FromMatrix(const float matrix[16], Frustum *out)
{
    // Plane k is row 3 plus or minus row k / 2.
    static const int kRow[6] = {0, 0, 1, 1, 2, 2};
    static const float kSign[6] = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
    for (int p = 0; p < 6; ++p) {
        float *plane = out->planes[p];
        // Stepping k walks along a row, since the matrix is stored by columns. Plane 0 is w + x >=
        // 0, the left edge, and plane 1 is w - x >= 0, the right one.
        for (int k = 0; k < 4; ++k) plane[k] = matrix[4 * k + 3] + kSign[p] * matrix[4 * k + kRow[p]];
        float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        // With a unit normal the plane's value is a distance in world units, which
        // Frustum_SphereVisible compares with the radius.
        if (length > 0.0f)
            for (int k = 0; k < 4; ++k) plane[k] /= length;
    }
}

int Frustum_SphereVisible(const Frustum *frustum, const float centre[3], float radius)
{
    for (const auto &plane : frustum->planes)
        if (plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3] < -radius) return 0;
    return 1;
}

void OrbitCam_PickRay(const OrbitCamera *camera, int viewportWidth, int viewportHeight, float x, float y,
                      float outOrigin[3], float outDirection[3])
{
    float right[3], up[3], forward[3];
    OrbitCam_Basis(camera, right, up, forward);
    float t = std::tan(camera->fov * 0.5f);
    float w = float(viewportWidth > 1 ? viewportWidth : 1);
    float h = float(viewportHeight > 1 ? viewportHeight : 1);
    // The half picks the pixel's centre: in a viewport 2 wide, pixels 0 and 1 map to -0.5 and 0.5
    // before scaling. The aspect is the camera's, so it must match the viewport passed in.
    float nx = (2.0f * (x + 0.5f) / w - 1.0f) * t * camera->aspect;
    float ny = (1.0f - 2.0f * (y + 0.5f) / h) * t;
    for (int k = 0; k < 3; ++k) outDirection[k] = forward[k] + nx * right[k] + ny * up[k];
    Vec3_Normalize(outDirection);
    OrbitCam_GetEye(camera, outOrigin);
}

int OrbitCam_MarchToGround(const float origin[3], const float direction[3], float maxDistance, HeightFn height,
                           void *context, float *outX, float *outZ)
{
    // The negated test also turns away NaN, and an infinite limit would let a ray that meets no
    // ground march without end.
    if (!height || !(maxDistance > 0.0f) || !std::isfinite(maxDistance)) return 0;
    float hitT = 0.0f;
    // An origin already under the ground skips the march and counts as a hit at its own x and z.
    if (Clearance(origin, direction, 0.0f, height, context) >= 0.0f) {
        // The step count, not an accumulated sum, so that far rays still end.
        float a = 0.0f, t = 2.0f;
        // Tests t = 2, 4, 6 and so on; a keeps the last point above ground, t the first at or
        // below it.
        for (long step = 2; t <= maxDistance && Clearance(origin, direction, t, height, context) > 0.0f; ++step) {
            a = t;
            t = 2.0f * float(step);
        }
        if (t > maxDistance) return 0;
        // The crossing stays between a and t. Halving a 2 unit gap 24 times takes it below a
        // float's precision for all but tiny t.
        for (int i = 0; i < 24; ++i) {
            float m = (a + t) * 0.5f;
            if (Clearance(origin, direction, m, height, context) <= 0.0f)
                t = m;
            else
                a = m;
        }
        hitT = t;
    }
    if (outX) *outX = origin[0] + hitT * direction[0];
    if (outZ) *outZ = origin[2] + hitT * direction[2];
    return 1;
}

void OrbitCam_Rotate(OrbitCamera *camera, float yawStep, float pitchStep)
{
    camera->yaw += yawStep;
    camera->pitch += pitchStep;
}

void OrbitCam_Pan(OrbitCamera *camera, float right, float forward)
{
    // At yaw 0 right adds to x and forward subtracts from z, away from an eye standing to the
    // south.
    float s = std::sin(camera->yaw), c = std::cos(camera->yaw);
    camera->targetX += c * right - s * forward;
    camera->targetZ += -s * right - c * forward;
}

void OrbitCam_Zoom(OrbitCamera *camera, float factor)
{
    if (factor > 0.0f) camera->distance *= factor;
}
