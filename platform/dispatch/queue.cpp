#include "platform/dispatch/queue.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"

namespace dispatch {

struct Queue::State {
  std::string label;
  bool main = false;
  Queue::AtExit atExit = Queue::AtExit::Finish;
  std::mutex mutex;
  std::condition_variable changed;  // a block was posted, the queue stops, or a wake-up
  std::deque<Block> blocks;
  bool stopping = false;
  bool toldOfDrop = false;  // a dropped block was logged (once per queue: a camera drops a stream of frames)
  std::thread worker;    // taken out by whoever joins or detaches it
  uint64_t wakeups = 0;  // main queue: counts wakeMainLoop()
  bool polling = false;  // main queue: the loop sleeps in poll(), woken through the wake descriptor
};

namespace {

// The program's worker queues, for finishQueues(). Never destroyed: queues
// are made and posted to until the process ends.
struct Ending {
  enum Phase { Open, Closing, Closed };
  std::mutex mutex;
  std::vector<std::weak_ptr<Queue::State>> queues;
  std::atomic<int> phase{Open};
  // A post to a queue that finishes holds it shared from its look at the
  // phase until its block is queued; the close holds it whole to change the
  // phase. A post is thus wholly before the close (its block is waited for)
  // or wholly after (dropped), never queued once the close has counted what
  // is left.
  std::shared_mutex gate;
  // Blocks taken by the queues that finish and not yet run to their end (a
  // block's captures let go included): the work the end waits for.
  std::atomic<int64_t> inFlight{0};
};

Ending& ending() {
  static auto* e = new Ending;
  return *e;
}

using SteadyTime = std::chrono::steady_clock::time_point;

// The queue whose block the calling thread is running, if any.
thread_local const Queue::State* currentState = nullptr;

class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const Queue::State* state) : previous_(currentState) {
    currentState = state;
  }
  ~CurrentQueueScope() { currentState = previous_; }

 private:
  const Queue::State* previous_;
};

void workerLoop(const std::shared_ptr<Queue::State>& state) {
  CurrentQueueScope scope(state.get());
  for (;;) {
    Queue::Block block;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->changed.wait(lock, [&] { return !state->blocks.empty() || state->stopping; });
      if (state->blocks.empty()) return;  // stopping, and every block has run
      block = std::move(state->blocks.front());
      state->blocks.pop_front();
    }
    block();
    block = nullptr;  // what it held may post too, before the block counts as done
    if (state->atExit == Queue::AtExit::Finish && ending().inFlight.fetch_sub(1) == 1 &&
        ending().phase.load() != Ending::Open) {
      detail::wakeMainLoop();
    }
  }
}

// Whether a block posted now, from the calling thread, is taken. The state's
// mutex is held.
bool takes(const Queue::State& state) {
  if (state.main || state.atExit == Queue::AtExit::Leave) return true;
  switch (ending().phase.load()) {
    case Ending::Open:
      return true;
    case Ending::Closing:
      // Work under way may still hand on what it made (to the album, say).
      return currentState != nullptr && !currentState->main && currentState->atExit == Queue::AtExit::Finish;
    default:
      return false;
  }
}

// What wakes a main loop that sleeps in poll() watching an input source
// (an eventfd; -1 when none could be made). Made with the main queue's state
// and never closed.
std::atomic<int> mainWakeFd{-1};

// Never destroyed: workers may post to the main queue while the process ends.
Queue::State& mainState() {
  static auto* state = [] {
    auto* s = new std::shared_ptr<Queue::State>(std::make_shared<Queue::State>());
    (*s)->label = "main";
    (*s)->main = true;
    mainWakeFd.store(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    return s;
  }();
  return **state;
}

// Async-signal-safe: a write to the eventfd, which a loop in poll() sees.
void pokeMainLoop() {
  const int fd = mainWakeFd.load();
  if (fd < 0) return;
  const int saved = errno;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
  errno = saved;
}

std::atomic<bool> quitRequested{false};

struct SeamStore {
  std::mutex mutex;
  detail::EndingSeams seams;
  std::atomic<bool> installed{false};
};

SeamStore& seamStore() {
  static auto* store = new SeamStore;
  return *store;
}

detail::EndingSeams currentSeams() {
  SeamStore& store = seamStore();
  if (!store.installed.load()) return {};
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.seams;
}

bool requireMainThread(const char* operation) {
  if (isMainThread()) return true;
  fnd::logf("dispatch: %s called off the main thread does nothing", operation);
  return false;
}

detail::MainLoopWaitObserver& waitObserver() {
  static detail::MainLoopWaitObserver observer;
  return observer;
}

struct Input {
  InputSource source;
  bool reading = false;  // `read` is running: loops nested in it leave the input alone
};

Input& input() {
  static Input in;
  return in;
}

// Sleeps until a block is posted, a wake-up, input on `fd` or `wakeAt`.
// True when `fd` has input to read.
bool sleepWatching(Queue::State& s, uint64_t seen, int fd, std::optional<SteadyTime> wakeAt) {
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.blocks.empty() || s.wakeups != seen) return false;
    // From here on every post and wake-up also writes to the wake descriptor.
    s.polling = true;
  }
  const int wakeFd = mainWakeFd.load();
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
  timespec timeout{};
  if (wakeAt) {
    const auto left = std::max(std::chrono::nanoseconds{0}, *wakeAt - std::chrono::steady_clock::now());
    timeout.tv_sec = time_t(std::chrono::duration_cast<std::chrono::seconds>(left).count());
    timeout.tv_nsec = long((left % std::chrono::seconds{1}).count());
  }
  const int ready = ::ppoll(fds, 2, wakeAt ? &timeout : nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.polling = false;
  }
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(wakeFd, &count, sizeof count);
  }
  return ready > 0 && fds[1].revents != 0;
}

