#include "host/frontends/terminal/terminal_keys.h"

#include <array>
#include <optional>

#include "pc/cp437.h"

namespace host {

namespace {

constexpr char kEsc = '\x1B';
// Longer than any key sequence; something that long is a report nobody asked for, or garbage.
constexpr size_t kMaxSequence = 64;

void emit(std::vector<PcKey>& out, Key key, KeyMods mods) {
    if (const std::optional<PcKey> k = map_key(key, mods)) out.push_back(*k);
}

struct Typed {
    Key key = Key::kUnknown;
    bool shift = false;
};

// Which US-layout key (and whether Shift) types each printable ASCII character, found by asking
// keymap for every key of the main block, so the two can never disagree.
const std::array<Typed, 128>& typed_table() {
    static const std::array<Typed, 128> table = [] {
        std::array<Typed, 128> t{};
        std::vector<Key> keys;
        // The letters, then the digits 1 to 0.
        for (int n = 0; n <= key_index(Key::k0) - key_index(Key::kA); ++n) keys.push_back(key_after(Key::kA, n));
        for (Key k : {Key::kSpace, Key::kMinus, Key::kEquals, Key::kLeftBracket, Key::kRightBracket,
                      Key::kBackslash, Key::kSemicolon, Key::kApostrophe, Key::kGrave, Key::kComma,
                      Key::kPeriod, Key::kSlash})
            keys.push_back(k);
        for (bool shift : {false, true}) {
            for (Key k : keys) {
                KeyMods m;
                m.shift = shift;
                const std::optional<PcKey> p = map_key(k, m);
                if (p && p->character >= 0x20 && p->character < 0x7F && t[p->character].key == Key::kUnknown)
                    t[p->character] = Typed{k, shift};
            }
        }
        return t;
    }();
    return table;
}

// One byte below 0x80 (not ESC), pressed with Alt when it came after an ESC.
void decode_byte(unsigned char c, bool alt, std::vector<PcKey>& out) {
    KeyMods m;
    m.alt = alt;
    if (c >= 0x20 && c < 0x7F) {
        const Typed& t = typed_table()[c];
        if (t.key == Key::kUnknown) return;
        m.shift = t.shift;
        emit(out, t.key, m);
        return;
    }
    switch (c) {
        case 0x08:  // ^H: what many terminals send for Backspace
        case 0x7F: emit(out, Key::kBackspace, m); return;
        case 0x09: emit(out, Key::kTab, m); return;
        case 0x0D: emit(out, Key::kReturn, m); return;
        case 0x1B: emit(out, Key::kEscape, m); return;
        default: break;
    }
    m.ctrl = true;
    switch (c) {
        case 0x00: emit(out, Key::k2, m); return;
        case 0x0A: emit(out, Key::kReturn, m); return;  // Ctrl+Enter, or ^J
        case 0x1C: emit(out, Key::kBackslash, m); return;
        case 0x1D: emit(out, Key::kRightBracket, m); return;
        case 0x1E: emit(out, Key::k6, m); return;
        case 0x1F: emit(out, Key::kMinus, m); return;
        default: break;
    }
    if (c >= 0x01 && c <= 0x1A) emit(out, key_after(Key::kA, c - 1), m);
}

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
KeyMods modifiers(int parameter) {
    KeyMods m;
    if (parameter < 2) return m;
    const int bits = parameter - 1;
    m.shift = (bits & 1) != 0;
    m.alt = (bits & 2) != 0 || (bits & 8) != 0;
    m.ctrl = (bits & 4) != 0;
    return m;
}

Key function_key(int n) { return key_after(Key::kF1, n - 1); }

// Final bytes shared by CSI and SS3 (xterm: ESC [ A and, in application cursor mode, ESC O A).
Key cursor_final(char f) {
    switch (f) {
        case 'A': return Key::kUp;
        case 'B': return Key::kDown;
        case 'C': return Key::kRight;
        case 'D': return Key::kLeft;
        case 'H': return Key::kHome;
        case 'F': return Key::kEnd;
        case 'E': return Key::kKp5;  // the keypad centre ("begin")
        case 'P': return Key::kF1;
        case 'Q': return Key::kF2;
        case 'R': return Key::kF3;
        case 'S': return Key::kF4;
        default: return Key::kUnknown;
    }
}

// ESC [ n ~ : the editing block and the function keys (xterm, the Linux console, rxvt, tmux).
Key tilde_key(int n) {
    switch (n) {
        case 1: case 7: return Key::kHome;
        case 2: return Key::kInsert;
        case 3: return Key::kDelete;
        case 4: case 8: return Key::kEnd;
        case 5: return Key::kPageUp;
        case 6: return Key::kPageDown;
        case 11: case 12: case 13: case 14: case 15: return function_key(n - 10);
        case 17: case 18: case 19: case 20: case 21: return function_key(n - 11);
        case 23: return Key::kF11;
        case 24: return Key::kF12;
        default: return Key::kUnknown;
    }
}

struct Parameters {
    int values[4] = {0, 0, 0, 0};
    int count = 0;
    bool private_marker = false;  // '<', '=', '>' or '?': a report or a mouse event, not a key

