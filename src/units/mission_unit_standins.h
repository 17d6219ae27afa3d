// Stand-in until the factory queue lands: the two factory calls that the
// mission's scripted build orders make, under their real names. They keep
// the queue in the unit's build queue fields; nothing builds from it yet.
#pragma once

void Units_FactoryEnqueueOne(int factory, int def);
// Queued units of the def, plus the one being built.
int Units_FactoryCountQueued(int factory, int def);
