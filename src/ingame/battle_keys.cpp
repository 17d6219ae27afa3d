/*
 * Turns the frame's key arrays into battle actions. Most keys act on the edge, down now and up in
 * g_InGame.previousKeys, which nothing here updates, so the caller has to refresh it after the
 * handlers have run. The self-destruct key opens a yes/no box through s_dialog. While the box
 * shows, InGame_FeedConfirmDialog takes its answers, and messageBoxOpen, confirmHeld, cancelHeld
 * and pausedBeforeDialog in g_InGame carry its state from frame to frame.
 */
#include "ingame/battle_keys.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "battle/orders.h"
#include "gui/msgbox.h"
#include "ingame/hud_cursors.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame.h"
#include "ingame/ingame_links.h"
#include "ingame/ingame_state.h"
#include "ingame/keys.h"
#include "ingame/messages.h"
#include "ingame/replay_control.h"
#include "media/soundclass.h"
#include "render/classic_view.h"
#include "render/minimap.h"
#include "render/world_pass.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

namespace {

const ConfirmDialogCalls kMessageBox = {
    [](const char *text) { return MsgBox_ShowYesNo(text); },
    MsgBox_IsOpen,
    MsgBox_Update,
    MsgBox_Draw,
    MsgBox_Close,
};
// Held by value and used for each dialog call below. draw and close may be null, as they are
// tested first; show, isOpen and update are called directly, so a replacement has to supply them.
ConfirmDialogCalls s_dialog = kMessageBox;

bool WentDown(const uint8_t *keys, const uint8_t *previous, int code) { return keys[code] && !previous[code]; }

bool AcceptHeld(const uint8_t *keys) { return keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER]; }

// The pause key, the briefing key and the dialog's pause ask this first: a lockstep match is not
// paused from here.
bool InMatch() { return InGame_Links().lockstepActive() != 0; }

bool AnySelectedCountingDown()
{
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    const int local = Units_GetLocalPlayer();
    int32_t units = 0;
    const Unit *table = Units_GetTable(&units);
    for (int i = 0; i < count; ++i)
        if (sel[i] >= 0 && sel[i] < units && table[sel[i]].state == UNIT_ALIVE && table[sel[i]].owner == local &&
            Units_IsSelfDestructing(sel[i]))
            return true;
    return false;
}

// The Radar key of a watcher: the next occupied seat's view, then the
// whole map.
void CycleWatchedSeat(GameWorld *world)
{
    uint32_t mask = 0;
    // Bit s stands for seat s, so bit 0 stays clear while the slots count from 0: slots 0 and 2
    // occupied give 2 + 8 = 10.
    for (int s = 1; s <= 8; ++s)
        if (world && world->lineup.slots[s - 1].kind != 0) mask |= 1u << s;
    // Seat 0 stands for the whole map in both directions: it is passed in while everything is
    // revealed, and getting it back reveals everything.
    const int next = Keys_NextSeatInMask(mask, Fog_IsRevealAll() ? 0 : Units_GetLocalPlayer());
    if (next) {
        Fog_SetRevealAll(0);
        Units_SetLocalPlayer(next);
    } else {
        Fog_SetRevealAll(1);
    }
}

void SelectOnScreen(GameWorld *world)
{
    const ViewBackend *view = g_InGame.viewBackend;
    // The plain camera rectangle is the fallback. The converted corners go to separate variables
    // first, so that one failed conversion cannot leave a box mixed from both sources.
    int32_t x0 = world->cameraX, z0 = world->cameraZ;
    int32_t x1 = world->cameraX + world->viewWidth, z1 = world->cameraZ + world->viewHeight;
    int32_t ax = 0, az = 0, bx = 0, bz = 0;
    if (view && view->screen_to_world(world, g_InGame.app, 0, 0, &ax, &az) &&
        view->screen_to_world(world, g_InGame.app, world->viewWidth - 1, world->viewHeight - 1, &bx, &bz)) {
        x0 = ax, z0 = az, x1 = bx, z1 = bz;
    }
    Units_SelectInBox(x0, z0, x1, z1, 0);
}