// Runs the input source's `read`, but not from inside itself.
void readInput() {
  Input& in = input();
  in.reading = true;
  const auto read = in.source.read;  // it may change the source
  read();
  in.reading = false;
}

// Serves the main queue until `done` answers true or the deadline passes.
// Between rounds the loop sleeps until a block is posted (timers and other
// threads' work arrive as posted blocks), a wake-up, input (setInputSource),
// or the deadline. Only when `poll` is set, for conditions that other
// threads change without posting or waking, does it look again every few
// milliseconds.
bool serve(const std::function<bool()>& done, std::optional<SteadyTime> deadline, bool poll) {
  Queue::State& s = mainState();
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      seen = s.wakeups;
    }
    runPending();
    if (done()) return true;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
    std::optional<SteadyTime> wakeAt = deadline;
    if (poll) {
      const SteadyTime next = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
      if (!wakeAt || next < *wakeAt) wakeAt = next;
    }
    const Input& in = input();
    const bool watching = in.source.read && !in.reading && mainWakeFd.load() >= 0;
    if (watching && in.source.waiting && in.source.waiting()) {
      readInput();
      continue;
    }
    bool polling = false;
    if (watching && in.source.pollAfter) {
      if (const double after = in.source.pollAfter(); after > 0) {
        const SteadyTime next = std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(after));
        if (!wakeAt || next < *wakeAt) wakeAt = next;
        polling = true;
      }
    }
    if (waitObserver()) waitObserver()(wakeAt);
    if (watching) {
      if (sleepWatching(s, seen, in.source.fd, wakeAt) || polling) readInput();
      continue;
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto woken = [&] { return !s.blocks.empty() || s.wakeups != seen; };
    if (wakeAt) {
      s.changed.wait_until(lock, *wakeAt, woken);
    } else {
      s.changed.wait(lock, woken);
    }
  }
}

}  // namespace

Queue::Queue(Key, std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<Queue> Queue::create(std::string label, AtExit atExit) {
  auto state = std::make_shared<State>();
  state->label = std::move(label);
  state->atExit = atExit;
  auto queue = std::make_shared<Queue>(Key{}, state);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->worker = std::thread([state] { workerLoop(state); });
    // Thread names are limited to 15 bytes; the label's end is the telling part.
    const std::string& l = state->label;
    std::string name = l.size() > 15 ? l.substr(l.size() - 15) : l;
    pthread_setname_np(state->worker.native_handle(), name.c_str());
  }
  if (atExit == AtExit::Finish) {
    Ending& e = ending();
    std::lock_guard<std::mutex> lock(e.mutex);
    std::erase_if(e.queues, [](const std::weak_ptr<State>& known) { return known.expired(); });
    e.queues.push_back(state);
  }
  return queue;
}

Queue::~Queue() {
  if (state_->main) return;
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    worker = std::move(state_->worker);  // none once finishQueues() joined it
  }
  state_->changed.notify_all();
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    worker.detach();  // the worker holds the state and drains it alone
  } else {
    worker.join();
  }
}

bool Queue::async(Block block) {
  if (!block) {
    fnd::logf("dispatch: an empty block posted to \"%s\" is ignored", state_->label.c_str());
    return false;
  }
  // Once the block is queued it may run and drop the last owner of this
  // queue, so only the state, held here, is touched afterwards.
  std::shared_ptr<State> state = state_;
  const bool finishes = !state->main && state->atExit == AtExit::Finish;
  bool poke = false;  // the main loop sleeps in poll()
  {
    std::shared_lock<std::shared_mutex> gate;
    if (finishes) gate = std::shared_lock<std::shared_mutex>(ending().gate);
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!takes(*state)) {
      const bool tell = !state->toldOfDrop;
      state->toldOfDrop = true;
      lock.unlock();
      gate = {};
      if (tell) fnd::logf("dispatch: \"%s\" takes no more work: the program is ending", state->label.c_str());
      block = nullptr;  // what it holds goes here, on the poster's thread
      return false;
    }
    if (finishes) {
      if (const auto seams = currentSeams(); seams.taking) seams.taking(state->label);
      ending().inFlight.fetch_add(1);
    }
    state->blocks.push_back(std::move(block));
    poke = state->polling;
  }
  state->changed.notify_all();
  if (poke) pokeMainLoop();
  return true;
}

