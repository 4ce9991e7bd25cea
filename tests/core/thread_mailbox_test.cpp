// Calls handed from worker threads to the thread a mailbox lives in: all of
// them run there, each thread's in the order posted, and none once the
// mailbox is gone.

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_mailbox.h"
#include "tests/test_support.h"

using namespace velmar;

TEST(ThreadMailbox, RunsEveryCallOnItsOwnThreadInTheOrderEachThreadPostedThem) {
  constexpr int Threads = 4, Calls = 300;
  ThreadMailbox mailbox;
  QThread* const own = QThread::currentThread();
  std::vector<std::pair<int, int>> ran;  // thread, call: touched on this thread only
  bool elsewhere = false;
  std::vector<std::thread> workers;
  for (int thread = 0; thread < Threads; ++thread)
    workers.emplace_back([&, thread] {
      for (int call = 0; call < Calls; ++call)
        mailbox.post([&, thread, call] {
          elsewhere = elsewhere || QThread::currentThread() != own;
          ran.emplace_back(thread, call);
        });
    });
  for (std::thread& worker : workers) worker.join();
  ASSERT_TRUE(test::waitUntil([&] { return ran.size() == std::size_t(Threads * Calls); }));
  EXPECT_FALSE(elsewhere);
  std::vector<int> next(Threads, 0);
  for (const auto& [thread, call] : ran) EXPECT_EQ(call, next[std::size_t(thread)]++) << "thread " << thread;
}

TEST(ThreadMailbox, RunsNothingOnceItIsGone) {
  int ran = 0;
  {
    ThreadMailbox mailbox;
    std::thread([&] { mailbox.post([&] { ++ran; }); }).join();
  }
  test::idleFor(std::chrono::milliseconds(50));
  EXPECT_EQ(ran, 0);

  // A call that ends the mailbox's owner: the calls after it are dropped.
  auto owner = std::make_unique<QObject>();
  auto* mailbox = new ThreadMailbox(owner.get());
  std::thread([&] {
    mailbox->post([&] { ++ran; });
    mailbox->post([&] { owner.reset(); });
    mailbox->post([&] { ++ran; });
  }).join();
  ASSERT_TRUE(test::waitUntil([&] { return !owner; }));
  test::idleFor(std::chrono::milliseconds(50));
  EXPECT_EQ(ran, 1);
}
