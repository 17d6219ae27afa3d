// SimpleScreen over the demo main menu: clicks and Escape fed through the
// platform's per-frame input record choose the next screen.
#include <gtest/gtest.h>

#include "base/appcontext.h"
#include "core/text.h"
#include "gui/simple_screen.h"
#include "gui_fixture.h"
#include "support/app_input.h"

namespace {

const SimpleScreenResult kMenuTable[] = {
    {"Skirmish", SCREEN_SKIRMISH_LOBBY},
    {"Campaign", SCREEN_CAMPAIGN},
    {"Options", SCREEN_OPTIONS},
    {"Cancel", SCREEN_IN_GAME},  // the back names win over the table
    {nullptr, 0},
};

class Screen : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("gui test", 0, 0, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        app = {};
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
        screen = {};
        screen.guiPath = KIT_DEMO_MAIN_MENU_GUI;
        screen.stayScreen = SCREEN_MAIN_MENU;
        screen.backScreen = SCREEN_SELECT_GAME;
        screen.results = kMenuTable;
    }
    void TearDown() override
    {
        SimpleScreen_Close(&screen);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GuiWorld::TearDown();
    }
    // One frame with the pointer at (x, y): a press comes through the
    // input record as the platform fills it.
    ScreenId Frame(int x, int y, bool press = false, bool escape = false)
    {
        TestInput_SetFrame(&app, window, x, y, press, escape);
        return SimpleScreen_Update(&screen, &app);
    }
    // Press and release over the centre of a widget.
    ScreenId Click(const char *name)
    {
        const GUIWidget *w = GUIDialog_FindWidget(&screen.dialog, name);
        EXPECT_NE(w, nullptr) << name;
        if (!w)
            return -99;
        int x = screen.runtime->originX + w->x + w->w / 2, y = screen.runtime->originY + w->y + w->h / 2;
        EXPECT_EQ(Frame(x, y, true), screen.stayScreen);
        return Frame(x, y);
    }

    SDL_Window *window = nullptr;
    AppContext app = {};
    SimpleScreen screen = {};
};

}  // namespace

TEST_F(Screen, ClicksFollowTheTableAndTheBackNames)
{
    ASSERT_EQ(SimpleScreen_Init(&screen, &app), 0);
    EXPECT_EQ(Click("Skirmish"), SCREEN_SKIRMISH_LOBBY);
    EXPECT_EQ(Click("Options"), SCREEN_OPTIONS);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Click("Multiplayer"), SCREEN_MAIN_MENU);  // not in the table: logged, the screen stays
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "SimpleScreen(data/guis/mainmenu.gui): unhandled click 'Multiplayer'"),
              std::string::npos);
    EXPECT_EQ(Frame(5, 5), SCREEN_MAIN_MENU);

    EXPECT_EQ(SimpleScreen_ResultFor(&screen, "cancel"), SCREEN_SELECT_GAME);
    EXPECT_EQ(SimpleScreen_ResultFor(&screen, "PREVIOUS"), SCREEN_SELECT_GAME);
    EXPECT_EQ(SimpleScreen_ResultFor(&screen, "campaign"), SCREEN_CAMPAIGN);
    EXPECT_EQ(SimpleScreen_ResultFor(&screen, "Exit"), -1);
    screen.results = nullptr;
    EXPECT_EQ(SimpleScreen_ResultFor(&screen, "Campaign"), -1);
    EXPECT_EQ(SimpleScreen_ResultFor(&screen, "Return"), SCREEN_SELECT_GAME);
}

TEST_F(Screen, EscapeIsAPressNotAHeldKey)
{
    ASSERT_EQ(SimpleScreen_Init(&screen, &app), 0);
    EXPECT_EQ(Frame(5, 5, false, true), SCREEN_SELECT_GAME);
    // The next frame's record has no press even while the key is still held.
    EXPECT_EQ(Frame(5, 5, false, false), SCREEN_MAIN_MENU);
    // A click and Escape in the same frame: Escape wins.
    const GUIWidget *w = GUIDialog_FindWidget(&screen.dialog, "Skirmish");
    int x = screen.runtime->originX + w->x + 5, y = screen.runtime->originY + w->y + 5;
    Frame(x, y, true);
    EXPECT_EQ(Frame(x, y, false, true), SCREEN_SELECT_GAME);
}

namespace {

int g_hookCalls;
std::string g_hookName;
int g_hookIndex;

int TakeCampaign(SimpleScreen *, const char *name, int index)
{
    g_hookCalls++;
    g_hookName = name;
    g_hookIndex = index;
    return Text_EqualNoCase(name, "Campaign");
}

int g_drawCalls;

// Marks a corner of the canvas; seen only when it runs after the background.
void MarkCorner(SimpleScreen *)
{
    g_drawCalls++;
    SDL_Surface *canvas = UI_GetCanvasSurface();
    SDL_Rect corner = {0, 0, 4, 4};
    SDL_FillRect(canvas, &corner, SDL_MapRGBA(canvas->format, 200, 10, 10, 255));
}

void RenameTitle(SimpleScreen *s)
{
    // Runs before the runtime exists: the dialog can still be edited.
    EXPECT_EQ(s->runtime, nullptr);
    Text_Copy(GUIDialog_FindWidget(&s->dialog, "Title")->text, GUI_TEXT_SIZE, "Hooked");
}

}  // namespace

