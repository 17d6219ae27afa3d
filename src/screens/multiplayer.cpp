// The battle room: a table-driven simple screen over the room dialog, with a
// setup hook (the remastered-rules row), a click hook and a draw hook.
#include "screens/multiplayer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "battle/scenario.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/vfs.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "gui/simple_screen.h"
#include "gui/translate.h"
#include "ingame/report.h"
#include "net/mapfp.h"
#include "net/mapxfer.h"
#include "net/match.h"
#include "screens/battle_setup.h"
#include "screens/lobby_links.h"
#include "screens/map_list.h"
#include "screens/options_screen.h"
#include "screens/select_game.h"
#include "world/lineup.h"
#include "world/sides.h"

namespace {

// Runs the battle room around one static state, s, which Multiplayer_Init must fill before
// Multiplayer_Frame does any work. A frame polls the match, turns queued session events into
// widget text, chat lines or a change of screen, then hands input to the options overlay, the map
// dialog or the room's own dialog. Clicks in a room do not edit the room record: they send
// numbered actions, and the rows change when a room-state event runs RefreshSlots again.
// Multiplayer_Close frees what was loaded and clears s, so a later Init starts fresh.
constexpr const char *kGui = "data/guis/battlemenumulti.gui";
constexpr const char *kFont = "data/fonts/b_times new roman (100)";
constexpr const char *kOptionsSection = "Netgame_GameOptions";
// kChatSize is the buffer of one stored chat line and of one broken piece, terminator included.
// kTypedMax counts characters only, so the typed buffer is one byte longer.
constexpr int kChatLines = 32, kChatSize = 277, kTypedMax = 256;
constexpr int kMatchMode = 3;  // the side rules of a match: the first four sides only
// The least time between two repeated map checks while this player's slot still lacks its flag.
constexpr uint64_t kMapCheckMs = 3000;

// The option buttons, in bit order.
const char *const kOptionNames[9] = {"LineOfSight", "Mapping", "MonarchDeath", "StartLocations", "CheatCodes",
                                     "SlowGame",    "Sunwake", "Remastered",   "MapScript"};

// What a widget in the player rows shows, taken from its name alone. The same names recur down the
// rows, so a role needs RowOf beside it to point at one slot.
enum RowRole { ROLE_NONE, ROLE_NAME, ROLE_SIDE, ROLE_PING, ROLE_READY, ROLE_COLOUR, ROLE_TEAM };

// The state of one visit to the screen. Init and Close overwrite it whole, so whatever it owns,
// such as the screen and the font, must be freed before that assignment.
struct BattleRoomState {
    SimpleScreen screen;
    AppContext *app;
    Font *font;
    // The side shown in the first row while there is no room. Once a room exists, the sides come
    // from its slots.
    int preferredSide;
    // The rules last saved to the settings by the host. They start at -1 so that an ordinary first
    // room state counts as changed.
    int32_t lastBits, lastLimit;
    char typed[kTypedMax + 1];
    uint8_t prevEnter, prevBackspace, prevEscape;
    // A ring of lines: chatOldest is the index of the oldest, and the newer ones follow it,
    // wrapping at kChatLines.
    char chat[kChatLines][kChatSize];
    int chatCount, chatOldest;
    uint32_t inviteRoom;
    int inviteShown;
    // overlay is set while the options screen lies over the room. swallowEscape stays set until
    // Escape is released, so the press that closed something on top does not also leave the room.
    int overlay, swallowEscape;
    // The room, fingerprint and time of the last map check, against which MapCheck decides whether
    // another is due.
    uint32_t checkRoom;
    uint8_t checkFingerprint[32];
    uint64_t checkAt;
    uint32_t transferCount;
    uint8_t prevPickButton;
    int pickMarker;  // marker + 1, 0 none
    // A cache of one scenario lookup, kept with its answer because the options are shown again on
    // each room update. The cleared state already answers no for an empty map name.
    char scenarioMap[96];
    int scenarioAnswer;
    int mouseX, mouseY;
    int messageHover;  // the widget hovered when HelpText took its message
    int initialised;
};

BattleRoomState s;
TranslationTable s_table;
// The team logos, loaded on the first draw (held apart from the state so a
// clear of the state never drops the pictures unfreed).
TeamLogoSet s_logos;
int s_logosLoaded;

MatchSession *Session() { return Match_GetSession(); }

// Map names from the relay pass the file-name rule before they name a file;
// a refused name counts as a map not installed.
bool ValidName(const char *name) { return name && name[0] && MapTransfer_IsValidMapName(name); }

// Gives the room record only while the session is in a room; callers take null as "no room yet".
// The pointer leads into the session itself, so do not hold it across a call that may leave or
// replace the session.
const RoomStateRecord *Room()
{
    const MatchSession *session = Session();
    return session && session->state == MATCH_SESSION_ROOM ? &session->room : nullptr;
}

GUIRuntime *Runtime() { return s.screen.initialised ? s.screen.runtime : nullptr; }

// A message in "HelpText" stays until the pointer moves to another widget;
// the screen draws no hover hint over it meanwhile.
void SetHelp(const char *text)
{
    char plain[256];
    Lobby_PlainText(plain, sizeof plain, text);
    if (!Runtime()) return;
    GUIRuntime_SetTextByName(Runtime(), "HelpText", plain);
    // Remembers the widget under the pointer, since ClearStaleMessage drops the message as soon as
    // this index differs.
    s.messageHover = GUIRuntime_HoverIndex(Runtime());
}

void ClearStaleMessage()
{
    GUIRuntime *rt = Runtime();
    const GUIWidget *help = rt ? GUIRuntime_FindWidget(rt, "HelpText") : nullptr;
    if (help && help->text[0] && GUIRuntime_HoverIndex(rt) != s.messageHover)
        GUIRuntime_SetTextByName(rt, "HelpText", "");
}

// Why the server refused: its own text, else the sentence of its reason.
void RefusalText(const NoticeRecord &notice, char *out, size_t size)
{
    if (notice.text[0]) {
        Text_Copy(out, size, notice.text);
        return;
    }
    const char *known = MatchMsg_ReasonText(notice.reason);
    // The test relies on the exact wording of that fallback sentence. If MatchMsg_ReasonText words
    // it differently, the fallback itself would be shown in place of the sentence here.
    Text_Copy(out, size, std::strcmp(known, "Unknown reason.") != 0 ? known : "The server said no.");
}

// Finds the player row from the widget's place: rows are 22 pixels high from y 58, left of x 400.
// A widget at y 102 gives (102 - 58) / 22 = 2, and y 234 gives 8, which is refused. The test for y
// below 58 is needed because division rounds toward zero, so y 50 would otherwise land in row 0.
int RowOf(const GUIWidget *w)
{
    if (!w || w->x >= 400 || w->y < 58) return -1;
    const int r = (w->y - 58) / 22;
    return r < 8 ? r : -1;
}

RowRole RoleOf(const char *name)
{
    static const struct {
        const char *name;
        RowRole role;
    } kRoles[] = {{"PlayerName", ROLE_NAME},   {"PlayerSide", ROLE_SIDE},    {"PlayerPing", ROLE_PING},
                  {"PlayerReady", ROLE_READY}, {"PlayerColor", ROLE_COLOUR}, {"PlayerTeam", ROLE_TEAM}};
    for (const auto &r : kRoles)
        if (Text_EqualNoCase(name, r.name)) return r.role;
    return ROLE_NONE;
}

// Sends one action from a zeroed record, so a text or fingerprint not given goes out as zeros.
// Action and slot are cut to a byte, which still holds the 255 used with the room-wide rules.
// Returns -1 without a session, otherwise the result of the send.
int SendAction(int action, int slot, int32_t value, const char *text = nullptr, const uint8_t *fingerprint = nullptr)
{
    MatchSession *session = Session();
    if (!session) return -1;
    RoomActionRecord a{};
    a.action = uint8_t(action);
    a.slot = uint8_t(slot);
    a.value = value;
    if (text) Text_Copy(a.text, sizeof a.text, text);
    if (fingerprint) std::memcpy(a.mapFingerprint, fingerprint, sizeof a.mapFingerprint);
    return MatchSession_SendRoomAction(session, &a);
}

bool MapHasScenario(const char *mapName)
{
    if (!Text_EqualNoCase(s.scenarioMap, mapName)) {
        Text_Copy(s.scenarioMap, sizeof s.scenarioMap, mapName);
        // A name the relay gave that could not be a file names no scenario.
        s.scenarioAnswer = ValidName(mapName) && Scenario_MapHasScenario(mapName) ? 1 : 0;
    }
    return s.scenarioAnswer != 0;
}

// The unit limit's thumb, when the dialog has one (an "sbutton" in the band
// of the limit's buttons, y 200 to 240, as the skirmish lobby tells them
// apart), stands where the limit lies along the "MaxUnits" track, as the
// skirmish lobby's does.
void PlaceUnitLimitThumb(int limit)
{
    GUIRuntime *rt = Runtime();
    const GUIWidget *track = rt ? GUIRuntime_FindWidget(rt, "MaxUnits") : nullptr;
    if (!track) return;
    for (int i = 0; i < GUIRuntime_WidgetCount(rt); ++i) {
        GUIWidget *thumb = GUIRuntime_GetWidget(rt, i);
        if (!thumb || !Text_EqualNoCase(thumb->name, "sbutton") || thumb->y < 200 || thumb->y > 240) continue;
        // Kept at 1 or more, so a thumb as wide as its track, or wider, does not give a zero or
        // negative travel.
        const int travel = std::max(1, track->w - thumb->w);
        // Multiplies before dividing to keep the precision of whole numbers. With a track of 200
        // and a thumb of 20 the travel is 180, so a limit of 1100 puts the thumb 180 * 900 / 1800
        // = 90 pixels along.
        thumb->x = track->x + travel * (std::clamp(limit, 200, 2000) - 200) / 1800;
    }
}

void ShowOptions()
{
    const RoomStateRecord *room = Room();
    if (!room || !Runtime()) return;
    // Only the host's rules are kept as settings, and only when they differ from the last ones
    // saved; otherwise each room update would write them again.
    if (Multiplayer_IsHost() && (int32_t(room->optionBits) != s.lastBits || int32_t(room->unitLimit) != s.lastLimit)) {
        s.lastBits = int32_t(room->optionBits);
        s.lastLimit = int32_t(room->unitLimit);
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        const uint32_t b = room->optionBits;
        lineup.lineOfSight = (b & OPT_LINE_OF_SIGHT) != 0;
        lineup.noMapping = (b & OPT_MAPPING) != 0;
        lineup.noMonarchDeath = (b & OPT_MONARCH_DEATH) != 0;
        lineup.randomStartPositions = (b & OPT_START_LOCATIONS) != 0;
        lineup.cheatCodesAllowed = (b & OPT_CHEAT_CODES) != 0;
        lineup.sixthOption = (b & OPT_SLOW_GAME) != 0;
        lineup.sunwakeBalance = (b & OPT_SUNWAKE) != 0;
        lineup.battlefieldRules = (b & OPT_REMASTERED) != 0;
        lineup.scenario = (b & OPT_MAP_SCRIPT) != 0;
        // A limit of zero leaves the default from Lineup_SetDefaults in the saved options.
        if (room->unitLimit) lineup.unitLimit = room->unitLimit;
        GameOptions_Save(&lineup, kOptionsSection, 0);
    }
    for (int bit = 0; bit < 9; ++bit) {
        // Bit numbers follow the order of kOptionNames: option bits of 5 light bit 0, LineOfSight,
        // and bit 2, MonarchDeath.
        int on = (room->optionBits >> bit) & 1;
        // The script button lights only when the map here has a scenario, even if the room's bit
        // is set. The bit itself is left alone.
        if (bit == 8) on = on && MapHasScenario(room->mapName);
        GUIRuntime_SetStateByName(Runtime(), kOptionNames[bit], on ? 4 : 3);
    }
    char text[32];
    Text_Format(text, sizeof text, "%u", unsigned(room->unitLimit));
    GUIRuntime_SetTextByName(Runtime(), "NumberOfUnits", text);
    PlaceUnitLimitThumb(int(room->unitLimit));
    char plain[96], shown[128];
    // The name is made plain before the lookup, so the translation table is searched with the
    // plain form.
    Lobby_PlainText(plain, sizeof plain, room->mapName);
    Translate_Text(&s_table, plain, shown, sizeof shown);
    GUIRuntime_SetTextByName(Runtime(), "MapName", shown);
    // The host sees "Map" and the others "ViewMap". Both open the same dialog, which is told
    // whether the player is the host.
    GUIRuntime_SetVisibleByName(Runtime(), "Map", Multiplayer_IsHost());
    GUIRuntime_SetVisibleByName(Runtime(), "ViewMap", !Multiplayer_IsHost());
}

// This player's name as the settings keep it (Select Game's), "Player"
// when none was given.
const char *OwnName()
{
    const char *name = Lobby_GetSetting("PlayerName");
    return name && name[0] ? name : "Player";
}

// Rewrites the player rows from the present room: each widget is matched to a slot by its row and
// to a field by its role, and widgets with neither are left alone. It also refreshes the options,
// so one call brings the whole dialog up to date.
void RefreshSlots()
{
    ShowOptions();
    GUIRuntime *rt = Runtime();
    if (!rt) return;
    const RoomStateRecord *room = Room();
    char text[64];
    const int n = GUIRuntime_WidgetCount(rt);
    for (int i = 0; i < n; ++i) {
        const GUIWidget *w = GUIRuntime_GetWidget(rt, i);
        const int r = RowOf(w);
        const RowRole role = r >= 0 ? RoleOf(w->name) : ROLE_NONE;
        if (role == ROLE_NONE) continue;
        // With no room the first row previews this player, with the settings' name, the preferred
        // side and a ping of 0. The other rows show "Empty" and hide the rest of their fields.
        if (!room) {
            if (role == ROLE_NAME) {
                GUIRuntime_SetText(rt, i, r == 0 ? OwnName() : Translate_Get(&s_table, "Empty"));
                GUIRuntime_SetVisible(rt, i, 1);
                continue;
            }
            GUIRuntime_SetVisible(rt, i, r == 0);
            if (r != 0) continue;
            if (role == ROLE_SIDE) {
                Sides_GetDisplayName(s.preferredSide, text, sizeof text);
                GUIRuntime_SetText(rt, i, text);
            } else if (role == ROLE_PING) {
                GUIRuntime_SetText(rt, i, "0");
            }
            continue;
        }
        const RoomSlot &slot = room->slots[r];
        // Kind 1 is a human and 2 a computer player; 0 is an empty slot and 3 a closed one. Only
        // the first two show more than a name.
        const bool occupied = slot.kind == 1 || slot.kind == 2;
        switch (role) {
        case ROLE_NAME:
            if (occupied && slot.name[0]) Lobby_PlainText(text, sizeof text, slot.name);
            else Text_Copy(text, sizeof text, Translate_Get(&s_table, slot.kind == 3 ? "Closed" : "Empty"));
            GUIRuntime_SetText(rt, i, text);
            GUIRuntime_SetVisible(rt, i, 1);
            break;
        case ROLE_SIDE:
            Sides_GetDisplayName(slot.side, text, sizeof text);
            GUIRuntime_SetText(rt, i, text);
            GUIRuntime_SetVisible(rt, i, occupied);
            break;
        case ROLE_PING:
            Text_Format(text, sizeof text, "%u", unsigned(slot.ping));
            GUIRuntime_SetText(rt, i, text);
            // A seated player can still have no ping to show, so the slot's own flag is needed as
            // well.
            GUIRuntime_SetVisible(rt, i, occupied && slot.pingShown);
            break;
        case ROLE_READY:
            GUIRuntime_SetState(rt, i, slot.ready ? 4 : 3);
            GUIRuntime_SetVisible(rt, i, occupied);
            break;
        case ROLE_COLOUR: GUIRuntime_SetVisible(rt, i, occupied); break;
        case ROLE_TEAM:
            if (slot.team) Text_Format(text, sizeof text, "%u", unsigned(slot.team));
            else text[0] = '\0';
            GUIRuntime_SetText(rt, i, text);
            GUIRuntime_SetVisible(rt, i, occupied);
            break;
        default: break;
        }
    }
}

void ShowInvite()
{
    const RoomStateRecord *room = Room();
    // Returns before anything is marked as shown, so a room whose code arrives in a later update
    // is still announced then.
    if (!room || !room->gameCode[0]) return;
    // Room updates come often, but the invite appears once per room. The flag is needed beside the
    // id because a cleared id could equal a real one.
    if (s.inviteShown && s.inviteRoom == room->roomId) return;
    s.inviteShown = 1;
    s.inviteRoom = room->roomId;
    char code[8];
    Lobby_PlainText(code, sizeof code, room->gameCode);
    const char *site = Lobby_GetSetting("InviteSite");
    char line[192];
    if (std::strstr(SelectGame_GetServerAddress(), "quorvane") && site[0]) {
        char link[160];
        Text_Format(link, sizeof link, "%s/?join=%s", site, code);
        Multiplayer_AddChatLine(nullptr, "Invite players with this link, it is on your clipboard:");
        Multiplayer_AddChatLine(nullptr, link);
        Lobby_SetClipboard(link);
        return;
    }
    Text_Format(line, sizeof line, "This game's code is %s.", code);
    Multiplayer_AddChatLine(nullptr, line);
}

// Tells the server which map this program has, by its fingerprint. It runs from Init and on
// room-state events, not on a timer, so the three seconds are a least gap between repeats and not
// a period.
void MapCheck()
{
    MatchSession *session = Session();
    const RoomStateRecord *room = Room();
    // Own slots of 8 and above have no seat in the room's slot table, so this test also guards the
    // index into slots below.
    if (!session || !room || session->ownSlot >= 8 || !room->mapName[0]) return;
    const uint64_t now = Lobby_NowMs();
    const bool changed = room->roomId != s.checkRoom || std::memcmp(room->mapFingerprint, s.checkFingerprint, 32) != 0;
    // While the flag with value 2 is clear in the own slot, the check may be repeated. After a
    // check at 10000 ms, an update at 13000 is still too early and one at 13001 is not.
    const bool lacking = !(room->slots[session->ownSlot].flags & 2) && now - s.checkAt > kMapCheckMs;
    if (!changed && !lacking) return;
    s.checkRoom = room->roomId;
    std::memcpy(s.checkFingerprint, room->mapFingerprint, 32);
    s.checkAt = now;
    uint8_t fp[32] = {};
    // A name that could not be a file counts as a map not installed.
    const int ok = ValidName(room->mapName) && MapFingerprint_Compute(room->mapName, fp) == 0;
    if (!ok) std::memset(fp, 0, sizeof fp);
    // A new room or map is answered even when the map is not here, with a fingerprint of zeros. A
    // repeat is sent only when the computed fingerprint now matches the room's, so a missing map
    // is not reported over and over.
    if (changed || (ok && std::memcmp(fp, room->mapFingerprint, 32) == 0)) SendAction(7, 0, 0, nullptr, fp);
}

// Turns the server's setup into a battle and names the next screen. If no battle can be built, it
// leaves the session and falls back to Select Game, so the player does not stay in a room whose
// match has gone ahead.
ScreenId OnMatchSetup(AppContext *app, MatchSession *session)
{
    const MatchSetupRecord &setup = session->setup;
    // The watcher test comes first, so a host without a seat is reported as watching.
    Report_SetMode("multiplayer", setup.ownSlot >= 8 ? "watch" : Multiplayer_IsHost() ? "host" : "join");
    if (Match_BuildBattle(app, &setup) == 0) return SCREEN_LOADING;
    char name[64];
    Lobby_PlainText(name, sizeof name, setup.mapName);
    std::fprintf(stderr, "Multiplayer: no world could be built for %s\n", name);
    Report_Error("a multiplayer battle could not be built here");
    MatchSession_Leave(session);
    return SCREEN_SELECT_GAME;
}

// ---- Chat ----

const char *ChatAt(int newestFirst)
{
    if (newestFirst < 0 || newestFirst >= s.chatCount) return "";
    return s.chat[(s.chatOldest + s.chatCount - 1 - newestFirst) % kChatLines];
}

// Breaks a log line into up to 8 pieces at blanks, each fitting the width.
int BreakLine(const char *line, int width, char pieces[8][kChatSize])
{
    int count = 0;
    const char *p = line;
    // Text beyond the eighth piece is dropped.
    while (*p && count < 8) {
        while (*p == ' ') ++p;
        if (!*p) break;
        // Zero can stand for "no blank yet" because leading blanks were skipped, so a real blank
        // lies at 1 or later.
        size_t len = std::strlen(p), cut = len, lastBlank = 0;
        char probe[kChatSize];
        for (size_t i = 1; i <= len; ++i) {
            Text_Format(probe, sizeof probe, "%.*s", int(i), p);
            if (s.font && Font_TextWidth(s.font, probe) > width) {
                // Cuts at the last blank whose prefix still fitted. If "red blue" grows too wide
                // at "red bl", lastBlank is 3: the piece is "red", and the next round skips the
                // blank and starts at "blue".
                cut = lastBlank ? lastBlank : i;
                if (!lastBlank) {  // one word wider than the line stays whole
                    cut = i;
                    while (cut < len && p[cut] != ' ') ++cut;
                }
                break;
            }
            if (p[i] == ' ') lastBlank = i;
        }
        Text_Format(pieces[count++], kChatSize, "%.*s", int(cut), p);
        p += cut;
    }
    return count;
}

// Fills the chat box from the bottom up: the line being typed, then the log from its newest entry,
// until the box is full.
void DrawChat(SDL_Surface *canvas)
{
    const GUIWidget *w = Runtime() ? GUIRuntime_FindWidget(Runtime(), "UserChat") : nullptr;
    if (!w || !s.font) return;
    const int lh = Font_LineHeight(s.font) > 0 ? Font_LineHeight(s.font) : 12;
    int y = w->y + w->h - lh - 2;
    // Room for the longest typed line, the underscore that serves as cursor and the terminator.
    char typed[kTypedMax + 2];
    Text_Format(typed, sizeof typed, "%s_", s.typed);
    Font_DrawText(s.font, canvas, w->x + 4, y, typed);
    for (int i = 0; i < s.chatCount; ++i) {
        char pieces[8][kChatSize];
        const int n = BreakLine(ChatAt(i), w->w - 32, pieces);
        // Drawing climbs upward, so the pieces of a broken line go last to first to read in order.
        for (int k = n - 1; k >= 0; --k) {
            y -= lh;
            if (y < w->y) return;
            Font_DrawText(s.font, canvas, w->x + 4, y, pieces[k]);
        }
    }
}

void DrawHook(SimpleScreen *)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    GUIRuntime *rt = Runtime();
    if (!canvas || !rt) return;
    if (!s_logosLoaded) {
        // Set before the load, so pictures that fail to load are not tried again on each frame.
        s_logosLoaded = 1;
        TeamLogos_Load(&s_logos, "Multiplayer");
    }
    const int n = GUIRuntime_WidgetCount(rt);
    for (int i = 0; i < n && s.font; ++i) {
        const GUIWidget *w = GUIRuntime_GetWidget(rt, i);
        if (w->type != GUI_TYPE_BUTTON || w->frameCount > 0 || !w->text[0] || GUIRuntime_IsHidden(rt, i)) continue;
        Font_DrawText(s.font, canvas, GUIRuntime_AlignText(w, s.font, w->text, w->x), w->y, w->text);
    }
    if (const RoomStateRecord *room = Room()) {
        for (int i = 0; i < n; ++i) {
            const GUIWidget *w = GUIRuntime_GetWidget(rt, i);
            const int r = RowOf(w);
            if (r < 0 || room->slots[r].kind == 0) continue;
            const RoomSlot &slot = room->slots[r];
            const RowRole role = RoleOf(w->name);
            if (role == ROLE_COLOUR) {
                // The remainder keeps a colour number from the relay within the ten that the slot
                // clicks cycle through. The badge is placed by the middle of its widget.
                TeamLogos_DrawBadge(&s_logos, canvas, slot.side, slot.colour % 10, w->x + w->w / 2, w->y + w->h / 2);
            } else if (role == ROLE_TEAM && s.font) {
                char text[16];
                if (slot.team) Text_Format(text, sizeof text, "Team %u", unsigned(slot.team));
                else Text_Copy(text, sizeof text, "No team");
                Font_DrawText(s.font, canvas, w->x + 4, w->y + 2, text);
            }
        }
    }
    DrawChat(canvas);
}

