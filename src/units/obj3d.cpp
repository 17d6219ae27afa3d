// Stand-in until the units module is built.
#include "units/obj3d.h"

static int g_Obj3DPreferLoose = 0;

void Obj3D_SetPreferLooseFiles(int flag) { g_Obj3DPreferLoose = flag != 0; }
int Obj3D_PrefersLooseFiles() { return g_Obj3DPreferLoose; }
