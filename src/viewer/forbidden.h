// Forced into every file of the viewer (cmake/boundary.cmake). The program is a DOS program: it
// reaches files, the screen, the keyboard and the clock only through the emulated PC, never
// through the host's C library. The standard headers that read <cstdio> or <unistd.h> are read
// first, then the host's ways out are poisoned, so a call of one of them from the viewer does
// not compile, and a later include of those headers stops the compiler.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#define TAVRO_VIEWER_SEALED 1

#pragma GCC poison printf fprintf vprintf vfprintf puts fputs putchar fputc putc perror
#pragma GCC poison fopen freopen fclose fread fwrite fgets fgetc getchar fflush tmpfile tmpnam
#pragma GCC poison exit quick_exit _Exit atexit getenv setenv putenv system
#pragma GCC poison cout cerr clog cin