void SetupHook(SimpleScreen *screen)
{
    static const char *const kRows[] = {"LineOfSight", "Mapping", "MonarchDeath", "StartLocations", "CheatCodes",
                                        "SlowGame",    "Sunwake", "Remastered",   "SunwakeBalance"};
    // The row is named "Remastered", the same as bit 7 in kOptionNames; that shared name is what
    // lets ShowOptions light it and OptionBit recognise its click. A failed insertion is only
    // logged, and the room opens without the row.
    if (GUIDialog_InsertOptionRow(&screen->dialog, kRows, 9, "Remastered", "Remastered Battlefield",
                                  "More scenery breaks, sweeping spells reach it, fire hurts and rubble blocks until swept") != 0)
        std::fprintf(stderr, "Multiplayer: the battle room has no room for the Remastered Battlefield row\n");
}

// Uses the pointer position stored in s, so Frame must read the mouse before it updates the
// screen.
int ClickHook(SimpleScreen *, const char *name, int index) { return Multiplayer_HandleClick(name, index, s.mouseX); }

int NextSide(int side) { return Sides_NextPlayable(side, kMatchMode, 0); }

// Handles a click in the player rows and returns 1 when it was taken, even if the answer was only
// a help message. It returns 0 for widgets outside the rows and for fields this player has no say
// in.
int SlotClick(const char *name, const GUIWidget *w)
{
    MatchSession *session = Session();
    const RoomStateRecord *room = Room();
    const int slot = RowOf(w);
    const RowRole role = RoleOf(name);
    if (!session || !room || slot < 0 || role == ROLE_NONE) return 0;
    const RoomSlot &rs = room->slots[slot];
    const bool own = session->ownSlot == slot;
    const bool host = Multiplayer_IsHost() != 0;
    if (role == ROLE_NAME && !own) {
        if (!host) {
            SetHelp("Only the host changes a slot.");
            return 1;
        }
        // The slot's kind picks the action. A computer player's slot needs two, sent in this
        // order, where the other kinds need one.
        switch (rs.kind) {
        case 0: SendAction(37, slot, 0); break;
        case 1: SendAction(41, slot, 0); break;
        case 2:
            SendAction(38, slot, 0);
            SendAction(39, slot, 0);
            break;
        case 3: SendAction(40, slot, 0); break;
        default: break;
        }
        return 1;
    }
    int action = 0;
    int32_t value = 0;
    // The next value is worked out from the last room state and sent whole. Colours run from 0 to
    // 9 and teams from 0 to 4, so team 4 is followed by 0, which is shown as "No team".
    if (role == ROLE_SIDE) action = 1, value = NextSide(rs.side);
    else if (role == ROLE_COLOUR) action = 2, value = (rs.colour + 1) % 10;
    else if (role == ROLE_TEAM) action = 3, value = (rs.team + 1) % 5;
    // A computer player cannot act for itself, so the host's choice goes out with the slot it
    // applies to. A click on its ready mark has no action and falls through to the test below.
    if (rs.kind == 2 && action) {
        if (!host) SetHelp("Only the host changes a computer player.");
        else MatchSession_SendSlotAction(session, slot, action, value);
        return 1;
    }
    if (!own) return 0;
    if (role == ROLE_READY) return SendAction(6, 0, 1), 1;
    if (!action) return 0;
    // Changes to this player's own slot are sent with slot 0, whichever row the player holds.
    SendAction(action, 0, value);
    return 1;
}

