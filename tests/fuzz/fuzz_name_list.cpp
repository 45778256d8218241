// Feeds arbitrary list files to the command-word expansion. A list file may hold names, ranges,
// wildcards and further '@' names; whatever it holds, the expansion must stay inside its word
// store and its buffers, and end either with a list of words or through one of its messages.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "viewer/control/name_list.h"
#include "viewer/program.h"
#include "viewer/control/startup.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/near_heap.h"
#include "machine.h"
#include "scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The list file and anything a wildcard finds live in a directory of their own.
    if (chdir(tavro_fuzz::scratch_folder("list").c_str()) != 0) abort();
    std::ofstream("PIC01.GIF") << "x";
    std::ofstream("PIC02.GIF") << "x";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream("L.LST", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    tavro_fuzz::InputMachine powered(pc::MachineConfig{});
    pc::Machine& machine = *powered;
    machine.dos().set_console_sink([](int, std::string_view) {});
    tavro::Program p(machine);
    const uint16_t psp = machine.dos().load_program("", tavro::ImageLayout::kImageParagraphs);
    if (tavro::arrange_memory(p, psp) == 0) abort();

    const uint16_t array = tavro::near_alloc_or_exit(p, 4);
    const uint16_t list = tavro::near_alloc_or_exit(p, 8);
    tavro::store_string(p, list, "@l.lst");
    p.near_ref<uint16_t>(array) = tavro::StaticData::kCommandWord0;
    p.near_ref<uint16_t>(static_cast<uint16_t>(array + 2)) = list;
    uint16_t count = 2;
    uint16_t words = array;
    try {
        tavro::expand_words(p, count, words);
        // Every word lies in the store, packed in order, starting with "c".
        const tavro::NameListState& store = p.name_list;
        uint16_t expected = store.store;
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t word = p.near_ref<uint16_t>(static_cast<uint16_t>(words + 2 * i));
            if (word != expected) abort();
            expected = static_cast<uint16_t>(word + tavro::near_strlen(p, word) + 1);
        }
        if (expected != store.store_end) abort();
        if (tavro::near_string(p, store.store) != "c") abort();
    } catch (const pc::ProgramTerminated&) {
        // "TO MANY PARAMETERS!", "CANNOT FIND '@' FILE!" or a near memory overflow.
    }
    return 0;
}
