// How the readers' and writers' tests name a host file to the program: by DOS names only, as the
// launcher hands over every file.
#pragma once
#include <unistd.h>

#include <string>

#include "pc/drive/drive.h"
#include "pc/machine.h"

// A host path as DOS names it: the drive's DOS names of the folders (and of the file, when it
// exists), or the leaf as given for a file still to be made.
inline std::string dos_path_of(pc::Machine& machine, const std::string& host_path) {
    std::string dos;
    if (::access(host_path.c_str(), F_OK) == 0 && machine.drive().dos_path(host_path, dos)) return dos;
    const size_t slash = host_path.rfind('/');
    if (slash == std::string::npos || !machine.drive().dos_path(slash == 0 ? "/" : host_path.substr(0, slash), dos))
        return host_path;
    return dos + (dos.back() == '\\' ? "" : "\\") + host_path.substr(slash + 1);
}
