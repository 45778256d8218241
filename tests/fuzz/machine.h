// The fuzzers' machine: one per process (and slot), powered on again for each input with the
// input's configuration and put back at rest when the input is done. Every input so starts on a
// machine as just built, without mapping and faulting in a new one; and what an input's run
// allocated is given back within that input, so that libFuzzer's malloc/free balance, which
// decides when to look for leaks, sees only the run's own leaks.
#pragma once
#include "pc/machine.h"

namespace tavro_fuzz {

// The configuration between inputs: the lightest adapter.
inline const pc::MachineConfig& machine_at_rest() {
    static const pc::MachineConfig rest{.profile = "cga"};
    return rest;
}

template <int slot = 0>
class InputMachine {
public:
    explicit InputMachine(const pc::MachineConfig& config) : machine_(one()) { machine_.reset(config); }
    ~InputMachine() { machine_.reset(machine_at_rest()); }
    InputMachine(const InputMachine&) = delete;
    InputMachine& operator=(const InputMachine&) = delete;

    pc::Machine& operator*() { return machine_; }
    pc::Machine* operator->() { return &machine_; }

private:
    static pc::Machine& one() {
        static pc::Machine machine(machine_at_rest());
        return machine;
    }
    pc::Machine& machine_;
};

}  // namespace tavro_fuzz
