// The Q3M model reader.
// Stand-in until the units module is built: only the loose-file preference.
#pragma once

// Stores the flag as 0 or 1; while 1, model loading looks for a loose model
// file before the archives.
void Obj3D_SetPreferLooseFiles(int flag);
int Obj3D_PrefersLooseFiles();