int OptionBit(const char *name)
{
    for (int bit = 0; bit < 9; ++bit)
        if (Text_EqualNoCase(name, kOptionNames[bit])) return bit;
    return -1;
}

}  // namespace

// ---- Room queries ----

int Multiplayer_IsHost(void)
{
    const MatchSession *session = Session();
    const RoomStateRecord *room = Room();
    // Compares client ids and not slots, so it does not depend on the host having a seat. Without
    // a room nobody is host.
    return session && room && session->ownClientId == room->hostId ? 1 : 0;
}

const TranslationTable *Multiplayer_Translations(void) { return &s_table; }
GUIRuntime *Multiplayer_RoomRuntime(void) { return Runtime(); }

// Draws the room without updating it, for use beneath something that lies on top. The hook must
// come second, or the dialog would cover the captions, badges and chat.
void Multiplayer_DrawRoom(void)
{
    if (!Runtime()) return;
    GUIRuntime_Draw(Runtime());
    DrawHook(&s.screen);
}

void Multiplayer_RoomToLineup(const RoomStateRecord *room, BattleLineup *out)
{
    if (!out) return;
    // Defaults come first, so a null room still gives a usable lineup with no stale contents.
    Lineup_SetDefaults(out);
    if (!room) return;
    for (int i = 0; i < 8; ++i) {
        LineupSlot &slot = out->slots[i];
        const RoomSlot &rs = room->slots[i];
        // Closed slots become empty ones: a lineup has no kind for them here.
        slot.kind = rs.kind == 1 ? LINEUP_HUMAN : rs.kind == 2 ? LINEUP_COMPUTER : LINEUP_EMPTY;
        slot.colour = rs.colour % 10;
        slot.side = rs.side;
        slot.team = rs.team;
        // Start positions count only when the record has at least one tail part, and a value above
        // 8 is dropped to 0, meaning none chosen.
        slot.startPosition = room->tailParts >= 1 && room->startPositions[i] <= 8 ? room->startPositions[i] : 0;
    }
    // Of the rules, only random starts are carried over. The unit limit and the other options keep
    // their defaults, so do not take this lineup for the room's full settings.
    out->randomStartPositions = (room->optionBits & OPT_START_LOCATIONS) != 0;
    Text_Copy(out->mapName, sizeof out->mapName, room->mapName);
}

