// quarlen_sdl_reference: the plain SDL2 program the window benchmarks compare the station
// with. It shows a 640 x 480 picture the way the station does (a streaming ARGB texture,
// the same hints and the same renderer, no vertical sync) and answers every key press at
// once: the box where the station shows its RECORD badge turns white or back to magenta,
// and the picture is presented before the next event is awaited. Between keys it sleeps
// in SDL_WaitEvent. It ends on SDL_QUIT or Escape.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int, char**) {
    constexpr int W = 640, H = 480;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "quarlen_sdl_reference: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("QUARLEN reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W, H, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, W, H) : nullptr;
    if (!texture) {
        std::fprintf(stderr, "quarlen_sdl_reference: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<uint32_t> picture(size_t(W) * H, 0xFFAA00AAu);  // VGA magenta
    bool box_on = false;
    auto present = [&] {
        for (int y = 60; y <= 72; ++y)
            for (int x = 500; x <= 580; ++x) picture[size_t(y) * W + x] = box_on ? 0xFFFFFFFFu : 0xFFAA00AAu;
        SDL_UpdateTexture(texture, nullptr, picture.data(), W * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    };
    present();
    SDL_Event ev;
    while (SDL_WaitEvent(&ev)) {
        if (ev.type == SDL_QUIT) break;
        if (ev.type == SDL_KEYDOWN) {
            if (ev.key.keysym.sym == SDLK_ESCAPE) break;
            box_on = !box_on;
            present();
        } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
            present();
        }
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
