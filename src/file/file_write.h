// Writing a file safely, in the lockfile manner: a new file no other writer can share,
// flushed, then put in place. Async-signal-safe throughout: the signal save uses it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr int WRITE_PATH = 4096;       /* the longest path these functions take, its 0 included */
constexpr int RESCUE_LAST = 999;       /* rescues are NAME.save, NAME.save.1 ... NAME.save.999 */
constexpr int RESCUE_SUFFIX = 9;       /* the longest a rescue's name adds: ".save.999" */
constexpr char TEMP_PREFIX[] = ".tg-"; /* a temporary file's name: .tg-, 12 random letters, .tmp */
constexpr int TEMP_NAME = 20;

/* What a replace keeps of the file it replaces, beyond mode, owner and group: apply sets it on
   the new file once its bytes are in (0 or an errno that stops the save); where kept then says
   a rename would lose some of it, path is written in place by in_place instead, from the new
   file's bytes once they are whole on disk, and the new file is removed unless touched says a
   failed write in place changed path (it is then left beside it: the whole glyph). Null
   members: not done. Not for the signal save. */
struct write_keep {
    int (*apply)(int fd);
    bool (*kept)();
    int (*in_place)(const char *path, const uint8_t *buf, size_t n);
    bool (*touched)();
};

/* buf becomes path's content: written to a temporary file in path's folder (O_TMPFILE, or an
   O_EXCL name of random letters), flushed, renamed over path, the folder flushed. Mode m,
   owner and group as the user may. 0, or the errno of the step that failed: path is then
   as it was and nothing is left behind. */
int write_replace(const char *path, const uint8_t *buf, size_t n, mode_t m, uid_t uid, gid_t gid,
                  const write_keep *keep = nullptr);

/* buf in a new file of the user's own, mode 0600, under the first of base, base.1 ...
   base.RESCUE_LAST that does not exist (base ends in ".save"); never over an existing file.
   0 and the name in written (WRITE_PATH bytes), or the errno that stopped it. */
int write_rescue(const char *base, const uint8_t *buf, size_t n, char *written);

/* Tests: named temporary files even where O_TMPFILE works; the source of the random
   letters (null: the kernel's). */
extern bool write_named_temp;
extern uint64_t (*write_random)();
