// The picture picker, run when the command line names no picture.
#pragma once

namespace tavro {

struct Program;

// Picker runs and the viewings they lead to, until the user leaves; ends through exit_program.
void run_picker(Program& p);

}  // namespace tavro