// ---- Chat ----

void Multiplayer_AddChatLine(const char *sender, const char *text)
{
    char plainSender[32], plainText[kChatSize];
    Lobby_PlainText(plainText, sizeof plainText, text);
    char *line;
    // When the ring is full the new line overwrites the oldest, and the next one becomes the
    // oldest; after index 31 that is 0.
    if (s.chatCount == kChatLines) {
        line = s.chat[s.chatOldest];
        s.chatOldest = (s.chatOldest + 1) % kChatLines;
    } else {
        line = s.chat[(s.chatOldest + s.chatCount) % kChatLines];
        ++s.chatCount;
    }
    if (sender && sender[0]) {
        Lobby_PlainText(plainSender, sizeof plainSender, sender);
        Text_Format(line, kChatSize, "%s: %s", plainSender, plainText);
    } else {
        Text_Copy(line, kChatSize, plainText);
    }
}

void Multiplayer_SendChat(void)
{
    MatchSession *session = Session();
    if (s.typed[0] && session && Room()) {
        ChatLine line{};
        line.kind = 0;
        line.slot = session->ownSlot;
        line.target = 255;
        Text_Copy(line.text, sizeof line.text, s.typed);
        MatchSession_SendLobbyChat(session, &line);
    }
    // The typed line is cleared even when there was no room to send it to. Nothing is added to the
    // log here; the log takes players' lines from chat events.
    s.typed[0] = '\0';
}

