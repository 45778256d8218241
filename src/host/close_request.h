// A close request: the window closed, the first Ctrl+C in a terminal, SIGTERM, SIGINT or SIGHUP
// in any display mode. From then on the keyboard gives ESC at every poll, so the program ends through its own
// exits and puts its screen back; if it has not ended a second later (a long load, a slide show
// between polls) the process is ended by the host: the display is given back (the terminal's
// settings and screen) and the process exits, by the asking signal when a signal asked. A file
// operation the host has begun (pc::FileWork) finishes or undoes itself first: the deadline is
// for the program's own work.
#pragma once

namespace host {

// Handles SIGTERM, SIGINT and SIGHUP as close requests from now on and arms the deadline at every request
// (idempotent; the launcher's doing). Without it a request only asks: nothing is ended.
void watch_close_signals();
bool close_signals_watched();

// Asks the program to end; safe in a signal handler. `signal_number` is the signal that asked,
// 0 for the window. The first request arms the one-second deadline; later ones do nothing.
void request_close(int signal_number);

bool close_requested();

// A descriptor that becomes readable at a close request, for a frontend that sleeps in poll(2);
// -1 before watch_close_signals().
int close_wake_fd();

// Run at a forced end before the process goes; must be async-signal-safe (the terminal's
// give-back). nullptr removes it.
void set_close_restore(void (*restore)());

// Run at a forced end after the restore, also async-signal-safe: the launcher's removal of its
// own temporary files. nullptr removes it.
void set_close_cleanup(void (*cleanup)());

// The program has ended by itself: the deadline no longer applies.
void close_settled();

}  // namespace host
