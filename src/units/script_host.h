// The host operations of unit scripts: what a script reads of its unit, the
// functions it calls, the values it sets and the sounds it plays. The
// numbers are fixed by the game's compiled scripts. A number without a
// meaning answers 0 or does nothing and is reported once per number and run
// on standard error ("Qsb host: ...").
#pragma once
#include <cstdint>

// The unit argument is the Unit that owns the script instance.
int32_t QsbHost_GetUnitValue(void *unit, int32_t param);
// args[0] is the function number, args[1..4] its arguments in push order;
// argc is 1 or 5.
int32_t QsbHost_CallFunction(void *unit, int32_t number, int32_t argc, const int32_t *args);
void QsbHost_SetValue(void *unit, int32_t port, int32_t value);
// Flags: the low three bits are the priority. 0 for no unit, no name or a
// unit that cannot sound, else 1 (also when nothing was heard).
int32_t QsbHost_PlaySound(void *unit, const char *name, int32_t flags);

// The sound calls PLAY-SOUND makes; tests replace them (NULL restores the
// sound engine's own).
struct UnitSoundCalls {
    int (*playDefault)(const char *name);
    int (*playAt)(const char *name, int priority, int x, int z, int viewX, int viewZ, int viewW, int viewH);
    int (*freeVoices)();
};
void QsbHost_SetSoundCalls(const UnitSoundCalls *calls);  // for tests