void Multiplayer_TypeChat(const char *text, int backspace)
{
    size_t n = std::strlen(s.typed);
    // The backspace is applied before the new text, so when both come in one frame it removes an
    // older character and not the one just typed.
    if (backspace && n) s.typed[--n] = '\0';
    for (const char *p = text ? text : ""; *p; ++p) {
        if (n >= size_t(kTypedMax)) break;
        // Drops control characters. The cast matters: where char is signed, bytes above 127 are
        // negative and would be dropped as well, taking accented letters with them.
        if ((unsigned char)*p < 32 || *p == 127) continue;
        s.typed[n++] = *p;
        s.typed[n] = '\0';
    }
}

// ---- Clicks ----

int Multiplayer_UnitLimitAt(int pointerX)
{
    const GUIWidget *bar = Runtime() ? GUIRuntime_FindWidget(Runtime(), "MaxUnits") : nullptr;
    if (!bar || bar->w <= 0) return 2000;
    const int p = std::clamp(pointerX - bar->x, 0, bar->w);
    // Maps the track to 200 through 2000 and rounds down to a hundred. On a bar 180 wide, 95
    // pixels in gives 95 * 1800 / 180 + 200 = 1150, which becomes 1100.
    return std::clamp((p * 1800 / bar->w + 200) / 100 * 100, 200, 2000);
}

