# The web page: the machine and the program as WebAssembly, shown by the browser frontend.
# scripts/build-web.sh configures this with emcmake into build-web/; the page is build-web/site/.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "TAVRO_WEB needs the Emscripten toolchain: run scripts/build-web.sh")
endif()

# Size first: the whole page is downloaded (and its .wasm compiled) before the first picture, and
# a smaller module also starts sooner. -Os keeps the loops fast enough for the program's work;
# the link's -Oz shrinks what Asyncify adds on top. (The last -O on the command line wins.)
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")

# The program ends through an exception (DOS 4Ch), and the page runs it again afterwards.
target_compile_options(tavro_pc PUBLIC -fexceptions)

set(TAVRO_HOST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/host)
set(TAVRO_WEB_APP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/apps/web)
add_executable(tavro-web
  ${TAVRO_WEB_APP_DIR}/web_main.cpp ${TAVRO_HOST_DIR}/frontends/web/frontend_web.cpp ${TAVRO_HOST_DIR}/keymap.cpp
  ${TAVRO_HOST_DIR}/host_options.cpp ${TAVRO_HOST_DIR}/key_script.cpp ${TAVRO_HOST_DIR}/close_request.cpp)
# The web main joins the three trees, as the native one does.
target_include_directories(tavro-web PRIVATE ${TAVRO_ROOTS}/host)
target_link_libraries(tavro-web PRIVATE tavro_viewer)
# Asyncify: the program's waits (a key, a time) give the browser its turn and resume later.
# Everything is in the page: no file is fetched at run time, so it opens from file:// too.
set(TAVRO_WEB_LINK_OPTIONS
  -Oz -fexceptions -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=262144 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS -sENVIRONMENT=web -sEXIT_RUNTIME=0
  # A small allocator: the program allocates little and seldom.
  -sMALLOC=emmalloc
  -sMODULARIZE=1 -sEXPORT_NAME=createTavro)
option(TAVRO_WEB_SINGLE_FILE "Put the .wasm inside the .js (pages opened from file:// cannot fetch it)" ON)
if(TAVRO_WEB_SINGLE_FILE)
  list(APPEND TAVRO_WEB_LINK_OPTIONS -sSINGLE_FILE=1)
endif()
target_link_options(tavro-web PRIVATE ${TAVRO_WEB_LINK_OPTIONS})
set_target_properties(tavro-web PROPERTIES OUTPUT_NAME tavro SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/site)
# The page (its script and style inside it), copied beside tavro.js.
foreach(page index.html)
  configure_file(${TAVRO_WEB_APP_DIR}/${page} ${CMAKE_CURRENT_BINARY_DIR}/site/${page} COPYONLY)
endforeach()
