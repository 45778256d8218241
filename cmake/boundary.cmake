# The three trees and what each may see. Every library gets an include root of its own that
# holds only the trees it may use, so an include across the line is a missing file, not a
# convention:
#   pc      the emulated PC             sees pc/
#   viewer  the DOS program             sees viewer/ and pc/, and no host facility at all
#   host    Linux: launcher, frontends  sees host/ and pc/
# Only the apps (and the tests) see all three.
set(TAVRO_ROOTS ${CMAKE_BINARY_DIR}/include-roots)
function(tavro_include_root root)
  foreach(tree ${ARGN})
    if(NOT IS_SYMLINK ${TAVRO_ROOTS}/${root}/${tree})
      file(MAKE_DIRECTORY ${TAVRO_ROOTS}/${root})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${tree} ${TAVRO_ROOTS}/${root}/${tree} SYMBOLIC)
    endif()
  endforeach()
endfunction()
tavro_include_root(pc pc)
tavro_include_root(viewer viewer pc)
tavro_include_root(host host pc)

# The viewer reaches the machine only through the PC's operations. Its files are compiled with
# viewer/forbidden.h forced in first, which poisons the C library's and iostream's ways out
# (printf, fopen, exit, getenv, std::cout ...), and with a folder of stand-in headers ahead of
# the system's, each of which stops the compiler: SDL, libpng, iostream, POSIX, C stdio.
set(TAVRO_VIEWER_BANNED_HEADERS
  SDL.h SDL2/SDL.h SDL_scancode.h png.h chafa.h zlib.h iostream fstream filesystem thread)
# The C library's and POSIX's headers may be read by the standard library's own headers (the C++
# runtime of a platform decides which), so forbidden.h reads those first; from then on a viewer
# file that names one stops the same way.
set(TAVRO_VIEWER_SEALED_HEADERS
  cstdio stdio.h unistd.h fcntl.h dirent.h dlfcn.h poll.h signal.h csignal termios.h
  sys/stat.h sys/ioctl.h sys/mman.h sys/socket.h sys/wait.h)
set(TAVRO_BANNED_DIR ${CMAKE_BINARY_DIR}/viewer-banned-headers)
set(TAVRO_BANNED_WHY "is a host facility: the viewer reaches the machine only through src/pc")
foreach(h ${TAVRO_VIEWER_BANNED_HEADERS} ${TAVRO_VIEWER_SEALED_HEADERS})
  if(h IN_LIST TAVRO_VIEWER_BANNED_HEADERS)
    set(text "#error \"<${h}> ${TAVRO_BANNED_WHY}\"\n")
  else()
    set(text "#ifdef TAVRO_VIEWER_SEALED\n#error \"<${h}> ${TAVRO_BANNED_WHY}\"\n#endif\n#include_next <${h}>\n")
  endif()
  file(WRITE ${TAVRO_BANNED_DIR}/${h}.new "${text}")
  file(COPY_FILE ${TAVRO_BANNED_DIR}/${h}.new ${TAVRO_BANNED_DIR}/${h} ONLY_IF_DIFFERENT)
  file(REMOVE ${TAVRO_BANNED_DIR}/${h}.new)
endforeach()

# What a target of the viewer's tree is compiled with.
function(tavro_viewer_sealed target)
  target_include_directories(${target} BEFORE PRIVATE ${TAVRO_BANNED_DIR})
  target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/src/viewer/forbidden.h)
endfunction()
