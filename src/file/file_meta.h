// What a save keeps of FILE (owner, group, mode, extended attributes and so its ACL), the
// check that FILE is still the one opened, and the refusals of what no save could replace.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

enum { META_SAME, META_CHANGED, META_GONE }; /* FILE before a save, as meta_check finds it */

/* at open of an existing FILE (target its real path, st and the n bytes what was read): why
   no save could ever replace the file itself (append-only, immutable), or "" with its
   identity and what a save keeps recorded */
std::string meta_open(const std::string &target, const struct stat &st, const uint8_t *bytes,
                      size_t n);
/* then, FILE writable and its folder too: why its folder keeps a save from replacing it, or "" */
std::string meta_open_folder(const std::string &target);
/* at open of a new FILE: why no file can be made in its folder dir, or "" */
std::string meta_open_new(const std::string &dir);
/* before a save: FILE as the run last knew it, changed by another program, or gone; what a
   save keeps is read again from it. A new FILE that now exists was made by another program. */
int meta_check(const std::string &target, bool is_new);
/* on the new file, before its bytes: owner, group, mode bits and attributes as FILE has them,
   in that order (a change of owner clears set-id bits; an ACL sets the group bits); 0 or the
   errno of a step that must work */
int meta_apply(int fd);
bool meta_kept(); /* meta_apply kept everything: a rename keeps FILE's owner, ACL, attributes */
/* FILE itself rewritten with the n bytes of buf (the same inode: its owner, ACL and
   attributes stay); 0 or the errno that stopped it */
int meta_write_in_place(const char *target, const uint8_t *buf, size_t n);
bool meta_touched(); /* that failed write in place had begun to change FILE's bytes */
/* after a save of the n bytes: FILE's identity now; what it was meant to keep and does not,
   or "" */
std::string meta_saved(const std::string &target, bool is_new, const uint8_t *bytes, size_t n);
void meta_reset();
