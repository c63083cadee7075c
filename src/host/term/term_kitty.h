// The kitty graphics protocol: images of the screen placed at the cursor, and their deletion.
#pragma once
#include <cstdint>
#include <string>

/* Appends the scaled pixels [x, x + w) x [y, y + h) of the screen shown at integer scale k
   as image id, placed with its top-left off_x, off_y pixels into the cursor's cell (the
   cursor stays where it is). It replaces any image of that id; nothing for a rectangle
   outside the scaled screen. */
void kitty_image(std::string &out, uint32_t id, const uint8_t (*screen)[640],
                 const uint8_t (*palette)[3], int k, int x, int y, int w, int h, int off_x = 0,
                 int off_y = 0);

/* Appends the deletion of image id, its data freed. */
void kitty_delete(std::string &out, uint32_t id);

/* Appends the deletion of every image the screen shows, their data freed. */
void kitty_delete_all(std::string &out);