void Bookmarks(GameWorld *world, const uint8_t *keys, const uint8_t *previous)
{
    int store = 0;
    const int b = Keys_BookmarkPressed(keys, previous, &store);
    if (b < 0) return;
    auto &mark = g_InGame.bookmarks[b];
    if (store) {
        mark = {world->cameraX, world->cameraZ, 1};
    } else if (mark.set) {
        // The view may not leave the map. The inner max keeps the upper bound from dropping below
        // 0, which std::clamp does not allow: a map 640 wide under an 800 wide view gives the
        // range 0 to 0.
        world->cameraX = std::clamp(mark.x, 0, std::max(0, world->mapWidth - world->viewWidth));
        world->cameraZ = std::clamp(mark.y, 0, std::max(0, world->mapHeight - world->viewHeight));
    }
}

}  // namespace

void InGame_SetConfirmDialog(const ConfirmDialogCalls *calls) { s_dialog = calls ? *calls : kMessageBox; }

int InGame_HandleChatKeys(int mouseInWindow, const uint8_t *keys, const char *typed)
{
    // With the pointer outside the window no key is handled, but an open chat line still claims
    // the keys.
    if (!mouseInWindow) return Chat_IsOpen();
    if (!keys) return 0;
    const uint8_t *previous = g_InGame.previousKeys;
    const bool accept = WentDown(keys, previous, SDL_SCANCODE_RETURN) || WentDown(keys, previous, SDL_SCANCODE_KP_ENTER);
    if (!Chat_IsOpen()) {
        // Enter with Alt held does not open the line. The opening press returns at once, so it
        // cannot also submit the still empty line.
        if (accept && !Keys_AltHeld(keys)) {
            Chat_Open();
            return 1;
        }
        return 0;
    }
    // Typed text goes in before the editing keys, so a Backspace in the same frame acts on the
    // line with that text in it.
    if (typed && typed[0]) Chat_InsertText(typed);
    if (WentDown(keys, previous, SDL_SCANCODE_BACKSPACE)) Chat_Backspace();
    if (WentDown(keys, previous, SDL_SCANCODE_DELETE)) Chat_DeleteAtCaret();
    if (WentDown(keys, previous, SDL_SCANCODE_LEFT)) Chat_CaretLeft();
    if (WentDown(keys, previous, SDL_SCANCODE_RIGHT)) Chat_CaretRight();
    if (WentDown(keys, previous, SDL_SCANCODE_HOME)) Chat_CaretHome();
    if (WentDown(keys, previous, SDL_SCANCODE_END)) Chat_CaretEnd();
    // Escape wins when it goes down in the same frame as Enter: the line closes and nothing is
    // submitted.
    if (WentDown(keys, previous, SDL_SCANCODE_ESCAPE)) Chat_Close();
    else if (accept) Chat_SubmitLine(uint32_t(InGame_NowMs()));
    return 1;
}

void InGame_ControlGroupKey(int group, int mode)
{
    if (mode == 1) {
        Units_StoreGroup(group);
        Sound_PlayNameDefault("CreateSquad");
        std::fprintf(stderr, "Control group %d assigned\n", group);
        return;
    }
    // Any mode other than 1 and 2 recalls the group.
    const int count = mode == 2 ? Units_AddGroupToSelection(group) : Units_SelectGroup(group);
    Sound_PlayNameDefault("SelectSquad");
    std::fprintf(stderr, "Control group %d recalled (%d units)\n", group, count);
}

void InGame_SelfDestructSelection(void)
{
    // Asked before the order goes out, since the order may itself start a countdown. The message
    // appears only if no selected unit was counting and the order was accepted.
    const bool counting = AnySelectedCountingDown();
    const int result = Orders_IssueToSelection(ORDER_SELF_DESTRUCT, 0, 0, -1, 0, 0);
    if (!counting && result >= 0)
        Messages_Add(HUD_TranslateMission("SELF DESTRUCT ENGAGED"), MESSAGE_SELF_DESTRUCT, Chat_GetOwnPlayer(),
                     uint32_t(InGame_NowMs()));
}

