/*
 * Registers observers under a name and an optional object, posts notifications, and checks which
 * observers ran, in what order and on which thread. The observers record into locals they capture
 * by reference, so those locals must outlive every post that can reach them. Three tests use one
 * thread and compare results directly; the two threaded ones join their workers before reading
 * what was recorded.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"

namespace notification_center_test {

using fnd::Notification;
using fnd::NotificationCenter;

TEST(NotificationCenter, DeliversByNameAndObjectInOrderOfRegistration) {
  NotificationCenter center;
  int panel = 0, other = 0;
  std::vector<std::string> calls;
  // A null object at registration matches every post of that name, while &panel in the next
  // registration matches posts for that address alone.
  center.addObserver("update", nullptr, [&](const Notification& n) {
    calls.push_back(n.object == &panel ? "any:panel" : "any:other");
  });
  center.addObserver("update", &panel, [&](const Notification&) { calls.push_back("panel"); });
  center.addObserver("show", nullptr, [&](const Notification&) { calls.push_back("show"); });

  center.post("update", &panel);
  center.post("update", &other);
  // With no object given, n.object is not &panel, so the first observer records "any:other" and
  // the one bound to the panel stays silent.
  center.post("update");
  center.post("unknown", &panel);
  EXPECT_EQ(calls, (std::vector<std::string>{"any:panel", "panel", "any:other", "any:other"}));
}

TEST(NotificationCenter, RemovalDuringAPostTakesEffectAtOnce) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // The observers capture these by reference because their own tokens are known only after
  // addObserver has returned; they are read during the post, when both are set.
  NotificationCenter::Token second = 0, self = 0;
  // The removed observer's captures must stay alive until it returns.
  auto captured = std::make_shared<std::string>("self");
  center.addObserver("n", nullptr, [&](const Notification&) {
    calls.push_back("first");
    center.removeObserver(second);
  });
  second =
      center.addObserver("n", nullptr, [&](const Notification&) { calls.push_back("second"); });
  self = center.addObserver("n", nullptr, [&, captured](const Notification&) {
    center.removeObserver(self);
    calls.push_back(*captured);
    // An observer added during a post waits for the next one, so "late" is missing from the first
    // result and appears once in the second.
    center.addObserver("n", nullptr, [&](const Notification&) { calls.push_back("late"); });
  });
  // Leaves the observer's copy as the string's only owner, so the read after removeObserver(self)
  // depends on the closure still being alive.
  captured.reset();

  center.post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "self"}));
  calls.clear();
  center.post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
}

TEST(NotificationCenter, PostsFromAnyThreadDeliverSynchronouslyOnIt) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::atomic<int> delivered{0};
  // Sized up front with one slot per thread, so the observer can write from four threads without a
  // lock: no two touch the same element.
  std::vector<std::thread::id> deliveredOn(4);
  auto token = center.addObserver("com.fotavia.test.threads", nullptr, [&](const Notification& n) {
    auto index = *static_cast<const int*>(n.object);
    deliveredOn[static_cast<size_t>(index)] = std::this_thread::get_id();
    ++delivered;
  });

  std::vector<std::thread> threads;
  std::vector<char> seenOnReturn(4, 0);  // not vector<bool>: one flag per thread
  const int indices[] = {0, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      center.post("com.fotavia.test.threads", &indices[i]);
      // Read on the posting thread right after post returns, so it is 1 only if the observer had
      // already run there.
      seenOnReturn[static_cast<size_t>(i)] =
          deliveredOn[static_cast<size_t>(i)] == std::this_thread::get_id();
    });
  }
  for (auto& t : threads) t.join();
  // The default center outlives this test, and the observer refers to its locals, so it must be
  // gone before they are.
  center.removeObserver(token);
  EXPECT_EQ(delivered.load(), 4);
  EXPECT_EQ(seenOnReturn, std::vector<char>(4, 1));
}

TEST(NotificationCenter, ConcurrentAddRemoveAndPost) {
  NotificationCenter center;
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto token = center.addObserver("n", nullptr, [&](const Notification&) { ++calls; });
        center.post("n");
        center.removeObserver(token);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GE(calls.load(), 800);  // each post sees at least its own observer
  calls = 0;
  // Each thread removed its own 200 tokens, so a call counted here would mean a removal was lost
  // among the concurrent changes.
  center.post("n");
  EXPECT_EQ(calls.load(), 0);
}

TEST(NotificationCenter, RefusesANamelessOrEmptyObserver) {
  NotificationCenter center;
  fnd::LogCapture log;
  EXPECT_EQ(center.addObserver("", nullptr, [](const Notification&) {}), 0u);
  EXPECT_EQ(center.addObserver("n", nullptr, nullptr), 0u);
  EXPECT_EQ(log.count(), 2u);
  // Token 0 is what a refused registration returned above, so a caller may hand it back without
  // checking.
  center.removeObserver(0);
  center.post("n");  // nothing registered, nothing called
}

}  // namespace
