// Stand-in until the goal fields are built: there are none to free.
#include "world/route_fields.h"

void RouteField_FreeAll() {}
