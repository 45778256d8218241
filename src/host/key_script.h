// The --keys script: what a run types into the keyboard BIOS when nobody is at the keyboard.
// The text names keys (esc enter space tab backspace up down left right home end pgup pgdn ins
// del alt-d alt-n alt-m f1..f10) or gives single characters, separated by blanks; an after:N
// token times the key following it (N hundredths of a second after the key before it).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace host {

// The keys of a script, as the keyboard BIOS takes them. False with a one-line reason on a bad
// token.
bool parse_key_script(std::string_view text, std::vector<pc::ScriptKey>& keys, std::string& error);

}  // namespace host
