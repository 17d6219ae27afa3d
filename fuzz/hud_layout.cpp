// The battle HUD's layout of any side dialog. Input: the .gui file, mounted
// as the built-in side dialog. It is loaded as a battle frame does, laid out
// at 640x480 and at 1920x1080, its panels found, and drawn once.
#include <cstdint>
#include <memory>

#include "base/platform.h"
#include "data/canvas.h"
#include "ingame/hud.h"
#include "support/fuzz_game.h"
#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static int canvas = UI_Init();
    if (canvas != 0) return 0;
    static GameWorld *world = new GameWorld();
    FuzzGame_Put("data/guis/slvingame.gui", data, size);
    HUD_FreeDialog();
    HUD_Load(nullptr, world, 0, 640, 480);
    HUD_Draw(nullptr);
    HUD_Relayout(1920, 1080);
    CanvasRect rect{};
    HUD_GetViewRect(&rect);
    HUD_GetMinimapWindowRect(nullptr, &rect);
    HUD_FindWidgetInRect("HealthBar", rect.x, rect.y, rect.w, rect.h);
    HUD_Draw(nullptr);
    HUD_Unload();
    HUD_FreeDialog();
    FuzzGame_Clear();
    return 0;
}
