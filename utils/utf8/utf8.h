// UTF-8 decoding, and quoting of texts from devices and users so that they
// show unambiguously and never reach a terminal or a log raw. Pure
// functions; they may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// Decodes the sequence that starts at text[pos], pos < text.size(). Returns
// its length (1 for an ASCII byte) and sets code_point; returns 0 and leaves
// code_point alone when the byte does not start a well-formed sequence: a
// continuation byte, a sequence cut short, an overlong form, a surrogate or
// a code point above U+10FFFF.
inline size_t Decode(std::string_view text, size_t pos, char32_t& code_point) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, value = lead & 0x1f, minimum = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, value = lead & 0x0f, minimum = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xc0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3f);
  }
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  code_point = value;
  return length;
}

// How Quote writes what lies outside ASCII. In every form a byte that does
// not start a well-formed sequence is written as \xNN.
enum class NonAscii {
  kEscapeCodePoints,  // a character as \uNNNN, or \UNNNNNNNN above U+FFFF
  kEscapeBytes,       // every byte as \xNN, well-formed or not
  kKeepCharacters,    // a character as it is, but a C1 control (U+0080 to U+009F) as \u00NN
};

// The text with backslash escapes: \" and \\, \a \b \f \n \r \t \v by name,
// other control bytes and DEL as \xNN, printable ASCII as it is, and the
// rest as non_ascii says. With kEscapeBytes or kEscapeCodePoints the result
// is printable ASCII; with any form it holds no C0 or C1 control character
// and no DEL, so it can neither drive a terminal nor start a line.
inline std::string Escape(std::string_view text, NonAscii non_ascii) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto append_byte = [&](unsigned char byte) {
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xf]);
  };
  size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x80) {
      char32_t code_point = 0;
      const size_t length = non_ascii == NonAscii::kEscapeBytes ? 0 : Decode(text, pos, code_point);
      if (length == 0) {
        append_byte(byte);
        ++pos;
        continue;
      }
      if (non_ascii == NonAscii::kKeepCharacters && code_point >= 0xa0) {
        out.append(text.substr(pos, length));
      } else {
        const int digits = code_point > 0xffff ? 8 : 4;
        out += digits == 8 ? "\\U" : "\\u";
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(code_point >> shift) & 0xf]);
      }
      pos += length;
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          append_byte(byte);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++pos;
  }
  return out;
}

// The escaped text (above) in double quotes.
inline std::string Quote(std::string_view text, NonAscii non_ascii) {
  return '"' + Escape(text, non_ascii) + '"';
}

}  // namespace utf8
