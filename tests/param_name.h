// A parameterised test's name made from the text of its case, for the cases that carry no
// name of their own: its place in the list, then the text with every run of characters other
// than letters and digits as one underscore ("-s 0x5", the fourth case, as 4_s_0x5). gtest
// takes only letters, digits and underscores; the place keeps the names apart.
#pragma once
#include <cctype>
#include <cstddef>
#include <string>

inline std::string param_name(size_t index, const std::string &text) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            if (gap) name += '_';
            name += char(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}
