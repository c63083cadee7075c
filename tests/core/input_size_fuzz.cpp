// libFuzzer target: the size prompt fed arbitrary bytes as standard input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/state.h"
#include "host/script.h"

namespace {

const std::string PX = "Font Size X(1 - 100) = ";
const std::string PY = "Font Size Y(1 - 100) = ";

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "input_size: %s\n", what);
    std::abort();
}

// True when a run of digits in the input has this value, so an accepted size was read as
// written, not cut short or wrapped.
bool written_in(const std::string &in, int value) {
    for (size_t i = 0; i < in.size();) {
        if (in[i] < '0' || in[i] > '9') {
            i++;
            continue;
        }
        long n = 0;
        for (; i < in.size() && in[i] >= '0' && in[i] <= '9'; i++)
            if (n < 1000) n = n * 10 + (in[i] - '0');
        if (n == value) return true;
    }
    return false;
}

// Counts the repeats of a prompt at the start of out, moving pos past them.
int prompts(const std::string &out, size_t *pos, const std::string &prompt) {
    int n = 0;
    for (; out.compare(*pos, prompt.size(), prompt) == 0; *pos += prompt.size()) n++;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    state_reset();
    script_reset();
    script_stdin(in);
    int status = -1;
    try {
        input_size();
    } catch (const script_end &e) {
        status = e.status;
    }
    /* each byte is taken once; the end of input is met at most twice (a reply cut short by
       it is answered with the prompt again, then the run ends) */
    if (script_stdin_reads() > int(size) + 2) broken("read past the end of its input");
    const std::string &out = script_stdout();
    size_t pos = 0;
    int nx = prompts(out, &pos, PX), ny = prompts(out, &pos, PY);
    if (nx < 1) broken("no width prompt");
    if (nx + ny > script_stdin_reads() + 1) broken("prompted again without reading");
    if (status < 0) {
        if (pos != out.size() || ny < 1) broken("wrote something but the prompts");
        if (font_sizeX < 1 || font_sizeX > 100) broken("accepted a width outside 1-100");
        if (font_sizeY < 1 || font_sizeY > 100) broken("accepted a height outside 1-100");
        if (!written_in(in, font_sizeX) || !written_in(in, font_sizeY))
            broken("accepted a size that is not in the input");
        return 0;
    }
    if (status != 1) broken("ended with a status other than 1");
    if (out.compare(pos, std::string::npos, "\n") != 0) broken("wrote something but the prompts");
    if (script_stderr().empty()) broken("ended without saying why");
    return 0;
}
