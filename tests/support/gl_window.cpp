#include "support/gl_window.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/platform.h"
#include "render/gl3d.h"

bool GlRequired()
{
    const char *value = std::getenv("QV_REQUIRE_GL");
    return value && value[0] && std::strcmp(value, "0") != 0;
}

void SurfaceFree::operator()(SDL_Surface *surface) const { SDL_FreeSurface(surface); }

void GlWindowTest::SetUp()
{
    env.Set("SDL_VIDEODRIVER", "x11");
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    config.windowW = config.canvasW = windowW;
    config.windowH = config.canvasH = windowH;
    config.vsync = 0;
    config.rendererName = "opengl";
    if (VGR_Platform_Init(&app, &config) != 0) QV_GL_UNAVAILABLE(std::string("no window: ") + SDL_GetError());
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(app.renderer, &info) != 0 || !info.name || std::strcmp(info.name, "opengl") != 0)
        QV_GL_UNAVAILABLE(std::string("the renderer is ") + (info.name ? info.name : "unknown"));
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
    SDL_RenderClear(app.renderer);
}

void GlWindowTest::TearDown()
{
    GL3D_Shutdown();
    if (app.window) Platform_Shutdown(&app);
}

SurfacePtr GlWindowTest::ReadBack()
{
    int w = 0, h = 0;
    if (!app.renderer || SDL_GetRendererOutputSize(app.renderer, &w, &h) != 0) return nullptr;
    SurfacePtr picture(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888));
    if (!picture) return nullptr;
    if (SDL_RenderReadPixels(app.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, picture->pixels, picture->pitch) != 0)
        return nullptr;
    return picture;
}