    int at(int i, int otherwise) const { return i < count && values[i] > 0 ? values[i] : otherwise; }
};

Parameters parse_parameters(std::string_view p) {
    Parameters out;
    if (!p.empty() && (p[0] == '<' || p[0] == '=' || p[0] == '>' || p[0] == '?')) {
        out.private_marker = true;
        return out;
    }
    bool sub = false;  // colon sub-parameters carry nothing a BIOS key can show
    out.count = p.empty() ? 0 : 1;
    for (char c : p) {
        if (c == ';') {
            if (out.count < 4) ++out.count;
            sub = false;
        } else if (c == ':') {
            sub = true;
        } else if (c >= '0' && c <= '9' && !sub && out.count <= 4) {
            int& v = out.values[out.count - 1];
            if (v < 10000) v = v * 10 + (c - '0');
        }
    }
    return out;
}

// ESC [ ... : returns the bytes used, 0 when the sequence is not complete yet.
size_t decode_csi(std::string_view s, std::vector<PcKey>& out) {
    // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
    if (s.size() >= 3 && s[2] == '[') {
        if (s.size() < 4) return 0;
        if (s[3] >= 'A' && s[3] <= 'E') emit(out, function_key(s[3] - 'A' + 1), {});
        return 4;
    }
    size_t i = 2;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    const std::string_view parameter_bytes = s.substr(2, i - 2);
    const Parameters p = parse_parameters(parameter_bytes);
    // rxvt ends modified editing keys with '$' (Shift), '^' (Ctrl) or '@' (Ctrl+Shift); '$' is
    // otherwise an intermediate byte, which keys never use.
    if (i < s.size() && s[i] == '$' && !p.private_marker) {
        KeyMods m;
        m.shift = true;
        const Key k = tilde_key(p.at(0, 0));
        if (k != Key::kUnknown) emit(out, k, m);
        return i + 1;
    }
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i >= s.size()) return s.size() >= kMaxSequence ? s.size() : 0;
    const char final = s[i];
    if (final < 0x40 || final > 0x7E) return i;  // broken off: drop what came so far
    const size_t used = i + 1;
    if (p.private_marker || i != 2 + parameter_bytes.size()) return used;

