// The user's trash, as the freedesktop.org trash specification lays it out, so that any file
// manager can put back what the viewer deleted or replaced.
//
// A file goes to the home trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash) when that
// lies on the file's file system (and nowhere else when the home trash cannot be made there),
// else to the file system's own $topdir/.Trash/$UID (when the administrator made .Trash, sticky
// and no link, and $UID is the user's own folder that nobody else may write) or
// $topdir/.Trash-$UID (the same). The home trash may lie behind links that the user or the system
// made. Each trashed file gets files/NAME and
// info/NAME.trashinfo with its original path and the time of deletion; NAME is unique in that
// trash (shortened when the record's name would be too long for the file system).
#pragma once
#include <string>

namespace pc {

class Trash {
public:
    enum class Method {
        kMove,  // the file itself goes to the trash (a delete)
        kLink,  // a second name for it in the trash; the file stays (before it is replaced)
        kCopy,  // a copy of its content (before it is rewritten in place)
    };

    // What put() made, so that a replace that fails afterwards can take it back.
    struct Entry {
        std::string file;
        std::string info;
    };

    // False when no trash could take the file: nothing was changed then. `original`, when given,
    // is the path the record names (the file's own path otherwise): a replaced file that already
    // left its name for a temporary one is recorded under the name it had.
    bool put(const std::string& path, Method method, Entry* made = nullptr, const std::string& original = {});
    // Is there a trash for the file, ready to take it (its folders made, writable)? Nothing is put
    // there: the disk may still be too full for the record.
    bool can_take(const std::string& path);
    // Removes an entry put() made (its file and its record).
    static void take_back(const Entry& entry);

    // Where the home trash is: $XDG_DATA_HOME/Trash or ~/.local/share/Trash, with the home of
    // the user database when HOME is not set; empty when there is none.
    static std::string home_trash();
};

}  // namespace pc
