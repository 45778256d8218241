// Keys typed into a text terminal, turned into the (scan code, character) pairs the keyboard
// BIOS of a US-layout AT keyboard gives for interrupt 16h function 00h.
//
// A terminal sends bytes, not key presses: printable characters as themselves, Ctrl+letter as a
// control code, and the other keys as escape sequences that differ between terminals (xterm and
// its descendants, the Linux console, rxvt, tmux and screen). The decoder knows all of these; the
// pairs come from keymap's tables, so a key typed here gives exactly what the same key gives in
// the window. Alt+key arrives as ESC followed by the key; a lone ESC is only known to be one when
// nothing follows it for a moment, which the owner reports by calling timeout().
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/keymap.h"

namespace host {

class TerminalKeyDecoder {
public:
    // How long an ESC waits for the rest of a sequence before it counts as the Esc key.
    static constexpr int kEscapeTimeoutMs = 50;

    // Takes the bytes read from the terminal; the keys they complete are appended to `out`.
    // An unfinished sequence is held back for the next call.
    void feed(std::string_view bytes, std::vector<PcKey>& out);

    // Nothing followed for kEscapeTimeoutMs: what is held back is taken as typed (a lone ESC is
    // the Esc key, ESC and one character is Alt+that key, anything else is dropped).
    void timeout(std::vector<PcKey>& out);

    // True while an unfinished sequence waits for more bytes.
    bool holding() const { return !held_.empty(); }
    // Bytes held back; never more than one unfinished sequence.
    size_t held_bytes() const { return held_.size(); }

private:
    std::string held_;
};

}  // namespace host