    if (final == '~' || final == '^' || final == '@') {
        const Key k = tilde_key(p.at(0, 0));
        KeyMods m = modifiers(p.at(1, 1));
        if (final == '^') m.ctrl = true;
        if (final == '@') m.ctrl = m.shift = true;
        if (k != Key::kUnknown) emit(out, k, m);
        return used;
    }
    if (final == 'Z') {  // back tab
        KeyMods m;
        m.shift = true;
        emit(out, Key::kTab, m);
        return used;
    }
    if (final == 'G') {  // the Linux console's keypad centre
        emit(out, Key::kKp5, modifiers(p.at(1, 1)));
        return used;
    }
    if (final >= 'a' && final <= 'd') {  // rxvt: Shift+arrows
        KeyMods m;
        m.shift = true;
        emit(out, cursor_final(static_cast<char>(final - 'a' + 'A')), m);
        return used;
    }
    const Key k = cursor_final(final);
    if (k != Key::kUnknown) emit(out, k, modifiers(p.at(1, 1)));
    return used;
}

// ESC O x: application cursor keys, F1-F4, and the keypad in application mode.
size_t decode_ss3(std::string_view s, std::vector<PcKey>& out) {
    size_t i = 2;
    int modifier = 1;
    int number = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
        if (s[i] == ';') {
            number = 0;
        } else if (number < 1000) {
            number = number * 10 + (s[i] - '0');
            modifier = number;
        }
        ++i;
    }
    if (i >= s.size()) return s.size() >= kMaxSequence ? s.size() : 0;
    const char f = s[i];
    if (i == 2 && (static_cast<unsigned char>(f) < 0x20 || f == 0x7F)) {
        decode_byte('O', true, out);  // Alt+Shift+O, then a key of its own
        return 2;
    }
    const KeyMods m = modifiers(modifier);
    KeyMods keypad = m;
    keypad.num_lock = true;  // a keypad in application mode still types its digits
    if (f >= 'p' && f <= 'y') {
        emit(out, f == 'p' ? Key::kKp0 : key_after(Key::kKp1, f - 'q'), keypad);
    } else if (f >= 'a' && f <= 'd') {  // rxvt: Ctrl+arrows
        KeyMods c;
        c.ctrl = true;
        emit(out, cursor_final(static_cast<char>(f - 'a' + 'A')), c);
    } else {
        switch (f) {
            case 'M': emit(out, Key::kKpEnter, m); break;
            case 'j': emit(out, Key::kKpMultiply, m); break;
            case 'k': emit(out, Key::kKpPlus, m); break;
            case 'm': emit(out, Key::kKpMinus, m); break;
            case 'o': emit(out, Key::kKpDivide, m); break;
            case 'n': emit(out, Key::kKpPeriod, keypad); break;
            default:
                if (const Key k = cursor_final(f); k != Key::kUnknown) emit(out, k, m);
                break;
        }
    }
    return i + 1;
}

// A character beyond ASCII, as UTF-8: the BIOS gives such characters (typed with Alt and the
// keypad on a PC) with scan code 0. Characters code page 437 lacks give nothing.
size_t decode_utf8(std::string_view s, std::vector<PcKey>& out) {
    const auto lead = static_cast<unsigned char>(s[0]);
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0) return 1;
    for (size_t i = 1; i < length; ++i) {
        if (i >= s.size()) return 0;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
    }
    std::string bytes;
    if (pc::utf8_to_cp437(s.substr(0, length), bytes) && bytes.size() == 1)
        out.push_back(PcKey{0, static_cast<uint8_t>(bytes[0])});
    return length;
}

// Decodes the key at the start of `s`; returns the bytes used, 0 when more are needed.
size_t decode_one(std::string_view s, std::vector<PcKey>& out) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c >= 0x80) return decode_utf8(s, out);
    if (c != kEsc) {
        decode_byte(c, false, out);
        return 1;
    }
    if (s.size() < 2) return 0;
    const auto next = static_cast<unsigned char>(s[1]);
    if (next == '[') return decode_csi(s, out);
    if (next == 'O') return s.size() < 3 ? 0 : decode_ss3(s, out);
    if (next == kEsc || next >= 0x80) {
        // Esc typed twice, or before a character Alt cannot go with: the first is the Esc key.
        decode_byte(kEsc, false, out);
        return 1;
    }
    decode_byte(next, true, out);
    return 2;
}

}  // namespace

void TerminalKeyDecoder::feed(std::string_view bytes, std::vector<PcKey>& out) {
    held_.append(bytes);
    size_t at = 0;
    while (at < held_.size()) {
        const size_t used = decode_one(std::string_view(held_).substr(at), out);
        if (used == 0) break;
        at += used;
    }
    held_.erase(0, at);
}

void TerminalKeyDecoder::timeout(std::vector<PcKey>& out) {
    if (!held_.empty() && held_[0] == kEsc) {
        if (held_.size() == 1) decode_byte(kEsc, false, out);
        else if (held_.size() == 2) decode_byte(static_cast<unsigned char>(held_[1]), true, out);
    }
    held_.clear();
}

}  // namespace host
