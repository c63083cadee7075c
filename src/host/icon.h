// The window icon: a small pixel picture of our own, shared by the window hosts and the desktop
// icons.
#pragma once
#include <cstdint>

constexpr int ICON_SIZE = 32;
extern const uint32_t host_icon[ICON_SIZE * ICON_SIZE]; /* 0xAARRGGBB, rows top to bottom */
