/*
 * Creates a hidden 16×16 SDL window with an OpenGL 4.5 core context, makes it current and builds a
 * Device on it. `create` reports the first failing step through `why_not` and returns null. The
 * destructor tells the device its context is lost, drops it, deletes the context and window, and
 * releases the video subsystem.
 */
#include "gpu/offscreen_context.hpp"

#include <SDL.h>

namespace gpu {

std::unique_ptr<OffscreenContext> OffscreenContext::create(std::string* why_not) {
    auto fail = [&](std::string why) -> std::unique_ptr<OffscreenContext> {
        if (why_not) *why_not = std::move(why);
        return nullptr;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("SDL: ") + SDL_GetError());
    // These attributes only take effect on contexts created after they are set.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    // From here on an early return destroys this object, so the destructor frees whatever was made
    // so far and balances the subsystem init above.
    std::unique_ptr<OffscreenContext> context(new OffscreenContext());
    context->window_ = SDL_CreateWindow("offscreen", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!context->window_) return fail(std::string("SDL window: ") + SDL_GetError());
    context->context_ = SDL_GL_CreateContext(static_cast<SDL_Window*>(context->window_));
    if (!context->context_) return fail(std::string("SDL GL context: ") + SDL_GetError());
    context->make_current();
    std::string reason;
    context->device_ = Device::from_current_context(&reason);
    if (!context->device_) return fail(reason);
    return context;
}

void OffscreenContext::make_current() {
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), static_cast<SDL_GLContext>(context_));
}

OffscreenContext::~OffscreenContext() {
    if (device_) device_->context_lost();
    device_.reset();
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace gpu