int InGame_FeedConfirmDialog(const uint8_t *keys, int mouseInWindow, int x, int y, int leftButton)
{
    const bool acceptHeld = keys && mouseInWindow && AcceptHeld(keys);
    const bool cancelHeld = keys && mouseInWindow && keys[SDL_SCANCODE_ESCAPE];
    // Only a key that goes down while the dialog shows answers it.
    const bool accept = acceptHeld && !g_InGame.confirmHeld;
    const bool cancel = cancelHeld && !g_InGame.cancelHeld;
    // Stored only after the edges are taken; stored earlier, accept and cancel could never be
    // true.
    g_InGame.confirmHeld = acceptHeld;
    g_InGame.cancelHeld = cancelHeld;
    const int answer = s_dialog.update(x, y, leftButton, accept, cancel);
    // A box that is gone without an answer ends the dialog too, as if declined.
    if (answer == MSGBOX_OPEN && s_dialog.isOpen()) return 1;
    g_InGame.messageBoxOpen = 0;
    // In a match the dialog never set the pause, so there is nothing to put back.
    if (!InMatch()) g_InGame.paused = g_InGame.pausedBeforeDialog;
    if (answer == MSGBOX_CONFIRMED) InGame_SelfDestructSelection();
    g_InGame.leftWasDown = 1;  // the closing click does not act on the battle
    return 0;
}

void InGame_DrawConfirmDialog(void)
{
    if (g_InGame.messageBoxOpen && s_dialog.draw) s_dialog.draw();
}

void InGame_CloseConfirmDialog(void)
{
    if (!g_InGame.messageBoxOpen) return;
    if (s_dialog.close) s_dialog.close();
    g_InGame.messageBoxOpen = 0;
    g_InGame.paused = g_InGame.pausedBeforeDialog;
}

