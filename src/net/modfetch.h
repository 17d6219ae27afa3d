// The join fetch: when a game in the lobby plays a mod set the player lacks,
// a worker looks it up in the registry and, on a second press of Join,
// downloads, checks and installs it for the next start.
#pragma once
#include <cstdint>

enum ModFetchState {
    MODFETCH_IDLE = 0,
    MODFETCH_LOOKING = 1,
    MODFETCH_NOT_LISTED = 2,
    MODFETCH_OFFERED = 3,
    MODFETCH_BY_HAND = 4,
    MODFETCH_FETCHING = 5,
    MODFETCH_INSTALLED = 6,
    MODFETCH_FAILED = 7,
};

// Start-up registers how the settings "ModSet" and "JoinAfterRestart" are
// written and saved; called on the main thread only.
void ModRegistry_SetSettingsWriter(void (*write)(const char *modSet, const char *joinCode));

// 1 while the join fetch handles this press (show its text), 0 when the
// lobby should show the join advice instead.
int ModRegistry_JoinFetch(const char *serverAddress, const char *joinCode, const char *setName,
                          const char *setVersion, uint64_t gameFingerprint);
int ModRegistry_JoinFetchChanged(void);
const char *ModRegistry_JoinFetchText(void);
int ModRegistry_JoinFetchState(void);  // for tests
