// The real program in a pseudo-terminal whose other end plays a terminal: it answers the
// start-up queries as kitty or as xterm (VT340, sixel) would, with any size it is told to
// claim, its answers split or late if asked; it reads what the program writes, or stops
// reading, and follows the modes the program sets and gives back.
#pragma once
#include <csignal>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct fake_terminal {
    bool kitty = false;               /* kitty graphics and keyboard; else xterm as a VT340 */
    int cols = 120, rows = 50;        /* cells */
    int xpixel = 1200, ypixel = 1000; /* the kernel's pixel size; 0 0: none, ask the terminal */
    std::string cell_reply = "\x1b[6;20;10t"; /* to CSI 16 t */
    int registers = 16;                       /* sixel colour registers before the run */
    std::string max_image = "1000;1000";      /* xterm's largest sixel image, "w;h" */
    /* DECRQM's answer for mouse reports in pixels (1016): 1 the mode's state (set once the
       program sets it), 0 a mode not known, 2 reset whatever is set, -1 no answer */
    int pixel_mouse = 1;
    bool split = false;             /* every answer written a byte at a time */
    int late_ms = 0;                /* every answer this late */
    std::string typed_in_probe;     /* typed between the answers to the first query */
    bool hold_input = false;        /* the input kept open, as a shell's, to read what is left */
    bool sixel_too = false;         /* kitty whose device attributes list sixel (Konsole) */
    const char *graphics = nullptr; /* TESSAGLYPH_GRAPHICS, unset if null */
    std::string version = "kitty(0.26.5)";    /* kitty's answer to XTVERSION */
    std::string xterm_version = "XTerm(379)"; /* xterm's; none if empty (mlterm) */
};

// The terminal's modes as the program's bytes set them, from the state a terminal starts in.
struct term_modes {
    bool alt = false, cursor_hidden = false;
    int kitty_keys = 0;                  /* pushes of kitty's keyboard protocol */
    bool alt_esc = false, focus = false; /* xterm's modes 1036 and 1004 */
    bool saved = false, saved_alt_esc = false, saved_focus = false;
    int registers = 16;
    bool in_string = false; /* inside a DCS or APC string */
    int stray_st = 0;       /* string terminators with no string open */
    int images = 0;         /* sixel images (DCS q) and kitty graphics commands */
    std::string last_image; /* the last sixel or kitty command, from its introducer */
    bool mouse_buttons = false, mouse_sgr = false, mouse_pixels = false; /* 1002, 1006, 1016 */
    int mouse_sets = 0; /* times any of the three was set */
};

void follow(term_modes &m, const std::string &bytes);

class pty_run {
  public:
    ~pty_run();
    /* starts the program with the terminal's size and these arguments; ignored: signals set
       to SIG_IGN first */
    bool start(const fake_terminal &t, const std::vector<int> &ignored = {},
               const std::vector<std::string> &args = {});
    /* reads and answers for ms, or until what was read holds until */
    void pump(int ms, const std::string &until = "");
    /* in what was read since start; reading stops there for now */
    bool wait_for(const std::string &text, int ms);
    bool wait_quiet(int quiet_ms, int ms);
    void send(const std::string &keys);
    void resize(int cols, int rows, int xpixel, int ypixel);
    void stop_reading() { reading_ = false; }
    /* the program's output suspended or resumed at once, as Ctrl+S and Ctrl+Q do it */
    bool stop_output(bool stop);
    void read_again() { reading_ = true; }
    /* waits at most ms for the end, reading (if reading) meanwhile; false if it still runs */
    bool wait_end(int ms);
    /* the terminal closed under the program, as when its window is closed: a hangup */
    void hang_up();
    bool exited_with(int code) const;
    std::string how_it_ended() const;
    pid_t pid() const { return pid_; }
    const std::string &out() const { return out_; }
    std::string err() const;
    termios modes_now() const; /* the pseudo-terminal's modes */
    /* what waits on the program's input, as the shell after it would read it (hold_input) */
    std::string left_in_input();
    const termios &modes_at_start() const { return start_modes_; }

  private:
    void answer();
    void drain();
    void write_answer(const std::string &a, bool late);
    fake_terminal t_;
    int master_ = -1, slave_ = -1, err_fd_ = -1;
    pid_t pid_ = 0;
    bool ended_ = false, reading_ = true;
    int status_ = 0, registers_ = 16;
    size_t answered_ = 0;
    bool typed_ = false;
    std::string out_, err_path_;
    mutable std::string err_;
    termios start_modes_{};
};

long pty_now_ms();
