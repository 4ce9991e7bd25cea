// Which block means what and when a command goes out, without a port: the
// session is fed what the line does at each tick, one table of scripts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/logger_session.h"

using namespace velmar;
using Answer = LoggerSession::Answer;
using Queued = LoggerSession::Queued;

namespace {

// What the line does at one tick, and what the session must make of it.
struct Tick {
  qint64 atMs;
  bool completed = false;  // a block has completed
  bool arriving = false;   // bytes are coming in
  bool connected = true;
  qint64 quietMs = -1;                                // -1: 0 while bytes come, else long
  std::optional<std::string> written = std::nullopt;  // goes out now; nullopt: nothing does
  Answer answer = Answer::None;
  std::optional<std::string> unanswered = std::nullopt;
  bool logNow = false;   // what is written was not logged when queued
  bool refused = false;  // what "goes out" is an "F" given up on
};

struct Step {
  std::string queue;  // queued before the tick, if not empty
  Tick tick;
  Queued queued = Queued::Queued;  // what became of it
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
      {"F needs the line quiet for 150 ms: after the port opened, or a stray byte",
       {{F, {.atMs = 0, .quietMs = 0}},
        {"", {.atMs = 100, .quietMs = 100}},
        {"", {.atMs = 200, .quietMs = 200, .written = F}}}},
      {"a dump still arriving after 2 s is stopped, and F follows once the line is quiet",
       {{F, {.atMs = 0, .arriving = true}},
        {"", {.atMs = 1900, .arriving = true}},
        {"", {.atMs = 2000, .arriving = true, .written = Stop, .logNow = true}},
        {"", {.atMs = 2100, .completed = true, .answer = Answer::Acknowledged}},
        {"", {.atMs = 2200, .quietMs = 100}},
        {"", {.atMs = 2300, .quietMs = 200, .written = F}}}},
      {"a line that never goes quiet, even after the stop, refuses the read-out",
       {{F, {.atMs = 0, .arriving = true}},
        {"", {.atMs = 2000, .arriving = true, .written = Stop, .logNow = true}},
        {"", {.atMs = 6900, .arriving = true}},
        {"", {.atMs = 7000, .arriving = true, .written = F, .refused = true}},
        {"", {.atMs = 9000}}}},
      {"a second command before the tick replaces the first",
       {{F, {.atMs = 0, .arriving = true}}, {R, {.atMs = 100, .arriving = true, .written = R}}}},
      {"a late answer to F is still the read-out",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 5000}},
        {"", {.atMs = 5100, .unanswered = F}},
        {"", {.atMs = 5200}},
        {"", {.atMs = 6000, .arriving = true}},
        {F, {.atMs = 6100, .arriving = true}, Queued::Refused},
        {"", {.atMs = 8000, .completed = true, .answer = Answer::ReadOut}}}},
      {"during a read-out a second F is refused and every other command waits for the stop",
       {{F, {.atMs = 0, .written = F}},
        {F, {.atMs = 100, .arriving = true}, Queued::Refused},
        {R, {.atMs = 200, .arriving = true}, Queued::Held},
        {M, {.atMs = 300, .arriving = true}, Queued::Held},  // replaces R
        {"", {.atMs = 400, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 500, .arriving = true, .written = Stop}},
        {"", {.atMs = 600, .arriving = true}},  // the dump's tail
        {"", {.atMs = 700, .quietMs = 100, .written = M, .logNow = true}},
        {"", {.atMs = 800, .completed = true, .answer = Answer::Measurement}}}},
      {"an erase, a start and the set-clock frame wait for the stop just the same",
       {{F, {.atMs = 0, .written = F}},
        {"C", {.atMs = 100, .arriving = true}, Queued::Held},
        {"", {.atMs = 200, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 300, .quietMs = 100, .written = Stop}},
        {"", {.atMs = 400, .quietMs = 200, .written = "C", .logNow = true}},
        {F, {.atMs = 500, .written = F}},
        {"1P", {.atMs = 600, .arriving = true}, Queued::Held},
        {"\x1B\xCD\x85\xE2\x1BR", {.atMs = 700, .arriving = true}, Queued::Held}}},
      {"the stop ends a read-out under way; what arrived is still its answer",
       {{F, {.atMs = 0, .written = F}},
        {R, {.atMs = 100, .arriving = true}, Queued::Held},
        {Stop, {.atMs = 200, .arriving = true, .written = Stop}, Queued::EndsReadOut},
        {"", {.atMs = 300, .completed = true, .answer = Answer::ReadOut}},
        {"", {.atMs = 400, .quietMs = 100, .written = R, .logNow = true}}}},
      {"a command clicked just as a late answer begins waits for it",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 5100, .unanswered = F}},
        {R, {.atMs = 5150, .arriving = true}, Queued::Held},
        {"", {.atMs = 7500, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 7600, .written = Stop}},
        {"", {.atMs = 7700, .written = R, .logNow = true}}}},
      {"R clicked again while the held R waits for the tail is logged once, when it goes",
       {{F, {.atMs = 0, .written = F}},
        {R, {.atMs = 100, .arriving = true}, Queued::Held},
        {"", {.atMs = 200, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 300, .arriving = true, .written = Stop}},
        {R, {.atMs = 400, .arriving = true}, Queued::Held},
        {"", {.atMs = 500, .quietMs = 100, .written = R, .logNow = true}}}},
      {"a command clicked after a late F that never began ends it: the stop first",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 5100, .unanswered = F}},
        {R, {.atMs = 5200, .written = Stop, .logNow = true}, Queued::EndsReadOut},
        {"", {.atMs = 5300, .written = R, .logNow = true}},
        {"", {.atMs = 5400, .completed = true, .answer = Answer::RamImage}}}},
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
      const Tick& t = step.tick;
      const qint64 quiet = t.quietMs >= 0 ? t.quietMs : (t.arriving || t.completed) ? 0 : 1 << 20;
      const LoggerSession::Line line{t.connected, t.completed, t.arriving, t.atMs, quiet};
      if (!step.queue.empty()) {
        session.noteLine(line);  // as the link does: bytes that came since the last tick count
        const Queued queued = session.queue(step.queue);
        EXPECT_EQ(queued, step.queued);
        // The link's part: the read-out ends with what arrived, or with nothing.
        if (queued == Queued::EndsReadOut && !step.tick.arriving) session.nothingCameOfReadOut();
      }
      const auto written = session.writeQueued(line);
      EXPECT_EQ(written ? std::optional(written->command) : std::nullopt, t.written);
      if (written) {
        EXPECT_EQ(written->dropped, !t.connected);
        EXPECT_EQ(written->startsReadOut, written->command == F && t.connected && !t.refused);
        EXPECT_EQ(written->logNow, t.logNow);
        EXPECT_EQ(written->refused, t.refused);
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

TEST(LoggerSession, AnFClickedOnceTheReadOutIsStoredWaitsForItsStop) {
  LoggerSession session;
  session.queue(F);
  session.writeQueued({true, false, false, 0});
  ASSERT_EQ(session.answer({true, true, false, 100, 0}), Answer::ReadOut);
  EXPECT_EQ(session.queue(Stop), Queued::Queued);  // the link's, at once
  EXPECT_EQ(session.queue(F), Queued::Held);       // the user's, before the next tick
  const auto stop = session.writeQueued({true, false, true, 200, 0});
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->command, Stop);
  EXPECT_FALSE(session.writeQueued({true, false, false, 300, 100}));  // the dump's tail first
  const auto again = session.writeQueued({true, false, false, 400, 200});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->startsReadOut && again->logNow);
}

TEST(LoggerSession, AReadOutCutByAnUnplugIsStoppedFirstWhenTheLoggerIsBack) {
  LoggerSession session;
  session.queue(F);
  session.writeQueued({true, false, false, 0});
  EXPECT_EQ(session.queue(R), Queued::Held);
  EXPECT_EQ(session.lineLost(), std::optional<std::string>(R));  // told as not sent
  EXPECT_EQ(session.queue(M), Queued::Queued);                   // unplugged: dropped at the tick
  const auto dropped = session.writeQueued({false, false, false, 100});
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->dropped);
  session.forgetAnswers();  // back
  const auto stop = session.writeQueued({true, false, false, 1000});
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->command, Stop);
  EXPECT_TRUE(stop->logNow);
  EXPECT_FALSE(session.stopOwed());
}