void InGame_HandleKeys(int mouseInWindow, GameWorld *world, const uint8_t *keys)
{
    // With the pointer outside the window only the battle speed keys, the damage bars key and the
    // control groups still work.
    if (!world || !keys) return;
    const InGameLinks &links = InGame_Links();
    const uint8_t *previous = g_InGame.previousKeys;
    const bool playing = Replay_IsPlaying() != 0;

    if (mouseInWindow && WentDown(keys, previous, SDL_SCANCODE_ESCAPE)) {
        // An armed order takes the first Escape; clearing the selection needs another press.
        if (HUD_GetOrderMode() != ORDER_MODE_NONE) HUD_DisarmOrderMode();
        else Units_ClearSelection();
    }
    if (mouseInWindow && Keys_RadarPressed(keys, previous)) {
        // Watchers and players who gave up step through the seats; for others the same key
        // switches the minimap's blip mode.
        if (links.lockstepWatching() || g_InGame.gaveUp) CycleWatchedSeat(world);
        else Minimap_SetBlipMode(!Minimap_IsBlipMode());
    }
    // During playback the replay's own keys set its pace (pause and the
    // speed keys); otherwise the game speed keys step the battle's.
    if (!playing) Keys_ApplySpeedKeys(keys, previous);
    else if (mouseInWindow) Replay_HandleKeys(keys, previous, Keys_SpeedKeyPressed(keys, previous));
    if (mouseInWindow) {
        const int turn = Keys_TurnBuildingPressed(keys, previous, g_InGame.view3D);
        if (turn) HUD_RotateBuilding(turn);
        if (Keys_View3DPressed(keys, previous)) InGame_SetView3D(g_InGame.view3D ? 0 : 1);
    }
    if (Keys_DamageBarsPressed(keys, previous)) {
        Units_ToggleDamageBars();
        links.setSettingInt("DisplayDamageBars", Units_GetDamageBars());
        links.saveSettings();
    }
    if (mouseInWindow && Keys_RepeatCommandPressed(keys, previous)) PowerCode_Repeat(uint32_t(InGame_NowMs()));
    if (!Keys_AltHeld(keys)) {
        // Ctrl stores, Ctrl with Shift adds, and Shift alone still recalls.
        const int mode = Keys_CtrlHeld(keys) ? (Keys_ShiftHeld(keys) ? 2 : 1) : 0;
        for (int group = 0; group < 10; ++group) {
            // SDL places the 0 key after 9, so group 0 needs its own case; group 3 gives
            // SDL_SCANCODE_1 + 2, the 3 key.
            const int code = group == 0 ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + group - 1;
            if (WentDown(keys, previous, code)) InGame_ControlGroupKey(group, mode);
        }
    }
    if (!mouseInWindow) return;

    const SelectKeyHit hit = Keys_SelectKeyPressed(keys, previous);
    if (hit.kind != 0) {
        if (hit.kind == 1) Units_SelectSameType();
        else if (hit.kind == 2) Units_SelectAllOwn();
        else if (hit.kind == 3) SelectOnScreen(world);
        else Units_SelectByCategory(hit.category, hit.add);
        int count = 0;
        Units_GetSelection(&count);
        std::fprintf(stderr, "Select key: %d units\n", count);
    }
    if (Keys_SelfDestructPressed(keys, previous)) {
        // While a selected unit is already counting down the order goes out without a question.
        if (AnySelectedCountingDown()) {
            InGame_SelfDestructSelection();
        } else if (Units_CountSelectedOwn() > 0 &&
                   (s_dialog.show("Self destruct the selected units?") == 0 || s_dialog.isOpen())) {
            g_InGame.messageBoxOpen = 1;
            // Keys already down as the box opens are noted as held, so they have to be released
            // before they can answer it.
            g_InGame.confirmHeld = AcceptHeld(keys);
            g_InGame.cancelHeld = keys[SDL_SCANCODE_ESCAPE] != 0;
            // Saved before the pause is set, so closing the box returns a battle that was already
            // paused to its pause.
            g_InGame.pausedBeforeDialog = g_InGame.paused;
            if (!InMatch()) g_InGame.paused = 1;
        }
    }
    if (Keys_CloakPressed(keys, previous)) {
        const int state = Units_GetSelectionCloakState();
        // A negative state sends no command; state 1 sends 0x79 and the rest 0x78.
        if (state >= 0) HUD_RunCommand(state == 1 ? 0x79 : 0x78);
    }
    // Orders 9, 10 and 11 are translated to other command numbers; the remaining ones are passed
    // on as they are.
    switch (const int order = Keys_OrderKeyPressed(keys, previous)) {
    case 0: break;
    case 9: HUD_PressOrderKey(100); break;
    case 10: HUD_PressOrderKey(Units_GetSelectionOnOffState() == 1 ? 0x7B : 0x7A); break;
    case 11: HUD_PressOrderKey(ORDER_MODE_RESURRECT); break;
    default: HUD_PressOrderKey(order); break;
    }
    switch (Keys_GameKeyPressed(keys, previous)) {
    case 1:
        if (!InMatch() && !playing) g_InGame.paused = !g_InGame.paused;
        break;
    case 2:
        if (!InMatch() && !links.briefingIsOpen()) {
            g_InGame.pausedBeforeDialog = g_InGame.paused;
            InGame_ShowMissionBriefing();
        }
        break;
    case 3: Messages_Clear(); break;
    case 4: links.menuOpenSaveLoad(g_InGame.app, 0); break;
    case 5: links.menuOpenSaveLoad(g_InGame.app, 1); break;
    default: break;
    }
    const int weapon = Keys_WeaponKeyPressed(keys, previous);
    // Weapon keys count from 0, so weapon 2 becomes 112; a negative value means no key.
    if (weapon >= 0) HUD_PressOrderKey(110 + weapon);
    Bookmarks(world, keys, previous);
}
