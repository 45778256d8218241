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
# the system's, each of which stops the compiler: SDL, libpng, POSIX and the C stdio headers.
set(TAVRO_VIEWER_BANNED_HEADERS
  SDL.h SDL2/SDL.h SDL_scancode.h png.h chafa.h zlib.h
  fcntl.h dirent.h dlfcn.h poll.h signal.h csignal termios.h
  sys/stat.h sys/ioctl.h sys/mman.h sys/socket.h sys/wait.h
  iostream fstream filesystem thread)
set(TAVRO_BANNED_DIR ${CMAKE_BINARY_DIR}/viewer-banned-headers)
foreach(h ${TAVRO_VIEWER_BANNED_HEADERS})
  set(text "#error \"<${h}> is a host facility: the viewer reaches the machine only through src/pc\"\n")
  if(EXISTS ${TAVRO_BANNED_DIR}/${h})
    file(READ ${TAVRO_BANNED_DIR}/${h} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${TAVRO_BANNED_DIR}/${h} "${text}")
  endif()
endforeach()
# <cstdio>, <stdio.h> and <unistd.h> are read once by forbidden.h (the standard library's own
# headers need them); after that a viewer file that names them stops the same way.
foreach(h cstdio stdio.h unistd.h)
  set(text "#ifdef TAVRO_VIEWER_SEALED\n#error \"<${h}> is a host facility: the viewer reaches the machine only through src/pc\"\n#endif\n#include_next <${h}>\n")
  file(WRITE ${TAVRO_BANNED_DIR}/${h}.new "${text}")
  file(COPY_FILE ${TAVRO_BANNED_DIR}/${h}.new ${TAVRO_BANNED_DIR}/${h} ONLY_IF_DIFFERENT)
endforeach()

# What a target of the viewer's tree is compiled with.
function(tavro_viewer_sealed target)
  target_include_directories(${target} BEFORE PRIVATE ${TAVRO_BANNED_DIR})
  target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/src/viewer/forbidden.h)
endfunction()