// Takes a click by widget name and returns 1 when it was used up. The options open with or without
// a room; apart from them, only the first row's side responds until a room exists.
int Multiplayer_HandleClick(const char *name, int index, int pointerX)
{
    if (!name) return 0;
    GUIWidget *w = index >= 0 && Runtime() ? GUIRuntime_GetWidget(Runtime(), index) : nullptr;
    if (Text_EqualNoCase(name, "Options")) {
        Options_SetReturnScreen(SCREEN_MULTIPLAYER);
        // The overlay opens only if the options screen could be set up; the click counts as taken
        // either way.
        if (Options_Init(s.app) == 0) s.overlay = 1;
        return 1;
    }
    MatchSession *session = Session();
    const RoomStateRecord *room = Room();
    if (!room) {
        if (Text_EqualNoCase(name, "PlayerSide") && w && RowOf(w) == 0) {
            s.preferredSide = NextSide(s.preferredSide);
            RefreshSlots();
            return 1;
        }
        return 0;
    }
    if (Text_EqualNoCase(name, "Play")) {
        // The server does not read maps: the host's program refuses a room
        // that seats more players than the map has starts.
        MapInfo info;
        BattleLineup lineup;
        char refusal[96];
        Multiplayer_RoomToLineup(room, &lineup);
        // The order of the tests matters, as info is filled only once MapInfo_Read has succeeded.
        // If the map cannot be read here, the start is still sent and the decision left to the
        // server.
        if (Multiplayer_IsHost() && ValidName(room->mapName) && MapInfo_Read(room->mapName, &info) == 0 &&
            Lineup_TooManyForMap(&lineup, info.startCount, refusal, sizeof refusal))
            SetHelp(refusal);
        else
            MatchSession_SendStart(session);
        return 1;
    }
    if (Text_EqualNoCase(name, "Previous")) return MatchSession_Leave(session), 1;
    const int bit = OptionBit(name);
    if (bit >= 0) {
        if (!Multiplayer_IsHost()) SetHelp("Only the host changes the rules.");
        else if (bit == 8 && !MapHasScenario(room->mapName)) {
        } else {
            // Flips one bit and sends the whole set: bits of 5 with bit 1 clicked become 7. The
            // button changes only when the server's new state arrives.
            SendAction(33, 255, int32_t(room->optionBits ^ (1u << bit)));
        }
        return 1;
    }
    const bool inc = Text_EqualNoCase(name, "incbutton"), dec = Text_EqualNoCase(name, "decbutton");
    if (Text_EqualNoCase(name, "MaxUnits") || inc || dec) {
        // Widgets of these names below y 240 are not the unit limit's, so their clicks are passed
        // on as unused.
        if (w && w->y > 240) return 0;
        if (!Multiplayer_IsHost()) {
            SetHelp("Only the host sets the unit limit.");
            return 1;
        }
        int n = room->unitLimit;
        if (inc) n += 100;
        else if (dec) n -= 100;
        else n = Multiplayer_UnitLimitAt(pointerX);
        // The clamp lets the buttons stop at the ends: one more step up from 2000 sends 2000
        // again.
        SendAction(34, 255, std::clamp(n, 200, 2000));
        return 1;
    }
    if (Text_EqualNoCase(name, "Map") || Text_EqualNoCase(name, "ViewMap")) {
        Multiplayer_OpenMapDialog(Multiplayer_IsHost());
        return 1;
    }
    return SlotClick(name, w);
}

// ---- Start picking ----

