// The 3D view's orbit camera: an eye circling a ground point, its limits,
// matrices, frustum test, pick ray and the march of a ray down to the ground.
// Pure arithmetic: no graphics calls, no allocation.
#pragma once

// World x grows east, z south, y is height (up positive); angles in radians.
struct OrbitCamera {
    float targetX;
    float targetY;
    float targetZ;
    float yaw;       // 0: the eye stands south of the target; raising it swings the eye east
    float pitch;     // elevation of the eye above the ground plane
    float distance;  // target to eye
    float fov;       // vertical, full angle
    float aspect;    // viewport width / height
    float nearClip;
    float farClip;   // also the longest pick ray
};

// Six planes (a, b, c, d), a x + b y + c z + d >= 0 inside, in the order left,
// right, bottom, top, near, far; (a, b, c) of unit length where it can be.
struct Frustum {
    float planes[6][4];
};

// Ground height at a world point.
typedef float (*HeightFn)(void *context, float x, float z);

constexpr float ORBITCAM_MIN_PITCH = 0.20943952f;  // 12 degrees
constexpr float ORBITCAM_MAX_PITCH = 1.553343f;    // 89 degrees
constexpr float ORBITCAM_MIN_DISTANCE = 48.0f;
constexpr float ORBITCAM_MAX_DISTANCE = 6000.0f;
constexpr float ORBITCAM_DEFAULT_PITCH = 1.1071488f;  // atan 2, the classic view's angle
constexpr float ORBITCAM_FOV = 0.7853982f;            // pi / 4
constexpr float ORBITCAM_NEAR = 8.0f;
constexpr float ORBITCAM_FAR = 20000.0f;
// Clearance the eye keeps above the ground under it.
constexpr float ORBITCAM_GROUND_CLEARANCE = 20.0f;

// Default pose over (x, z): one world unit at the target covers one pixel.
void OrbitCam_Init(OrbitCamera *camera, float targetX, float targetZ, int viewportWidth, int viewportHeight);
// Brings every field into range; with a height callback the target sits on
// the ground and the pitch is raised to keep the eye over high ground.
void OrbitCam_Clamp(OrbitCamera *camera, float mapWidth, float mapHeight, HeightFn height, void *context);
void OrbitCam_GetEye(const OrbitCamera *camera, float outEye[3]);
void OrbitCam_Basis(const OrbitCamera *camera, float outRight[3], float outUp[3], float outForward[3]);
// Projection times view, 16 floats in column order (row r, column c at 4c + r).
void OrbitCam_ViewProjection(const OrbitCamera *camera, float outMatrix[16]);
void Frustum_FromMatrix(const float matrix[16], Frustum *out);
// 1 unless the sphere lies wholly outside one plane (conservative at corners).
int Frustum_SphereVisible(const Frustum *frustum, const float centre[3], float radius);
// Ray from the eye through the centre of pixel (x, y), measured from the
// viewport's top-left corner with y downwards.
void OrbitCam_PickRay(const OrbitCamera *camera, int viewportWidth, int viewportHeight, float x, float y,
                      float outOrigin[3], float outDirection[3]);
// 1 and the ground point where the ray first goes below the terrain, or 0.
// Steps of 2 units then 24 halvings: a ridge thinner than 2 can be missed.
int OrbitCam_MarchToGround(const float origin[3], const float direction[3], float maxDistance, HeightFn height,
                           void *context, float *outX, float *outZ);
// These three set no limits: call OrbitCam_Clamp before drawing.
void OrbitCam_Rotate(OrbitCamera *camera, float yawStep, float pitchStep);
// Right is the screen's right, forward is away from the eye, in the ground plane.
void OrbitCam_Pan(OrbitCamera *camera, float right, float forward);
// Distance times the factor; a factor of 0 or less changes nothing.
void OrbitCam_Zoom(OrbitCamera *camera, float factor);
// Unit length when the length is positive; a zero vector stays zero.
void Vec3_Normalize(float v[3]);
