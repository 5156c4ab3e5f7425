// Ctrl-C (SIGINT) and SIGTERM ask battsim to stop at its next consistent
// moment and write whole outputs of what ran; a second one ends it at once,
// as the signal would have.
#pragma once

#include <csignal>
#include <string>

namespace battsim {

// From here on the first SIGINT or SIGTERM is noted, not fatal.
void catch_interruptions();
// The signal that asked for a stop, or 0. Set by the handler alone.
const volatile std::sig_atomic_t& interruption();
// As a shell reports a program ended by the signal: 128 + its number.
int interrupted_exit_status();
// "SIGINT", "SIGTERM".
std::string interruption_name();
// In a worker process of a campaign: every SIGINT and SIGTERM is noted and
// none is fatal. The parent passes its interruption on, and a terminal's
// Ctrl-C reaches the worker as well; either asks for the same stop.
void note_interruptions();
// A forked worker takes the signals' default actions again, so that the
// parent (or the terminal) ends it at once.
void default_interruptions();

}  // namespace battsim
