// Drive C: over the host's folders: the one way between DOS paths and host files.
//
// The launcher makes one drive for its whole run. It turns the host paths of the command words
// into DOS paths through it, and hands it to the machine, whose DOS calls resolve every name
// through it; so both sides see the same DOS names, and an alias keeps its file for as long as
// the launcher runs, however many times it runs the program. A machine made without one (a
// test) makes its own.
//
// Every DOS path is read with the name table's names only (name_table.h): a host name never
// stands for itself, so a file named "..\x.gif", "c:x.gif" or "what?.gif" is reached only by
// its alias, and the DOS path "C:X.GIF" never means a host file of that spelling.
//
// A new file whose DOS name is that of a picture the program read, with another extension,
// is the picture's own host name with that extension ("my photo.gif" written as PCX is
// "my photo.pcx"), whatever other file shares the DOS name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/drive/name_table.h"

namespace pc {

// What a directory search tells of an entry, as DOS keeps it: its attribute byte (folder 10h
// or archive 20h, read-only 01h when its owner may not write it), its time and date of the last
// change in DOS's packed form (1 January 1980 for an earlier one), its size (0 for a folder).
struct DosEntryFacts {
    uint8_t attribute = 0x20;
    uint16_t time = 0;
    uint16_t date = (1 << 5) | 1;
    uint32_t size = 0;
};

class HostDrive {
public:
    HostDrive();
    ~HostDrive();
    HostDrive(const HostDrive&) = delete;
    HostDrive& operator=(const HostDrive&) = delete;

    dosnames::NameTable& names();

    // A DOS path on the host. Drive C: is the host root; a path without a drive or a leading
    // separator starts in the host's current directory; '\' and '/' both separate; every
    // component is a DOS name of the table. `allow_wildcards`: the last component is a search
    // pattern, left unresolved in `leaf`.
    dosnames::Resolution resolve(std::string_view dos_path, bool allow_wildcards = false);

    // A host path as a DOS path made of the table's DOS names only: '\' separates, an absolute
    // path starts with "C:\", "." and ".." stay as they are, a trailing '/' is dropped. A
    // relative path starts in the host folder `from`. False when a component names no existing
    // entry.
    bool dos_path(const std::string& host_path, std::string& dos, const std::string& from = ".");

    // The program opened this file for reading: a picture, whose DOS name with another
    // extension names its targets.
    void note_read(const dosnames::Resolution& where);

    // Where a file the program creates (or renames a file to) at `where` goes on the host when
    // its DOS name is a read picture's DOS name with another (or the same) extension: the
    // picture's host name with that extension, in lower case when the picture's stem has
    // lower-case letters (the picture's own spelling for its own extension). Empty when the DOS
    // name belongs to no picture read in that folder.
    std::string picture_target(const dosnames::Resolution& where);

    // The facts of the entry at `host_path` (a folder when `directory`); a folder's or an
    // archive's bare attribute alone when the entry cannot be read.
    static DosEntryFacts entry_facts(const std::string& host_path, bool directory);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
