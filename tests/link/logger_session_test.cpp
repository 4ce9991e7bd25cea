// Which block means what and when a command goes out, without a port: the
// session is fed what the line does at each tick, one table of scripts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/logger_session.h"

using namespace velmar;
using Answer = LoggerSession::Answer;

namespace {

// What the line does at one tick, and what the session must make of it.
struct Tick {
  qint64 atMs;
  bool completed = false;  // a block has completed
  bool arriving = false;   // bytes are coming in
  bool connected = true;
  std::optional<std::string> written = std::nullopt;  // goes out now; nullopt: nothing does
  Answer answer = Answer::None;
  std::optional<std::string> unanswered = std::nullopt;
};

struct Step {
  std::string queue;  // queued before the tick, if not empty
  Tick tick;
};

struct Script {
  const char* what;
  std::vector<Step> steps;
};

const std::string F = "F", R = "R", M = "M", Stop = "\x1B\x1B\x1B";

}  // namespace

TEST(LoggerSession, ReadsEveryBlockByTheCommandItAnswersAndSendsFOnlyOnAQuietLine) {
  const Script scripts[] = {
      {"F, then its dump",
       {{F, {.atMs = 0, .written = F}}, {"", {.atMs = 100, .completed = true, .answer = Answer::ReadOut}}}},
      {"R, then the RAM image",
       {{R, {.atMs = 0, .written = R}}, {"", {.atMs = 100, .completed = true, .answer = Answer::RamImage}}}},
      {"M, then the value",
       {{M, {.atMs = 0, .written = M}}, {"", {.atMs = 100, .completed = true, .answer = Answer::Measurement}}}},
      {"the set-clock frame and the stop are only acknowledged",
       {{"\x1B\xCD\x85\xE2\x1BR", {.atMs = 0, .written = "\x1B\xCD\x85\xE2\x1BR"}},
        {"", {.atMs = 100, .completed = true, .answer = Answer::Acknowledged}},
        {Stop, {.atMs = 200, .written = Stop}},
        {"", {.atMs = 300, .completed = true, .answer = Answer::Acknowledged}}}},
      {"only the first block after F is the read-out",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 100, .completed = true, .answer = Answer::ReadOut}},
        {"", {.atMs = 200, .completed = true, .answer = Answer::Acknowledged}}}},
      {"a block interpreted at the tick a command is written answers that command",
       {{R, {.atMs = 0, .completed = true, .written = R, .answer = Answer::RamImage}}}},
      {"F waits while an answer still arrives, and until it is dispatched",
       {{R, {.atMs = 0, .written = R}},
        {F, {.atMs = 100, .arriving = true}},
        {"", {.atMs = 200, .completed = true, .answer = Answer::RamImage}},
        {"", {.atMs = 300, .written = F}},
        {"", {.atMs = 400, .completed = true, .answer = Answer::ReadOut}}}},
      {"F waits at most 2 s for a line that never goes quiet",
       {{F, {.atMs = 0, .arriving = true}},
        {"", {.atMs = 1900, .arriving = true}},
        {"", {.atMs = 2000, .arriving = true, .written = F}}}},
      {"a second command before the tick replaces the first",
       {{F, {.atMs = 0, .arriving = true}}, {R, {.atMs = 100, .arriving = true, .written = R}}}},
      {"F unanswered for 5 s is said once and forgotten",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 5000}},
        {"", {.atMs = 5100, .unanswered = F}},
        {"", {.atMs = 5200}},
        {"", {.atMs = 6000, .completed = true, .answer = Answer::Acknowledged}}}},
      {"an answer that began is not late",
       {{M, {.atMs = 0, .written = M}}, {"", {.atMs = 100, .arriving = true}}, {"", {.atMs = 9000}}}},
      {"F written while unplugged asks for nothing",
       {{F, {.atMs = 0, .connected = false, .written = F}},
        {"", {.atMs = 100, .completed = true, .answer = Answer::Acknowledged}},
        {"", {.atMs = 9000}}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.what);
    LoggerSession session;
    for (const Step& step : script.steps) {
      SCOPED_TRACE(step.tick.atMs);
      if (!step.queue.empty()) session.queue(step.queue);
      const Tick& t = step.tick;
      const LoggerSession::Line line{t.connected, t.completed, t.arriving, t.atMs};
      const auto written = session.writeQueued(line);
      EXPECT_EQ(written ? std::optional(written->command) : std::nullopt, t.written);
      if (written) {
        EXPECT_EQ(written->dropped, !t.connected);
        EXPECT_EQ(written->startsReadOut, written->command == F && t.connected);
      }
      EXPECT_EQ(session.unanswered(line), t.unanswered);
      EXPECT_EQ(session.answer(line), t.answer);
    }
  }
}

TEST(LoggerSession, OwesTheStopFromAnFThatWentOutUntilAStopGoesOut) {
  LoggerSession session;
  const auto tick = [&](const std::string& command, bool connected = true) {
    session.queue(command);
    session.writeQueued({connected, false, false, 0});
  };
  EXPECT_FALSE(session.stopOwed());
  tick(F, false);
  EXPECT_FALSE(session.stopOwed());  // nothing went out
  tick(F);
  EXPECT_TRUE(session.stopOwed());
  tick(Stop, false);
  EXPECT_TRUE(session.stopOwed());  // dropped: the logger may still be sending
  tick(Stop);
  EXPECT_FALSE(session.stopOwed());
}
