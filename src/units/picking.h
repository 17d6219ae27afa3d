// Which unit lies under the mouse in either view, and the geometry of the
// selection markers.
#pragma once

// The unit under a map point of the classic view: the smallest model box
// holding the point, else (radius above 0) the nearest drawn point within
// radius; only units the local screen shows. Slot or -1.
int Units_PickAt(int mapX, int mapY, int radius);
// The unit a ray of the 3D view hits: the smallest box, then the nearest
// entry. Slot or -1.
int Units_PickByRay(const float origin[3], const float direction[3]);
// The ground point the classic view shows at a map point.
void Units_ScreenToGround(int mapX, int mapY, int *outX, int *outZ);

// A selected unit's marker: centre offset and half sizes in world units
// (across, along) and the unit's tilt.
struct UnitSelectionBox {
    float cx, cz, hx, hz;
    float pitch, roll;
};
// 1 and the box for a selected, alive unit the local screen shows.
int Units_GetSelectionBox(int unit, UnitSelectionBox *out);
// One point of the marker's ellipse at the angle, in screen offsets.
void Units_ProjectModelPoint(const UnitSelectionBox *box, float heading, float angle, float *outX, float *outY);
