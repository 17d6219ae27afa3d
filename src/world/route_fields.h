// Goal fields: per goal cell the cost and next step of every coarse cell,
// shared by the many units of one player sent to the same point.
// Stand-in until the goal fields are built: there are none to free.
#pragma once

// Frees all goal fields; any feature change invalidates them.
void RouteField_FreeAll();