TEST_F(Screen, HooksSeeClicksFirstAndSetUpTheDialog)
{
    g_hookCalls = 0;
    g_drawCalls = 0;
    screen.clickHook = TakeCampaign;
    screen.setupHook = RenameTitle;
    screen.drawHook = MarkCorner;
    ASSERT_EQ(SimpleScreen_Init(&screen, &app), 0);
    EXPECT_EQ(Frame(300, 300), SCREEN_MAIN_MENU);
    EXPECT_EQ(g_drawCalls, 1);
    EXPECT_EQ(Pixel(1, 1), SDL_MapRGBA(canvas->format, 200, 10, 10, 255));
    EXPECT_EQ(Pixel(5, 5), SDL_MapRGBA(canvas->format, 12, 12, 18, 255));
    EXPECT_STREQ(GUIDialog_FindWidget(&screen.dialog, "title")->text, "Hooked");
    EXPECT_EQ(Click("Campaign"), SCREEN_MAIN_MENU);  // handled by the hook
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(g_hookName, "Campaign");
    EXPECT_EQ(&screen.dialog.widgets[g_hookIndex], GUIDialog_FindWidget(&screen.dialog, "Campaign"));
    EXPECT_EQ(Click("Skirmish"), SCREEN_SKIRMISH_LOBBY);  // not handled: the table decides
    EXPECT_EQ(g_hookCalls, 2);
}

TEST_F(Screen, UpdateOutsideItsLifetimeStays)
{
    EXPECT_EQ(Frame(5, 5, false, true), SCREEN_MAIN_MENU);  // before Init
    ASSERT_EQ(SimpleScreen_Init(&screen, &app), 0);
    SimpleScreen_Close(&screen);
    EXPECT_EQ(screen.runtime, nullptr);
    EXPECT_EQ(screen.dialog.widgets, nullptr);
    EXPECT_EQ(Frame(5, 5, false, true), SCREEN_MAIN_MENU);  // after Close
    SimpleScreen_Close(&screen);                            // twice is harmless

    screen.guiPath = "data/guis/absent.gui";
    testing::internal::CaptureStderr();
    EXPECT_EQ(SimpleScreen_Init(&screen, &app), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("SimpleScreen: failed to parse data/guis/absent.gui"),
              std::string::npos);
    EXPECT_EQ(screen.initialised, 0);
    screen.guiPath = nullptr;
    EXPECT_EQ(SimpleScreen_Init(&screen, &app), -1);
}

TEST_F(Screen, DrawsTheDialogOverTheBackgroundWithTheHelpLine)
{
    ASSERT_EQ(SimpleScreen_Init(&screen, &app), 0);
    Frame(2, 2);
    EXPECT_EQ(Pixel(2, 2), SDL_MapRGBA(canvas->format, 12, 12, 18, 255));
    const GUIWidget *help = GUIDialog_FindWidget(&screen.dialog, "HelpText");
    ASSERT_NE(help, nullptr);
    const uint32_t ink = Colour(KIT_PAL_WHITE);  // the help font's ink
    EXPECT_EQ(Count(ink, help->x, help->y, help->w, help->h), 0);
    const GUIWidget exitButton = *GUIDialog_FindWidget(&screen.dialog, "Exit");
    Frame(exitButton.x + 3, exitButton.y + 3);  // the demo menu is drawn at origin 0
    EXPECT_GT(Count(ink, help->x, help->y, help->w, help->h), 0);

    // Without a "HelpText" widget the line goes into the box at (208, 452).
    SimpleScreen_Close(&screen);
    KitGuiDialog menu = Kit_DemoMainMenuDialog();
    menu.widgets.pop_back();
    Mount({{"data/guis/nohelp.gui", Kit_WriteGui(menu)}});
    screen.guiPath = "data/guis/nohelp.gui";
    ASSERT_EQ(SimpleScreen_Init(&screen, &app), 0);
    Frame(exitButton.x + 3, exitButton.y + 3);
    int inBox = Count(ink, 208, 452, 224, 30);
    EXPECT_GT(inBox, 0);
    EXPECT_EQ(Count(ink, 0, 440, 640, 40), inBox);
    // Centred: as much ink left of the middle as right of it, within a glyph.
    int left = Count(ink, 208, 452, 112, 30), right = Count(ink, 320, 452, 112, 30);
    EXPECT_LT(std::abs(left - right), inBox / 4) << left << " " << right;
}
