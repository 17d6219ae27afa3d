// The HUD's texts at the smallest and a large screen, as the battle frame
// draws them for a selected factory, builder and group: none over another,
// off the screen, out of its box or under an order button; the mana figure
// and what the selection does in view; a name on every build picture.
// A program of its own: the HUD reads its help words once a run.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text.h"
#include "data/canvas.h"
#include "datakit/font.h"
#include "datakit/translate.h"
#include "datakit/units_demo.h"
#include "ingame/hud.h"
#include "ingame/ingame_fixture.h"
#include "screens/drawn_text.h"
#include "units/selection.h"
#include "units/unit_defs.h"

namespace {

struct Rgb {
    int r, g, b;
};

Rgb Pixel(int x, int y)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    uint8_t r = 0, g = 0, b = 0;
    SDL_LockSurface(canvas);
    const uint32_t p = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(canvas->pixels) +
                                                          size_t(y) * size_t(canvas->pitch))[x];
    SDL_UnlockSurface(canvas);
    SDL_GetRGB(p, canvas->format, &r, &g, &b);
    return {r, g, b};
}

}  // namespace

namespace {

// The HUD's texts in one frame, with what the bar and the build menu show.
struct HudView {
    const char *what;
    std::vector<const char *> units;  // spawned and selected
};

std::vector<std::string> HudFaults(int w, int h, const HudView &view)
{
    const std::string where = std::string(view.what) + " at " + std::to_string(w) + "x" + std::to_string(h) + ": ";
    InGameLinks links = FakeLinks();
    // The dialogs' plain face, which the HUD's labels ask for, and the
    // demo's words for the help line.
    HudKitBattle battle(&links, 0, w, h, [](KitFileList &files) {
        Kit_AddFont(files, "data/fonts/b_times new roman (100)", KitFontDesc{});
        files.push_back({"english/translate/messages.kvt",
                         Kit_WriteTranslations({{"TRANSPORT_CARRYING_HELPTEXT", "Carrying"},
                                                {"CRYSTALBALL_VETHRITE_MESSAGE", "Vethrite"},
                                                {"UNIT_COST_HELPTEXT", "Cost"}})});
    });
    if (!battle.ok()) return {where + "no battle"};
    Units_ClearSelection();
    int x = 40 * 16;
    for (const char *name : view.units) {
        const int unit = Units_Spawn(Units_FindDefByName(name), 1, 3, x, 40 * 16);
        if (unit < 0) return {where + "no " + name};
        Units_AddToSelection(unit);
        x += 4 * 16;
    }
    drawntext::Recorder drawn;
    battle.Frame();
    drawn.Clear();
    battle.Frame();
    // The unit's name is drawn again over its portrait, in the same place.
    std::vector<drawntext::Drawn> lines;
    for (const drawntext::Drawn &d : drawn.lines)
        if (std::none_of(lines.begin(), lines.end(), [&d](const drawntext::Drawn &o) {
                return o.text == d.text && o.ink.x == d.ink.x && o.ink.y == d.ink.y;
            }))
            lines.push_back(d);
    std::vector<std::string> faults =
        drawntext::Faults(where, lines, HUD_GetRuntime(), drawntext::Box{}, drawntext::Box{0, 0, w, h});
    // No order button over a text (the mana figure under the unit menu's
    // last row was the one that got covered).
    int hits = 0;
    const OrderButtonHit *buttons = HUD_GetOrderButtonHits(&hits);
    for (int i = 0; i < hits; ++i)
        for (const drawntext::Drawn &d : lines)
            if (drawntext::Overlap(d.ink, {buttons[i].x, buttons[i].y, buttons[i].w, buttons[i].h}))
                faults.push_back(where + "the button " + buttons[i].widget + " covers \"" + d.text + "\"");
    CanvasRect viewRect{};
    HUD_GetViewRect(&viewRect);
    const int barTop = viewRect.y + viewRect.h;
    const bool mana = std::any_of(lines.begin(), lines.end(), [](const drawntext::Drawn &d) {
        int have = 0, most = 0;
        return std::sscanf(d.text.c_str(), "%d/%d", &have, &most) == 2;
    });
    if (!mana) faults.push_back(where + "no mana figure");
    // What the selection does stands in the bottom bar.
    const bool action = std::any_of(lines.begin(), lines.end(), [&](const drawntext::Drawn &d) {
        return d.text == "Standby" && d.ink.y >= barTop && d.ink.y + d.ink.h <= h;
    });
    if (!action) faults.push_back(where + "\"Standby\" is not in the bottom bar");
    // Each build picture carries its unit's name: light ink on the strip at
    // its foot.
    int count = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&count);
    for (int i = 0; i < count; ++i) {
        const UnitDef *def = Units_GetDef(items[i].type);
        if (!def || std::none_of(KitDemo_Units().begin(), KitDemo_Units().end(),
                                 [def](const KitDemoUnit &u) { return Text_EqualNoCase(u.unitname, def->unitname); }))
            continue;  // the kit draws pictures for the demo's own units
        int ink = 0;
        for (int y = items[i].cy + items[i].ch - 12; y < items[i].cy + items[i].ch - 2; ++y)
            for (int px = items[i].cx + 2; px < items[i].cx + items[i].cw - 2; ++px) {
                const Rgb c = Pixel(px, y);
                ink += c.r > 180 && c.g > 170 && c.b > 120;
            }
        if (ink < 12) faults.push_back(where + "build picture " + std::to_string(i) + " shows no name");
    }
    if (std::string(view.what) == "a builder" && count == 0) faults.push_back(where + "no build menu");
    return faults;
}

TEST(HudLayout, TheHudReadsCleanlyAtBothScreenSizes)
{
    const HudView views[] = {{"a barracks", {"SELHALL1"}},
                             {"a builder", {"SELBUILDER"}},
                             {"a group", {"SELSWORD", "SELSWORD", "SELARCHER"}}};
    std::vector<std::string> faults;
    for (const auto &size : {std::pair{640, 480}, std::pair{1280, 1024}})
        for (const HudView &view : views) {
            const std::vector<std::string> found = HudFaults(size.first, size.second, view);
            faults.insert(faults.end(), found.begin(), found.end());
        }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults in the HUD:\n" << drawntext::List(faults);
}

}  // namespace
