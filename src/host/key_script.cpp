/*
 * Turns the --keys script text into the list of keys the keyboard BIOS is fed. parse_key_script
 * splits the text on blanks and reads each token in order. An after:N token is held back and
 * attached to the key that follows it. Any other token is resolved by key_for_token: a single
 * character through the US character table, a longer token through the named-key table, compared
 * without regard to case. The first bad token stops the parse with a one-line error.
 */
#include "host/key_script.h"

#include <cctype>
#include <cstdint>

namespace host {

namespace {

// A script name and the BIOS pair it types; character 0 marks keys that type no character.
struct NamedKey {
    std::string_view name;
    uint8_t scan;
    uint8_t character;
};

constexpr NamedKey kNamedKeys[] = {
    {"esc", 0x01, 0x1B},   {"enter", 0x1C, 0x0D}, {"space", 0x39, 0x20}, {"tab", 0x0F, 0x09},
    {"backspace", 0x0E, 0x08},
    {"up", 0x48, 0},       {"down", 0x50, 0},     {"left", 0x4B, 0},     {"right", 0x4D, 0},
    {"home", 0x47, 0},     {"end", 0x4F, 0},      {"pgup", 0x49, 0},     {"pgdn", 0x51, 0},
    {"ins", 0x52, 0},      {"del", 0x53, 0},
    {"alt-d", 0x20, 0},    {"alt-n", 0x31, 0},    {"alt-m", 0x32, 0},
    {"f1", 0x3B, 0},       {"f2", 0x3C, 0},       {"f3", 0x3D, 0},       {"f4", 0x3E, 0},
    {"f5", 0x3F, 0},       {"f6", 0x40, 0},       {"f7", 0x41, 0},       {"f8", 0x42, 0},
    {"f9", 0x43, 0},       {"f10", 0x44, 0},
};

// US layout: the key each printable character sits on, unshifted and shifted.
struct KeyRow {
    uint8_t scan;
    char plain;
    char shifted;
};

// One row serves both characters of a key, so the plain and the shifted character get the same
// scan code.
constexpr KeyRow kCharacterKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},
};

// ASCII case-insensitive equality; lengths must match first, so "F1" equals "f1" but "f" never
// equals "f1". The unsigned char casts keep std::tolower defined for bytes above 127.
bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The character stored is the token itself, not the row's plain one: "D" gives scan 0x20 with 'D',
// and "d" gives scan 0x20 with 'd'.
bool key_for_token(std::string_view token, pc::ScriptKey& key) {
    if (token.size() == 1) {
        for (const KeyRow& row : kCharacterKeys) {
            if (token[0] == row.plain || token[0] == row.shifted) {
                key.scan = row.scan;
                key.character = static_cast<uint8_t>(token[0]);
                return true;
            }
        }
        // A one-character token never reaches the named keys, so a name that is one character long
        // could never match.
        return false;
    }
    for (const NamedKey& named : kNamedKeys) {
        if (equal_folded(token, named.name)) {
            key.scan = named.scan;
            key.character = named.character;
            return true;
        }
    }
    return false;
}

}  // namespace

// On failure `keys` keeps the keys parsed before the bad token.
bool parse_key_script(std::string_view text, std::vector<pc::ScriptKey>& keys, std::string& error) {
    keys.clear();
    // A pending delay from after:N, carried over to the next key token.
    bool timed = false;
    uint32_t after = 0;
    size_t i = 0;
    while (i < text.size()) {
        // Only space, tab and LF separate tokens; a CR stays part of its token.
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        // The size must exceed 6, so a bare "after:" is not a delay; it falls through and is
        // reported as an unknown key.
        if (token.size() > 6 && equal_folded(token.substr(0, 6), "after:")) {
            const std::string_view digits = token.substr(6);
            uint64_t n = 0;
            for (char c : digits) {
                // The bound is checked before each further digit, so n is at most 100000000 * 10 +
                // 9 = 1000000009, which fits the uint32_t it is stored in.
                if (c < '0' || c > '9' || n > 100000000) {
                    error = "bad key script token \"" + std::string(token) + "\" (after:N wants hundredths of a second)";
                    return false;
                }
                n = n * 10 + static_cast<uint64_t>(c - '0');
            }
            // A second after:N before any key replaces the first.
            timed = true;
            after = static_cast<uint32_t>(n);
            continue;
        }
        pc::ScriptKey key;
        if (!key_for_token(token, key)) {
            error = "unknown key \"" + std::string(token) + "\" in the key script";
            return false;
        }
        // The delay belongs to this key only and is reset, so keys without an after:N get timed
        // false and 0.
        key.timed = timed;
        key.after_hundredths = after;
        timed = false;
        after = 0;
        keys.push_back(key);
    }
    // A trailing after:N has no key to attach to.
    if (timed) {
        error = "after:N at the end of the key script has no key to type";
        return false;
    }
    return true;
}

}  // namespace host