void Multiplayer_HandleStartPick(int x, int y, int button)
{
    MatchSession *session = Session();
    const RoomStateRecord *room = Room();
    int px, py, pw, ph, mapW, mapH;
    if (!session || !room || !Multiplayer_PreviewShowsRoomMap() ||
        !Multiplayer_PreviewGeometry(&px, &py, &pw, &ph, &mapW, &mapH)) {
        // The button is recorded even when no pick is possible; otherwise one held down since
        // before the preview appeared would look like a fresh press.
        s.prevPickButton = uint8_t(button);
        return;
    }
    MapInfo info;
    if (MapInfo_Read(room->mapName, &info) != 0 || info.startCount == 0) {
        s.prevPickButton = uint8_t(button);
        return;
    }
    BattleLineup lineup;
    Multiplayer_RoomToLineup(room, &lineup);
    StartMarkers markers;
    StartMarkers_Build(&markers, &info, &lineup);
    const MapRect preview{px, py, pw, ph};
    const int under = StartMarkers_HitTest(&preview, mapW, mapH, &markers, x, y);
    // Remembers the marker where the press began, plus one, so a press on no marker (-1) stores 0.
    if (button && !s.prevPickButton) s.pickMarker = under + 1;
    // Acts on release, and only for a press that began on a marker. Watchers have no seat to
    // place, so they are left out.
    if (!button && s.prevPickButton && s.pickMarker > 0 && session->ownSlot < 8) {
        const int d = s.pickMarker - 1;
        const int own = session->ownSlot;
        const int holder = Lineup_SlotAtStart(&lineup, d);
        // Released where it was pressed, this is a click: it gives up the player's own start,
        // takes a free one, or for the host takes one that another holds. Anyone else is told that
        // it is taken.
        if (under == d) {
            if (holder == own) SendAction(8, 0, -1);
            else if (holder < 0) SendAction(8, 0, d);
            else if (Multiplayer_IsHost()) SendAction(42, own, d);
            else SetHelp("Another player holds that start.");
        } else if (under >= 0) {
            int mover = holder;
            // A start that nobody chose may still be dealt to someone when starts are fixed.
            // Dealing them here finds that player, so the drag moves the one who would have stood
            // there.
            if (mover < 0 && !lineup.randomStartPositions) {
                int dealt[LINEUP_SEATS];
                Lineup_AssignStartPositions(&lineup, info.startCount, dealt);
                for (int slot = 0; slot < LINEUP_SEATS && mover < 0; ++slot)
                    if (dealt[slot] == d && lineup.slots[slot].kind != LINEUP_EMPTY) mover = slot;
            }
            if (mover >= 0) {
                // The host may move any player to the new start, others only themselves; a drag of
                // someone else's marker is ignored.
                if (Multiplayer_IsHost()) SendAction(42, mover, under);
                else if (mover == own) SendAction(8, 0, under);
            }
        }
    }
    if (!button) s.pickMarker = 0;
    s.prevPickButton = uint8_t(button);
}

// ---- Events ----

ScreenId Multiplayer_HandleRoomEvents(AppContext *app)
{
    MatchSession *session = Session();
    ScreenId result = SCREEN_MULTIPLAYER;
    int32_t event;
    // Stops at the first event that leads to another screen, so later events stay queued and are
    // not handled by a room that is closing.
    while (session && result == SCREEN_MULTIPLAYER && MatchSession_PopEvent(session, &event)) {
        switch (event) {
        case MATCH_EVENT_NOTICE: {
            char text[256];
            // Reason 29 gets its own text, built from the room's map, in place of the server's.
            if (session->notice.reason == 29) Multiplayer_MissingMapText(&session->room, text, sizeof text);
            else RefusalText(session->notice, text, sizeof text);
            SetHelp(text);
            // A notice that ended the room (its maker left): nothing here
            // can start any more, so Select Game takes over and says why.
            if (session->state == MATCH_SESSION_LOBBY) {
                SelectGame_HoldStatus(text);
                result = SCREEN_SELECT_GAME;
            }
            break;
        }
        case MATCH_EVENT_ROOM_STATE: {
            ShowInvite();
            RefreshSlots();
            MapCheck();
            break;
        }
        case MATCH_EVENT_CHAT: {
            ChatLine line;
            if (MatchSession_PopChat(session, &line)) Multiplayer_AddChatLine(line.senderName, line.text);
            break;
        }
        case MATCH_EVENT_MATCH_SETUP: result = OnMatchSetup(app, session); break;
        case MATCH_EVENT_LEFT_ROOM:
        case MATCH_EVENT_LOST: result = SCREEN_SELECT_GAME; break;
        default: break;
        }
        // Fetched again because handling an event can end the session, as a failed battle setup
        // does by leaving it.
        session = Session();
    }
    if (!session && result == SCREEN_MULTIPLAYER) result = SCREEN_SELECT_GAME;
    if (result != SCREEN_MULTIPLAYER) return result;
    Multiplayer_MapTransferStep(session, Lobby_NowMs());
    // Compares the count and not the text, so a status with the same words as the last one is
    // shown again.
    if (Multiplayer_MapTransferStatusCount() != s.transferCount) {
        s.transferCount = Multiplayer_MapTransferStatusCount();
        if (Multiplayer_MapTransferStatus()[0]) SetHelp(Multiplayer_MapTransferStatus());
    }
    char message[192];
    while (Multiplayer_PopMapTransferMessage(message, sizeof message)) Multiplayer_AddChatLine(nullptr, message);
    return result;
}

// ---- The screen ----

int Multiplayer_Init(AppContext *app)
{
    // Releases what an earlier visit may have left. This must come before s is overwritten, or the
    // font and the screen would be lost unfreed.
    SimpleScreen_Close(&s.screen);
    Translate_Free(&s_table);
    Font_Free(s.font);
    TeamLogos_Free(&s_logos);
    s_logosLoaded = 0;
    s = BattleRoomState{};
    s.app = app;
    s.lastBits = s.lastLimit = -1;
    s.screen.guiPath = kGui;
    s.screen.stayScreen = SCREEN_MULTIPLAYER;
    s.screen.backScreen = SCREEN_MAIN_MENU;
    s.screen.drawHook = DrawHook;
    s.screen.clickHook = ClickHook;
    s.screen.setupHook = SetupHook;
    s.screen.pending = -1;
    if (SimpleScreen_Init(&s.screen, app) != 0) {
        // Clears initialised along with the rest, so Frame goes to Select Game and Close does
        // nothing after a failed start.
        s = BattleRoomState{};
        return -1;
    }
    Translate_Load(&s_table, "english/translate/maps.kvt");
    Translate_Load(&s_table, "english/translate/gui_text.kvt");
    // Both tables must be loaded by now, since the dialog's texts are translated once, here.
    Translate_Dialog(&s_table, &s.screen.dialog);
    for (const char *hidden : {"ChatTemplate", "ChatPlayerName", "Message"})
        GUIRuntime_SetVisibleByName(s.screen.runtime, hidden, 0);
    SetHelp("");
    GUIRuntime_SetVisibleByName(s.screen.runtime, "Map", 1);
    GUIRuntime_SetVisibleByName(s.screen.runtime, "ViewMap", 0);
    s.font = Font_Load(kFont, UI_GetPixelFormat());
    s.preferredSide = Sides_AllowedForMode(0, kMatchMode, 0);
    s.initialised = 1;
    RefreshSlots();
    // Until there is a room, the first map of the list stands in as the map's name.
    if (!Room()) {
        MapList list{};
        if (MapList_Build(&list, &s_table) == 0 && list.entryCount > 0)
            GUIRuntime_SetTextByName(s.screen.runtime, "MapName", list.entries[0].displayName);
        MapList_Free(&list);
    }
    s.chatCount = s.chatOldest = 0;
    // Map packs that were left out say so, or the list would just be shorter.
    for (int i = 0; i < VFS_SkippedMapPackCount(); ++i) Multiplayer_AddChatLine(nullptr, VFS_SkippedMapPack(i));
    s.inviteShown = 0;
    ShowInvite();
    // Select Game took the room's first update: check the map for it here,
    // or a joiner would not say it has the map until the room next changes.
    MapCheck();
    SDL_StartTextInput();
    return 0;
}

