// An X server that answers slowly, for the tests of the X11 window's puts: it stands between
// one client and a real server, holds every shared-memory put (and all that the client sends
// after it) for a while before passing it on, as a busy server takes its time to read the
// image, and checks that the client leaves each put's part of the shared image alone until
// the server's completion event for it has gone back. On standard output, a line each:
// "ready" once it listens, then for each put "put shm X Y W H E" (E: a completion asked) or
// "put plain X Y W H" (where it lands in the window), "completed N" as the completion for
// the client's Nth shared put goes back, and "written N" if the client changed what that put
// shows before then.
//   x_proxy SERVER_DISPLAY_NUMBER OWN_DISPLAY_NUMBER HOLD_MS
// Only what a little-endian client sends is understood; the rest is passed on as it is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <poll.h>
#include <string>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

constexpr int X_PUT_IMAGE = 72;
constexpr int SHM_ATTACH = 1, SHM_PUT_IMAGE = 3;

int shm_major = -1, shm_event = -1;
long hold_ms;

long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

uint16_t u16(const std::string &s, size_t at) {
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}
uint32_t u32(const std::string &s, size_t at) {
    return uint32_t(u16(s, at)) | uint32_t(u16(s, at + 2)) << 16;
}

struct shared_put {
    uint32_t seq;
    int n;                 /* the client's how-manyth shared put */
    const uint8_t *base;   /* the segment, as this process sees it */
    size_t stride, offset; /* bytes a row, where the image starts */
    int x, y, w, h;        /* the part put, in image pixels */
    uint64_t sum;
};

uint64_t checksum(const shared_put &p) {
    uint64_t h = 1469598103934665603ull;
    for (int y = p.y; y < p.y + p.h; y++) {
        const uint8_t *row = p.base + p.offset + size_t(y) * p.stride + size_t(p.x) * 4;
        for (int i = 0; i < p.w * 4; i++) h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

std::map<uint32_t, const uint8_t *> segments; /* the client's segment ids, attached here */
std::deque<shared_put> puts;                  /* waiting for their completion */
int shared_puts;

/* a complete request from the client, and when it may go on to the server */
struct request {
    std::string bytes;
    long at;
};
std::deque<request> to_server;
long last_release;

// Looks at one request (after the connection's set-up) and queues it.
void take_request(const std::string &r, uint32_t seq) {
    long at = std::max(now_ms(), last_release);
    int op = uint8_t(r[0]);
    if (op == X_PUT_IMAGE && r.size() >= 24) {
        std::printf("put plain %d %d %u %u\n", int16_t(u16(r, 16)), int16_t(u16(r, 18)), u16(r, 12),
                    u16(r, 14));
    } else if (op == shm_major && uint8_t(r[1]) == SHM_ATTACH && r.size() >= 16) {
        void *m = shmat(int(u32(r, 8)), nullptr, SHM_RDONLY);
        if (m != reinterpret_cast<void *>(-1)) segments[u32(r, 4)] = static_cast<uint8_t *>(m);
    } else if (op == shm_major && uint8_t(r[1]) == SHM_PUT_IMAGE && r.size() >= 40) {
        int x = u16(r, 16), y = u16(r, 18), w = u16(r, 20), h = u16(r, 22);
        std::printf("put shm %d %d %d %d %d\n", int16_t(u16(r, 24)), int16_t(u16(r, 26)), w, h,
                    r[30] ? 1 : 0);
        auto seg = segments.find(u32(r, 32));
        if (seg != segments.end()) {
            shared_put p = {
                seq, ++shared_puts, seg->second, size_t(u16(r, 12)) * 4, u32(r, 36), x, y, w, h, 0};
            p.sum = checksum(p);
            puts.push_back(p);
        }
        at = now_ms() + hold_ms; /* the server is slow to read the image */
    }
    last_release = at;
    to_server.push_back({r, at});
    std::fflush(stdout);
}

// The server has done with every shared put up to the one of sequence number seq.
void completed(uint16_t seq) {
    size_t upto = puts.size();
    for (size_t i = 0; i < puts.size(); i++)
        if (uint16_t(puts[i].seq) == seq) {
            upto = i + 1;
            break;
        }
    for (size_t i = 0; i < upto && !puts.empty(); i++) {
        const shared_put &p = puts.front();
        if (checksum(p) != p.sum) std::printf("written %d\n", p.n);
        std::printf("completed %d\n", p.n);
        puts.pop_front();
    }
    std::fflush(stdout);
}

int listen_on(int display) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::string name = "/tmp/.X11-unix/X" + std::to_string(display);
    std::memcpy(a.sun_path + 1, name.data(), name.size()); /* the abstract name */
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(fd, 1) != 0) return -1;
    return fd;
}

