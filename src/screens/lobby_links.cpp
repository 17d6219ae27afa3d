/*
 * Calls go through a table of function pointers that Lobby_SetLinks copies; a missing entry gets
 * its fallback at the call, and null texts turn into empty ones in both directions.
 */
#include "screens/lobby_links.h"

#include <SDL.h>

#include "base/platform.h"
#include "core/text.h"

namespace {

uint64_t SdlNow() { return SDL_GetTicks64(); }

LobbyLinks s_links;

}  // namespace

void Lobby_SetLinks(const LobbyLinks *links) { s_links = links ? *links : LobbyLinks{}; }

const char *Lobby_GetSetting(const char *key)
{
    const char *v = s_links.getString ? s_links.getString(key, "") : "";
    return v ? v : "";
}

void Lobby_SetSetting(const char *key, const char *text)
{
    if (s_links.setString) s_links.setString(key, text ? text : "");
}

int Lobby_SaveSettings(void) { return s_links.save ? s_links.save() : -1; }

const char *Lobby_MapsFolder(void)
{
    const char *f = s_links.mapsFolder ? s_links.mapsFolder() : "";
    return f ? f : "";
}

uint64_t Lobby_NowMs(void) { return s_links.nowMs ? s_links.nowMs() : SdlNow(); }

void Lobby_SetClipboard(const char *text)
{
    if (s_links.setClipboard) s_links.setClipboard(text ? text : "");
    else Platform_SetClipboardText(text ? text : "");
}

void Lobby_PlainText(char *out, size_t size, const char *in)
{
    if (!out || size == 0) return;
    size_t n = 0;
    // Bytes from 128 up pass unchanged. One place is kept for the terminator: a size of 4 holds
    // three characters.
    for (const unsigned char *p = (const unsigned char *)(in ? in : ""); *p && n + 1 < size; ++p)
        if (*p >= 32 && *p != 127) out[n++] = char(*p);
    out[n] = '\0';
}

int Lobby_KeyWentDown(int held, uint8_t *previous, int frameFlag)
{
    // The flag alone is enough, so a tap that starts and ends between two frames still counts.
    const int went = (held && !*previous) || frameFlag;
    *previous = uint8_t(held ? 1 : 0);
    return went ? 1 : 0;
}
