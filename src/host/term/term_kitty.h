// The kitty graphics protocol: the screen as one image, edited in place where it changed.
#pragma once
#include <cstdint>
#include <string>

/* Appends the whole screen, shown at integer scale k, as image id placed at the cursor
   (which stays where it is). It replaces any image of that id. */
void kitty_transmit(std::string &out, uint32_t id, const uint8_t (*screen)[640],
                    const uint8_t (*palette)[3], int k);

/* Appends an edit of image id in place: the screen rectangle with inclusive corners
   (l, t) and (r, b), scaled by k, replaces those pixels of the image. */
void kitty_edit(std::string &out, uint32_t id, const uint8_t (*screen)[640],
                const uint8_t (*palette)[3], int k, int l, int t, int r, int b);

/* Appends the deletion of image id, its data freed. */
void kitty_delete(std::string &out, uint32_t id);
