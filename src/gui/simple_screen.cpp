// A table-driven screen over one dialog.
#include "gui/simple_screen.h"

#include <SDL.h>

#include <cstdio>
#include <initializer_list>

#include "base/platform.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"

namespace {

// Shows the help text of the widget under the mouse. Nothing is drawn without a help font, a
// canvas, a hovered widget or help text on it.
void DrawHelpLine(SimpleScreen *screen)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    GUIWidget *hovered = GUIRuntime_GetHovered(screen->runtime);
    if (!screen->helpFont || !canvas || !hovered || !hovered->help[0])
        return;
    // The fixed box stands only until the dialog turns out to have a "HelpText" widget, whose own
    // rectangle then replaces it.
    GUIRect box = SIMPLE_SCREEN_HELP_BOX;
    if (const GUIWidget *help = GUIDialog_FindWidget(&screen->dialog, "HelpText")) {
        // A message the screen put there is not drawn over.
        const GUIWidget *shown = GUIRuntime_FindWidget(screen->runtime, "HelpText");
        if (shown && shown->text[0])
            return;
        box = {help->x, help->y, help->w, help->h};
    }
    GUIRuntime_DrawHelpLine(canvas, screen->helpFont, box, hovered->help);
}

}  // namespace

// The caller fills in guiPath, the hooks and the table first. The dialog is loaded, changed by the
// setup hook and only then given a runtime, so the runtime is built from the dialog as the hook
// left it. Each failure path frees the dialog itself, because SimpleScreen_Close does nothing
// until initialised is set at the very end.
int SimpleScreen_Init(SimpleScreen *screen, AppContext *app)
{
    (void)app;
    if (!screen || !screen->guiPath)
        return -1;
    SimpleScreen_Close(screen);  // a second init must not leak the first
    if (GUIDialog_Load(&screen->dialog, screen->guiPath) != 0) {
        fprintf(stderr, "SimpleScreen: failed to parse %s\n", screen->guiPath);
        GUIDialog_Free(&screen->dialog);
        return -1;
    }
    if (screen->setupHook)
        screen->setupHook(screen);
    screen->runtime = GUIRuntime_Create(&screen->dialog);
    if (!screen->runtime) {
        GUIDialog_Free(&screen->dialog);
        return -1;
    }
    // A font that fails to load does not fail the screen: DrawHelpLine and SimpleScreen_Close both
    // test for NULL.
    screen->helpFont = Font_Load(SIMPLE_SCREEN_HELP_FONT, UI_GetPixelFormat());
    screen->pending = -1;
    screen->initialised = 1;
    return 0;
}

// The back names are compared before the table, so a table row called "Cancel" is never reached.
// Case is ignored, and -1 means the name leads nowhere.
ScreenId SimpleScreen_ResultFor(const SimpleScreen *screen, const char *widgetName)
{
    if (!screen || !widgetName)
        return -1;
    for (const char *back : {"Cancel", "Previous", "Return"})
        if (Text_EqualNoCase(widgetName, back))
            return screen->backScreen;
    if (!screen->results)
        return -1;
    for (const SimpleScreenResult *row = screen->results; row->name; row++)
        if (Text_EqualNoCase(widgetName, row->name))
            return row->screen;
    return -1;
}

ScreenId SimpleScreen_Update(SimpleScreen *screen, AppContext *app)
{
    if (!screen)
        return SCREEN_MAIN_MENU;
    if (!screen->initialised)
        return screen->stayScreen;

    int mouseX = -1, mouseY = -1;
    int down = Platform_GetMouse(app, &mouseX, &mouseY);
    char name[GUI_NAME_SIZE];
    // The click hook sees the name first; the table is consulted only when there is no hook or it
    // returns 0.
    if (GUIRuntime_Click(screen->runtime, mouseX, mouseY, down, name, sizeof name)) {
        bool handled = screen->clickHook && screen->clickHook(screen, name, GUIRuntime_HoverIndex(screen->runtime));
        if (!handled) {
            ScreenId next = SimpleScreen_ResultFor(screen, name);
            if (next >= 0)
                screen->pending = next;
            else
                fprintf(stderr, "SimpleScreen(%s): unhandled click '%s'\n", screen->guiPath, name);
        }
    }
    // A press, not a held key: one Escape backs out of one screen only.
    if (app && app->escapePressed)
        screen->pending = screen->backScreen;

    // Later steps paint over earlier ones: background, widgets, the hook's drawing, then the help
    // line. Presenting has to come last.
    if (SDL_Surface *canvas = UI_GetCanvasSurface()) {
        SDL_Rect all = {0, 0, UI_CANVAS_WIDTH, UI_CANVAS_HEIGHT};
        SDL_FillRect(canvas, &all, SDL_MapRGBA(canvas->format, 12, 12, 18, 255));
    }
    GUIRuntime_Draw(screen->runtime);
    if (screen->drawHook)
        screen->drawHook(screen);
    DrawHelpLine(screen);
    UI_PresentCanvasSurface(app);

    // Escape was handled after the click, so it wins when both fall in one frame. Clearing pending
    // makes a choice count for one frame only.
    ScreenId next = screen->pending >= 0 ? screen->pending : screen->stayScreen;
    screen->pending = -1;
    return next;
}

// Safe to repeat, since initialised is cleared at the end. The runtime goes before the dialog
// because it keeps a pointer to it.
void SimpleScreen_Close(SimpleScreen *screen)
{
    if (!screen || !screen->initialised)
        return;
    GUIRuntime_Free(screen->runtime);
    if (screen->helpFont)
        Font_Free(screen->helpFont);
    GUIDialog_Free(&screen->dialog);
    screen->runtime = nullptr;
    screen->helpFont = nullptr;
    screen->initialised = 0;
}
