// What the network screens (Select Game, the battle room, its map dialog and
// map transfer) need of the program: the settings store, the received-maps
// folder, the millisecond clock every wait is measured on, the clipboard and
// the invite site. Start-up registers the program's own; tests register
// theirs, so a 150-second wait takes no real time.
#pragma once
#include <cstddef>
#include <cstdint>

struct LobbyLinks {
    const char *(*getString)(const char *key, const char *fallback);
    void (*setString)(const char *key, const char *text);
    int (*save)(void);
    const char *(*mapsFolder)(void);  // ends with a separator
    uint64_t (*nowMs)(void);
    void (*setClipboard)(const char *text);
};

// NULL puts the defaults back: no settings, no maps folder, SDL's tick clock
// and the platform clipboard. Missing members keep their defaults.
void Lobby_SetLinks(const LobbyLinks *links);

const char *Lobby_GetSetting(const char *key);  // "" when unset
void Lobby_SetSetting(const char *key, const char *text);
int Lobby_SaveSettings(void);
const char *Lobby_MapsFolder(void);  // "" when none is known
uint64_t Lobby_NowMs(void);
void Lobby_SetClipboard(const char *text);

// Text from the relay or another player made fit for a font: control bytes
// (below 32, and 127) are dropped; never read as a format.
void Lobby_PlainText(char *out, size_t size, const char *in);

// A key that counts once when it goes down: held now and not in the previous
// frame, or reported by the frame's own key flag.
int Lobby_KeyWentDown(int held, uint8_t *previous, int frameFlag);
