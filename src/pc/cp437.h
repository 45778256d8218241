// Code page 437, the PC's character set: bytes to Unicode and back.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The character a byte shows on a PC screen, the pictures of 0x01-0x1F and 0x7F included
// (0x00 shows as a blank).
char32_t cp437_glyph(uint8_t byte);

// Text as bytes: ASCII passes through (control characters too), bytes 0x80-0xFF become their
// Unicode characters, all encoded as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// UTF-8 to code page 437. Characters it lacks (and malformed UTF-8) become `replacement`;
// the result tells whether every character was converted.
bool utf8_to_cp437(std::string_view utf8, std::string& bytes, char replacement = '_');

void append_utf8(std::string& out, char32_t c);

}  // namespace pc
