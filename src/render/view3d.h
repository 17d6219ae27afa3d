// The 3D battle view and its orbit camera.
#pragma once

struct OrbitCamera {
    float targetX;
    float targetY;
    float targetZ;
    float yaw;
    float pitch;
    float distance;
    float fov;
    float aspect;
    float nearClip;
    float farClip;
};

OrbitCamera *View3D_GetCamera(void);
