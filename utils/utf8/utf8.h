// UTF-8 decoding for the code that quotes, trims or checks texts from
// devices and users. Pure functions; they may be called from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace utf8 {

// Decodes the sequence that starts at text[pos], pos < text.size(). Returns
// its length (1 for an ASCII byte) and sets code_point; returns 0 and leaves
// code_point alone when the byte does not start a well-formed sequence: a
// continuation byte, a sequence cut short, an overlong form, a surrogate or
// a code point above U+10FFFF.
size_t Decode(std::string_view text, size_t pos, char32_t& code_point);

}  // namespace utf8
