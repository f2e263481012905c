#pragma once
// The main run loop: it runs the main queue's blocks on the main thread (the
// process's first thread). The application calls run(); tests drive the loop
// explicitly with runPending(), runUntil() and runFor(). All of these return
// at once, doing nothing, when called off the main thread.

#include <cstddef>
#include <functional>

namespace dispatch {

bool isMainThread();

// Runs the main-queue blocks that were waiting when the call began; blocks
// they post wait for the next round. Returns how many ran.
size_t runPending();

// Serves the main queue until `done` returns true or `timeoutSeconds` of
// wall time pass (wall time even under a virtual clock: this waits for other
// threads, which the virtual clock does not pace). Returns done()'s last
// answer. `done` is checked after every round of blocks and at least every
// few milliseconds.
bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

// Lets `seconds` of clock time pass while serving the main queue: on a
// VirtualClock this is VirtualClock::advance, on the real clock a wait that
// wakes only for posted blocks and at the end.
void runFor(double seconds);

// Serves the main queue until quit(). Between blocks it sleeps until one is
// posted (timers post theirs when due), input arrives (setInputSource) or
// quit() is called: an idle loop does not wake.
void run();
// Makes run() return after the block in progress. Safe from any thread.
void quit();

// Input the main loop waits for besides its blocks: a window system's
// connection. While a source is set, every sleep of the loop also watches
// `fd` for reading, and `read` runs (on the main thread, between blocks)
// once it is readable, or before a sleep when `waiting` answers true: input
// a client library has already taken off the connection into a queue of its
// own, where the descriptor no longer shows it. `read` takes all the input
// that waits. Loops nested inside `read` leave the input alone. A source
// without `read` removes the one set. Main thread only.
//
// Some input arrives where no descriptor of the source's shows it (an input
// method's own connection, which the client library reads only when asked):
// while `pollAfter` answers a number of seconds above 0, no sleep lasts
// longer than that, and `read` runs after each.
struct InputSource {
  int fd = -1;
  std::function<bool()> waiting;
  std::function<void()> read;
  std::function<double()> pollAfter;
};
void setInputSource(InputSource source);

// Wakes a loop that sleeps watching an input source, to ask its `waiting`
// again. Safe in a signal handler: it only writes to a file descriptor.
void wakeFromSignal();

}  // namespace dispatch
