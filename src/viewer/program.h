// All of the program's state, owned in one place. Each subsystem keeps its own part in a plain
// struct declared beside its operations; a test builds a fresh Program over a fresh machine.
#pragma once
#include <cstdint>

#include "viewer/control/control_state.h"
#include "viewer/formats/load.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"
#include "viewer/runtime/segments.h"
#include "viewer/screen/screen_state.h"
#include "viewer/video/modes.h"
#include "viewer/video/video_state.h"

namespace tavro {

struct Program {
    explicit Program(pc::Machine& machine) : pc(machine) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pc::Machine& pc;

    // Memory and DOS services
    Segments seg;
    NearHeap heap;
    FarMemory far;
    FileLayer files;

    // Program control
    StartState start;
    Options options;
    ConsoleState console;
    NameListState name_list;
    ViewState view;
    PickerState picker;

    // Picture files
    LoadStatus load;

    // Video modes and palette
    ModeState mode;
    VideoState video;

    // Screen output
    ScreenState screen;
    TextState text;

    // Host view of `length` bytes at near address `offset` of the data segment.
    uint8_t* near_ptr(uint16_t offset, uint32_t length = 1);
    template <class T>
    T& near_ref(uint16_t offset) {
        return *reinterpret_cast<T*>(near_ptr(offset, sizeof(T)));
    }
};

}  // namespace tavro