void Multiplayer_Close(void)
{
    // Makes a second call harmless, and also one after an Init that failed.
    if (!s.initialised) return;
    if (s.overlay) {
        Options_PressByName("Cancel");
        Options_Close();
    }
    s.overlay = 0;
    SDL_StopTextInput();
    Multiplayer_CloseMapDialog();
    SimpleScreen_Close(&s.screen);
    Translate_Free(&s_table);
    Font_Free(s.font);
    TeamLogos_Free(&s_logos);
    s_logosLoaded = 0;
    s = BattleRoomState{};
}

ScreenId Multiplayer_Frame(AppContext *app, float seconds)
{
    if (!s.initialised) return SCREEN_SELECT_GAME;
    s.app = app;
    // The poll comes before the events, so what it queues is handled in this same frame.
    Match_Poll(Lobby_NowMs());
    const ScreenId events = Multiplayer_HandleRoomEvents(app);
    if (events != SCREEN_MULTIPLAYER) return events;
    const uint8_t *keys = app ? app->input.keys : nullptr;  // this frame's record
    const int focused = app && app->focused;
    const int escapeHeld = (focused && keys && keys[SDL_SCANCODE_ESCAPE]) || (app && app->escapePressed);
    if (!escapeHeld) s.swallowEscape = 0;
    const int enterHeld = focused && keys && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER]);
    const int backHeld = focused && keys && keys[SDL_SCANCODE_BACKSPACE];
    // The room is drawn beneath the options but reads no input, while session events were already
    // handled above. A match can therefore still start with the options open.
    if (s.overlay) {
        if (SDL_Surface *canvas = UI_GetCanvasSurface()) {
            SDL_Rect all{0, 0, 640, 480};
            SDL_FillRect(canvas, &all, SDL_MapRGB(canvas->format, 12, 12, 18));
        }
        Multiplayer_DrawRoom();
        if (Options_Frame(app, seconds) == SCREEN_OPTIONS) return SCREEN_MULTIPLAYER;
        Options_Close();
        s.overlay = 0;
        s.swallowEscape = 1;
        // Marks both keys as already down, so an Enter or Backspace still held from the overlay
        // does not count as a new press in the chat line.
        s.prevEnter = s.prevBackspace = 1;
        return SCREEN_MULTIPLAYER;
    }
    if (Multiplayer_MapDialogOpen()) {
        Multiplayer_MapDialogFrame(app);
        // The dialog closed during this frame, so the keys that may have closed it are held back
        // as they are after the options.
        if (!Multiplayer_MapDialogOpen()) {
            s.swallowEscape = 1;
            s.prevEnter = s.prevBackspace = 1;
        }
        return SCREEN_MULTIPLAYER;
    }
    const int backspace = Lobby_KeyWentDown(backHeld, &s.prevBackspace, app && app->backspacePressed);
    const int enter = Lobby_KeyWentDown(enterHeld, &s.prevEnter, app && app->enterPressed);
    // sizeof does not evaluate its operand, so the buffer can be sized this way even when app is
    // null.
    char typed[sizeof app->text + 1] = "";
    // The text is bounded by its own length, clamped to the buffer, and so does not depend on a
    // terminator.
    if (app) Text_Format(typed, sizeof typed, "%.*s", std::clamp(app->textLen, 0, int(sizeof app->text)), app->text);
    Multiplayer_TypeChat(typed, backspace);
    // Comes after the typing, so characters that arrive in the same frame as Enter are sent with
    // the line.
    if (enter) Multiplayer_SendChat();
    if (app) Platform_GetMouse(app, &s.mouseX, &s.mouseY);
    // Runs before the update, so a message set by a click in this frame is first tested on the
    // next one.
    ClearStaleMessage();
    const ScreenId next = SimpleScreen_Update(&s.screen, app);
    // The click just handled may have opened the options; the room must then stay, whatever the
    // update returned.
    if (s.overlay) return SCREEN_MULTIPLAYER;
    // An Escape still held from closing the options or the map dialog would otherwise go straight
    // on to the main menu.
    if (next == SCREEN_MAIN_MENU && s.swallowEscape) return SCREEN_MULTIPLAYER;
    return next;
}

// ---- What tests look at ----

const char *Multiplayer_HelpText(void)
{
    const GUIWidget *w = Runtime() ? GUIRuntime_FindWidget(Runtime(), "HelpText") : nullptr;
    return w ? w->text : "";
}
int Multiplayer_ChatCount(void) { return s.chatCount; }
const char *Multiplayer_ChatLine(int newestFirst) { return ChatAt(newestFirst); }
const char *Multiplayer_TypedLine(void) { return s.typed; }
int Multiplayer_OverlayOpen(void) { return s.overlay; }
int Multiplayer_TeamLogoSize(int side, int colour, int *outW, int *outH)
{
    // The set is filled by the first draw of the room, so sizes asked for before that come from an
    // empty set.
    return TeamLogos_Size(&s_logos, side, colour, outW, outH);
}
