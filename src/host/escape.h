// Text from outside the program (the environment, a server's or a library's words) made safe
// to write to a terminal: every line the host writes to standard error goes through it.
#pragma once
#include <string>
#include <string_view>

/* s with control characters (C0, DEL and C1) and bytes that are not UTF-8 written as \xNN,
   a backslash as \\; printable ASCII and UTF-8 kept as they are */
std::string host_escaped(std::string_view s);
