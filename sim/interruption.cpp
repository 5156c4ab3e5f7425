/*
 * Keeps the last noted signal's number in one flag, which a shared handler writes and the other
 * functions read. The two installers differ in whether the handler survives its first call.
 */
#include "sim/interruption.h"

#include <signal.h>

namespace battsim {

namespace {

// The type a handler may write while ordinary code reads it; 0 means none yet.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void note_signal(int signo) { g_signal = signo; }

}  // namespace

void catch_interruptions() {
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  // The handler runs once; the next signal has its default action.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void note_interruptions() {
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

const volatile std::sig_atomic_t& interruption() { return g_signal; }

// SIGINT is 2, which gives 130; SIGTERM is 15, which gives 143.
int interrupted_exit_status() { return 128 + static_cast<int>(g_signal); }

std::string interruption_name() {
  switch (g_signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case 0: return "";
    default: return "signal " + std::to_string(g_signal);
  }
}

void default_interruptions() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace battsim
