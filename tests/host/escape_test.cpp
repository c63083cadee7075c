// Text from outside made safe for a terminal: what is kept, what is written as \xNN.
#include <gtest/gtest.h>
#include <string>

#include "host/escape.h"

namespace {

struct escape_case {
    std::string in, out;
};

TEST(HostEscaped, ControlsAndBrokenUtf8AreWrittenOutAndTheRestKept) {
    static const escape_case cases[] = {
        {":0", ":0"},
        {"wayland-0 /run/user/0", "wayland-0 /run/user/0"},
        {"\x1b]2;x\x07", "\\x1b]2;x\\x07"},    /* C0 controls */
        {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"}, /* a second line cannot be started */
        {"\x7f", "\\x7f"},                     /* DEL */
        {"back\\slash", "back\\\\slash"},      /* so that \x in the name is told apart */
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"}, /* C1 CSI, in UTF-8 */
        {"\x9b"
         "31m",
         "\\x9b31m"}, /* C1 CSI, a lone byte */
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc3", "\\xc3"},                            /* cut short */
        {"\xc0\xaf", "\\xc0\\xaf"},                   /* overlong */
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          /* a surrogate */
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, /* beyond U+10FFFF */
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const escape_case &c : cases) EXPECT_EQ(host_escaped(c.in), c.out) << c.out;
}

} // namespace
