// All of the program's state, owned in one place. Each subsystem keeps its own part in a plain
// struct declared beside its operations; a test builds a fresh Program over a fresh machine.
#pragma once
#include <cstdint>

#include "control/state.h"
#include "formats/load.h"
#include "platform/pc/machine.h"
#include "runtime/far_memory.h"
#include "runtime/files.h"
#include "runtime/near_heap.h"
#include "runtime/segments.h"
#include "screen/state.h"
#include "video/modes.h"
#include "video/state.h"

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