void Queue::sync(const Block& block) {
  if (!block) {
    fnd::logf("dispatch: an empty block posted to \"%s\" is ignored", state_->label.c_str());
    return;
  }
  if (isCurrent() || (state_->main && isMainThread())) {
    fnd::logf("dispatch: sync onto \"%s\" from itself runs the block in place",
              state_->label.c_str());
    block();
    return;
  }
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  const bool taken = async([&] {
    block();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();  // under the lock: the waiter's locals outlive it
  });
  if (!taken) return;
  std::unique_lock<std::mutex> lock(mutex);
  finished.wait(lock, [&] { return done; });
}

const std::string& Queue::label() const { return state_->label; }

bool Queue::isCurrent() const { return currentState == state_.get(); }

bool Queue::isMain() const { return state_->main; }

bool Queue::isClosing() const {
  if (state_->main) return false;
  if (state_->atExit == AtExit::Finish && ending().phase.load() != Ending::Open) return true;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->stopping;
}

const std::shared_ptr<Queue>& mainQueue() {
  static auto* queue = new std::shared_ptr<Queue>(std::make_shared<Queue>(Queue::Key{}, [] {
    // Share the one main state with the main loop.
    return std::shared_ptr<Queue::State>(std::shared_ptr<Queue::State>{}, &mainState());
  }()));
  return *queue;
}

const std::shared_ptr<Queue>& globalQueue() {
  static auto* queue = new std::shared_ptr<Queue>(Queue::create("global.default"));
  return *queue;
}

void finishQueues() {
  if (!requireMainThread("finishQueues")) return;
  Ending& e = ending();
  if (e.phase.load() != Ending::Open) return;
  if (const auto seams = currentSeams(); seams.closing) seams.closing();
  {
    std::unique_lock<std::shared_mutex> gate(e.gate);
    int open = Ending::Open;
    if (!e.phase.compare_exchange_strong(open, Ending::Closing)) return;
  }
  if (const auto seams = currentSeams(); seams.closed) seams.closed();
  // The queued work runs to its end; the main queue is served meanwhile, for
  // a block that waits for one of its own there.
  serve([&] { return e.inFlight.load() == 0; }, std::nullopt, false);
  e.phase.store(Ending::Closed);
  std::vector<std::shared_ptr<Queue::State>> queues;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    for (const auto& known : e.queues) {
      if (auto state = known.lock()) queues.push_back(std::move(state));
    }
  }
  for (const auto& state : queues) {
    std::thread worker;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->stopping = true;
      worker = std::move(state->worker);
    }
    state->changed.notify_all();
    if (worker.joinable()) worker.join();
  }
}

bool isMainThread() { return ::gettid() == ::getpid(); }

size_t runPending() {
  if (!requireMainThread("runPending")) return 0;
  Queue::State& s = mainState();
  size_t waiting;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    waiting = s.blocks.size();
  }
  CurrentQueueScope scope(&s);
  size_t ran = 0;
  while (ran < waiting) {
    Queue::Block block;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.blocks.empty()) break;  // a nested loop ran them
      block = std::move(s.blocks.front());
      s.blocks.pop_front();
    }
    block();
    ++ran;
  }
  return ran;
}

bool runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  if (!requireMainThread("runUntil")) return false;
  Nanoseconds timeout = fromSeconds(timeoutSeconds > 0 ? timeoutSeconds : 0);
  return serve(done, std::chrono::steady_clock::now() + timeout, true);
}

void runFor(double seconds) {
  if (!requireMainThread("runFor")) return;
  std::shared_ptr<Clock> current = clock();
  if (auto* virtualClock = dynamic_cast<VirtualClock*>(current.get())) {
    virtualClock->advance(seconds);
    return;
  }
  Nanoseconds duration = fromSeconds(seconds > 0 ? seconds : 0);
  serve([] { return false; }, std::chrono::steady_clock::now() + duration, false);
}

void run() {
  if (!requireMainThread("run")) return;
  serve([] { return quitRequested.exchange(false); }, std::nullopt, false);
}

void quit() {
  quitRequested.store(true);
  detail::wakeMainLoop();
}

void setInputSource(InputSource source) {
  if (!requireMainThread("setInputSource")) return;
  mainState();  // its wake descriptor is made with it
  if (!source.read) source = {};
  input().source = std::move(source);
}

void wakeFromSignal() { pokeMainLoop(); }

namespace detail {

void serveMainUntil(const std::function<bool()>& done) { serve(done, std::nullopt, false); }

void setEndingSeams(EndingSeams seams) {
  SeamStore& store = seamStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.installed.store(seams.taking || seams.closing || seams.closed);
  store.seams = std::move(seams);
}

void setMainLoopWaitObserver(MainLoopWaitObserver observer) {
  if (!requireMainThread("setMainLoopWaitObserver")) return;
  waitObserver() = std::move(observer);
}

void wakeMainLoop() {
  Queue::State& s = mainState();
  bool poke;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.wakeups;
    poke = s.polling;
  }
  s.changed.notify_all();
  if (poke) pokeMainLoop();
}

}  // namespace detail
}  // namespace dispatch
