// Which block means what, without a window: a session on a pseudo-terminal
// whose far end the test plays, one table of scripts.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "link/logger_session.h"
#include "tests/test_support.h"
#include "tools/sim/pty_link.h"

using namespace velmar;
using test::waitUntil;
using Answer = LoggerSession::Answer;
using namespace std::chrono_literals;

constexpr auto AnswerTimeout = 300ms;  // short, so that the test need not wait 3 s

namespace {

struct Step {
  enum Action { Queue, Reply, Tick, Unplug, PlugBackIn, QuietTicks } action;
  std::string bytes;               // Queue: the command; Reply: what the logger sends
  Answer expected = Answer::None;  // Tick: what the tick makes of the block completed by then
};

struct Script {
  const char* what;
  std::vector<Step> steps;
};

Step queue(std::string command) { return {Step::Queue, std::move(command)}; }
Step reply(std::string bytes) { return {Step::Reply, std::move(bytes)}; }
Step tick(Answer expected = Answer::None) { return {Step::Tick, {}, expected}; }
Step just(Step::Action action) { return {action, {}, Answer::None}; }

}  // namespace

TEST(LoggerSession, ReadsEveryBlockByTheCommandItAnswers) {
  const std::string dump = "\xE2\xCD\x85" + std::string(500, '\x28');
  const Script scripts[] = {
      {"F, then its dump", {queue("F"), tick(), reply(dump), tick(Answer::ReadOut)}},
      {"R, then the RAM image", {queue("R"), tick(), reply(std::string(256, '\x07')), tick(Answer::RamImage)}},
      {"M, then the value", {queue("M"), tick(), reply("\x28"), tick(Answer::Acknowledged)}},
      {"set-clock frame and stop are only acknowledged",
       {queue("\x1B\xCD\x85\xE2\x1BR"), tick(), reply("x"), tick(Answer::Acknowledged), queue("\x1B\x1B\x1B"), tick(),
        reply("y"), tick(Answer::Acknowledged)}},
      {"only the first block after F is the read-out",
       {queue("F"), tick(), reply(dump), tick(Answer::ReadOut), reply("more"), tick(Answer::Acknowledged)}},
      {"a block completed before F went out is not its answer",
       {reply("stray"), queue("F"), tick(Answer::Acknowledged), reply(dump), tick(Answer::ReadOut)}},
      {"F unanswered for the time-out is forgotten",
       {queue("F"), tick(), just(Step::QuietTicks), reply("late"), tick(Answer::Acknowledged)}},
      {"F written while unplugged asks for nothing",
       {just(Step::Unplug), queue("F"), tick(), just(Step::PlugBackIn), reply("own accord"),
        tick(Answer::Acknowledged)}},
      {"plugging back in forgets an F still waiting",
       {queue("F"), tick(), just(Step::Unplug), just(Step::PlugBackIn), reply("own accord"),
        tick(Answer::Acknowledged)}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.what);
    sim::PtyLink pty;
    const QString path = QString::fromStdString(pty.terminalPath());
    SerialPort port;
    ASSERT_EQ(port.open(path, 9600), SerialPort::Opened);
    port.startRead();
    LoggerSession session(port, int(AnswerTimeout.count()));
    const auto runTick = [&] {
      session.beginTick(port.pollRead(), port.queueCounts());
      session.writeQueued();
      const Answer answer = session.answer();
      if (answer != Answer::None) port.startRead();
      return answer;
    };
    for (const Step& step : script.steps) {
      switch (step.action) {
        case Step::Queue: session.queue(step.bytes); break;
        case Step::Reply:
          ASSERT_EQ(::write(pty.fd(), step.bytes.data(), step.bytes.size()), ssize_t(step.bytes.size()));
          ASSERT_TRUE(waitUntil([&] { return port.pollRead().completed; }));
          break;
        case Step::Tick: EXPECT_EQ(runTick(), step.expected); break;
        case Step::QuietTicks:
          for (int i = 0; i < 4; ++i) {
            test::idleFor(AnswerTimeout / 3);
            ASSERT_EQ(runTick(), Answer::None);
          }
          break;
        case Step::Unplug: port.close(); break;
        case Step::PlugBackIn:
          ASSERT_EQ(port.open(path, 9600), SerialPort::Opened);
          session.forgetReadOut();
          port.startRead();
          break;
      }
    }
  }
}