int connect_to(int display) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%d", display);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
    return fd;
}

bool write_all(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w, n -= size_t(w);
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: x_proxy SERVER_DISPLAY_NUMBER OWN_DISPLAY_NUMBER HOLD_MS\n");
        return 2;
    }
    int server_display = std::atoi(argv[1]);
    hold_ms = std::atol(argv[3]);
    std::string name = ":" + std::to_string(server_display);
    Display *d = XOpenDisplay(name.c_str());
    int first_error;
    if (!d || !XQueryExtension(d, "MIT-SHM", &shm_major, &shm_event, &first_error)) {
        std::fprintf(stderr, "x_proxy: no MIT-SHM on %s\n", name.c_str());
        return 1;
    }
    XCloseDisplay(d);
    int lfd = listen_on(std::atoi(argv[2]));
    if (lfd < 0) {
        std::perror("x_proxy: listen");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int client = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    int server = connect_to(server_display);
    if (client < 0 || server < 0) {
        std::perror("x_proxy: connect");
        return 1;
    }
    std::string up, down; /* bytes not yet parsed, each way */
    bool setup_sent = false, setup_replied = false;
    uint32_t seq = 0;
    for (;;) {
        while (!to_server.empty() && to_server.front().at <= now_ms()) {
            if (!write_all(server, to_server.front().bytes.data(), to_server.front().bytes.size()))
                return 0;
            to_server.pop_front();
        }
        int timeout = to_server.empty() ? -1 : int(std::max(0L, to_server.front().at - now_ms()));
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(p, 2, timeout) < 0) continue;
        char buf[65536];
        if (p[0].revents) {
            ssize_t n = read(client, buf, sizeof buf);
            if (n <= 0) break;
            up.append(buf, size_t(n));
        }
        if (p[1].revents) {
            ssize_t n = read(server, buf, sizeof buf);
            if (n <= 0) break;
            down.append(buf, size_t(n));
        }
        /* the client's set-up, then its requests, each whole */
        for (;;) {
            size_t len;
            if (!setup_sent) {
                if (up.size() < 12) break;
                len = 12 + (u16(up, 6) + 3) / 4 * 4 + (u16(up, 8) + 3) / 4 * 4;
            } else {
                if (up.size() < 4) break;
                len = size_t(u16(up, 2)) * 4;
                if (len == 0) { /* BIG-REQUESTS */
                    if (up.size() < 8) break;
                    len = size_t(u32(up, 4)) * 4;
                }
            }
            if (up.size() < len) break;
            std::string r = up.substr(0, len);
            up.erase(0, len);
            if (!setup_sent) {
                setup_sent = true;
                to_server.push_back({r, now_ms()});
            } else {
                take_request(r, ++seq);
            }
        }
        /* the server's set-up reply, then 32-byte events, errors and longer replies */
        std::string out;
        for (;;) {
            size_t len;
            if (!setup_replied) {
                if (down.size() < 8) break;
                len = 8 + size_t(u16(down, 6)) * 4;
            } else {
                if (down.size() < 32) break;
                int type = uint8_t(down[0]) & 0x7f;
                len = type == 1 || type == 35 ? 32 + size_t(u32(down, 4)) * 4 : 32;
            }
            if (down.size() < len) break;
            if (setup_replied && (uint8_t(down[0]) & 0x7f) == shm_event) completed(u16(down, 2));
            setup_replied = true;
            out.append(down, 0, len);
            down.erase(0, len);
        }
        if (!out.empty() && !write_all(client, out.data(), out.size())) break;
    }
    return 0;
}
