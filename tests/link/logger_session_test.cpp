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
  // Milliseconds since the script began; ticks are fed in rising order, and gaps such as 5000 or
  // 7000 ms are what let the time limits in the scripts expire.
  qint64 atMs;
  bool completed = false;  // a block has completed
  bool arriving = false;   // bytes are coming in
  bool connected = true;
  // Worked through at the loop: -1 with arriving or completed gives 0, otherwise 1 << 20 = 1048576
  // ms, which is longer than any wait a script checks.
  qint64 quietMs = -1;                                // -1: 0 while bytes come, else long
  // When set, the Line is built with quiet 0 and its tail flag set, whatever quietMs says.
  bool tail = false;                                  // a stopped dump's tail still comes, dropped
  // Compared with the command of what writeQueued returns at this tick.
  std::optional<std::string> written = std::nullopt;  // goes out now; nullopt: nothing does
  // What answer() must say of the block that completed at this tick; None when no block completed
  // or it needs no name.
  Answer answer = Answer::None;
  // What unanswered() must report at this tick, if anything; a script expects it once, at the tick
  // where the wait for a reply has run out.
  std::optional<std::string> unanswered = std::nullopt;
  std::vector<std::string> notSent = {};                                // told as not sent at this step, in order
  LoggerSession::ReadOutKept kept = LoggerSession::ReadOutKept::Whole;  // of a read-out dispatched now
};

// One user or link action followed by one tick of the line.
struct Step {
  // Passed to queue() after noteLine, so the click sees bytes that came since the last tick.
  std::string queue;  // queued before the tick, if not empty
  Tick tick;
  // Checked only when queue is not empty.
  Queued queued = Queued::Queued;  // what became of it
  // Its own result is not checked; only its effect on the notices and the write is.
  std::string andThen = {};        // a second click in the same tick
};

// A named sequence of steps; the name is pushed into every failure message.
struct Script {
  const char* what;
  std::vector<Step> steps;
};

// The command strings as the session receives them; the protocol test checks the same bytes for
// command::ReadFlash, Measure, ReadRam and StopTraffic.
const std::string F = "F", R = "R", M = "M", Stop = "\x1B\x1B\x1B";

}  // namespace

// Each script runs on a fresh session, so state never leaks between scripts. A step may queue one
// click, or two with andThen. It builds the Line for its tick and then calls writeQueued,
// unanswered and answer in that order, as the link does. It also plays the link's part where the
// session hands it a decision, and finally compares what the session reports as not sent. A tick's
// fields left at their defaults expect nothing: no write, no late answer, no answer and no notice.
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
        {"", {.atMs = 2000, .arriving = true, .written = Stop}},
        {"", {.atMs = 2100, .completed = true, .answer = Answer::Acknowledged}},
        {"", {.atMs = 2200, .quietMs = 100}},
        {"", {.atMs = 2300, .quietMs = 200, .written = F}}}},
      {"a line that never goes quiet, even after the stop, refuses the read-out",
       {{F, {.atMs = 0, .arriving = true}},
        {"", {.atMs = 2000, .arriving = true, .written = Stop}},
        {"", {.atMs = 6900, .arriving = true}},
        {"", {.atMs = 7000, .arriving = true, .notSent = {F}}},
        {"", {.atMs = 9000}}}},
      {"a second command before the tick replaces the first, which is told",
       {{F, {.atMs = 0, .arriving = true}}, {R, {.atMs = 100, .arriving = true, .written = R, .notSent = {F}}}}},
      {"a late answer to F is still the read-out",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 5000}},
        {"", {.atMs = 5100, .unanswered = F}},
        {"", {.atMs = 5200}},
        {"", {.atMs = 6000, .arriving = true}},
        {F, {.atMs = 6100, .arriving = true, .notSent = {F}}, Queued::Refused},
        {"", {.atMs = 8000, .completed = true, .answer = Answer::ReadOut}}}},
      {"during a read-out a second F is refused and every other command waits for the stop",
       {{F, {.atMs = 0, .written = F}},
        {F, {.atMs = 100, .arriving = true, .notSent = {F}}, Queued::Refused},
        {R, {.atMs = 200, .arriving = true}, Queued::Held},
        {M, {.atMs = 300, .arriving = true, .notSent = {R}}, Queued::Held},  // replaces R
        {"", {.atMs = 400, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 500, .arriving = true, .written = Stop}},
        {"", {.atMs = 600, .arriving = true}},  // the dump's tail
        {"", {.atMs = 700, .quietMs = 100, .written = M}},
        {"", {.atMs = 800, .completed = true, .answer = Answer::Measurement}}}},
      {"an erase, a start and the set-clock frame wait for the stop just the same",
       {{F, {.atMs = 0, .written = F}},
        {"C", {.atMs = 100, .arriving = true}, Queued::Held},
        {"", {.atMs = 200, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 300, .quietMs = 100, .written = Stop}},
        {"", {.atMs = 400, .quietMs = 200, .written = "C"}},
        {F, {.atMs = 500, .written = F}},
        {"1P", {.atMs = 600, .arriving = true}, Queued::Held},
        {"\x1B\xCD\x85\xE2\x1BR", {.atMs = 700, .arriving = true, .notSent = {"1P"}}, Queued::Held}}},
      {"a command clicked after the read-out, while its tail still comes, waits for the tail to pause",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 100, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 200, .tail = true, .written = Stop}},
        {R, {.atMs = 300, .tail = true}},
        {"", {.atMs = 400, .tail = true}},
        {"", {.atMs = 500, .quietMs = 100, .written = R}},
        {"", {.atMs = 600, .completed = true, .answer = Answer::RamImage}}}},
      {"a tail that never pauses holds a command 2 s, no longer",
       {{R, {.atMs = 0, .tail = true}},
        {"", {.atMs = 1900, .tail = true}},
        {"", {.atMs = 2000, .tail = true, .written = R}}}},
      {"the stop ends a read-out under way; what arrived is still its answer",
       {{F, {.atMs = 0, .written = F}},
        {R, {.atMs = 100, .arriving = true}, Queued::Held},
        {Stop, {.atMs = 200, .arriving = true, .written = Stop}, Queued::EndsReadOut},
        {"", {.atMs = 300, .completed = true, .answer = Answer::ReadOut}},
        {"", {.atMs = 400, .quietMs = 100, .written = R}}}},
      {"a command clicked just as a late answer begins waits for it",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 5100, .unanswered = F}},
        {R, {.atMs = 5150, .arriving = true}, Queued::Held},
        {"", {.atMs = 7500, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 7600, .written = Stop}},
        {"", {.atMs = 7700, .written = R}}}},
      {"R clicked again while the held R waits for the tail is logged once, when it goes",
       {{F, {.atMs = 0, .written = F}},
        {R, {.atMs = 100, .arriving = true}, Queued::Held},
        {"", {.atMs = 200, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 300, .arriving = true, .written = Stop}},
        {R, {.atMs = 400, .arriving = true}, Queued::Held},
        {"", {.atMs = 500, .quietMs = 100, .written = R}}}},
      {"a command clicked after a late F that never began ends it: the stop first",
       {{F, {.atMs = 0, .written = F}},
        {"", {.atMs = 5100, .unanswered = F}},
        {R, {.atMs = 5200, .written = Stop}, Queued::EndsReadOut},
        {"", {.atMs = 5300, .written = R}},
        {"", {.atMs = 5400, .completed = true, .answer = Answer::RamImage}}}},
      {"an answer that began is not late",
       {{M, {.atMs = 0, .written = M}}, {"", {.atMs = 100, .arriving = true}}, {"", {.atMs = 9000}}}},
      {"two clicks in one tick: the first is told as not sent",
       {{"1P", {.atMs = 0, .written = R, .notSent = {"1P"}}, Queued::Queued, R}}},
      {"a line flooding before F: the stop at 2 s, F refused 5 s later",
       {{F, {.atMs = 0, .completed = true, .answer = Answer::Acknowledged}},
        {"", {.atMs = 1900, .completed = true, .answer = Answer::Acknowledged}},
        {"", {.atMs = 2000, .completed = true, .written = Stop, .answer = Answer::Acknowledged}},
        {"", {.atMs = 7000, .completed = true, .answer = Answer::Acknowledged, .notSent = {F}}},
        {"", {.atMs = 7100, .quietMs = 1000}}}},
      {"a confirmed erase that waits is not replaced by a later click",
       {{"C", {.atMs = 0, .written = "C", .notSent = {R}}, Queued::Queued, R},
        {F, {.atMs = 100, .written = F}},
        {"C", {.atMs = 200, .arriving = true}, Queued::Held},
        {M, {.atMs = 300, .arriving = true, .notSent = {M}}, Queued::Refused},
        {"", {.atMs = 400, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 500, .written = Stop}},
        {"", {.atMs = 600, .written = "C"}}}},
      {"an erase clicked while F waits for a quiet line goes out after the read-out",
       {{F, {.atMs = 0, .arriving = true}},
        {"C", {.atMs = 100, .arriving = true}, Queued::Held},
        {"", {.atMs = 2000, .arriving = true, .written = Stop}},
        {"", {.atMs = 2100, .completed = true, .answer = Answer::Acknowledged}},
        {"", {.atMs = 2300, .quietMs = 200, .written = F}},
        {"", {.atMs = 2400, .completed = true, .answer = Answer::ReadOut}},
        {Stop, {.atMs = 2500, .written = Stop}},
        {"", {.atMs = 2600, .written = "C"}}}},
      {"an erase held for an F that never goes out is not sent",
       {{F, {.atMs = 0, .arriving = true}},
        {"C", {.atMs = 100, .arriving = true}, Queued::Held},
        {"", {.atMs = 2000, .arriving = true, .written = Stop}},
        {"", {.atMs = 7000, .arriving = true, .notSent = {F, "C"}}},
        {"", {.atMs = 9000}}}},
      {"an erase held for an F, then the stop instead: neither is sent",
       {{F, {.atMs = 0, .arriving = true}},
        {"C", {.atMs = 100, .arriving = true}, Queued::Held},
        {Stop, {.atMs = 200, .quietMs = 1000, .written = Stop, .notSent = {F, "C"}}},
        {"", {.atMs = 9000}}}},
      {"an erase held for an F written while unplugged is not sent",
       {{F, {.atMs = 0, .arriving = true}},
        {"C", {.atMs = 100, .connected = false, .written = F, .notSent = {"C"}}, Queued::Held}}},
      {"an erase held for an answer that never began is not sent",
       {{F, {.atMs = 0, .written = F}},
        {"C", {.atMs = 1000}, Queued::Held},
        {"", {.atMs = 5100, .unanswered = F}},
        {"", {.atMs = 5200, .written = Stop, .notSent = {"C"}}},
        {"", {.atMs = 9000}}}},
      {"an erase held for a read-out stopped before its first byte is not sent",
       {{F, {.atMs = 0, .written = F}},
        {"C", {.atMs = 100}, Queued::Held},
        {Stop, {.atMs = 200, .written = Stop, .notSent = {"C"}}, Queued::EndsReadOut},
        {"", {.atMs = 9000}}}},
      {"an erase held for a read-out cut short is not sent",
       {{F, {.atMs = 0, .written = F}},
        {"C", {.atMs = 100, .arriving = true}, Queued::Held},
        {"",
         {.atMs = 200, .completed = true, .answer = Answer::ReadOut, .kept = LoggerSession::ReadOutKept::Incomplete}},
        {Stop, {.atMs = 300, .written = Stop, .notSent = {"C"}}},
        {"", {.atMs = 400}}}},
      {"an erase held for a read-out that was not stored is not sent",
       {{F, {.atMs = 0, .written = F}},
        {"C", {.atMs = 100, .arriving = true}, Queued::Held},
        {"",
         {.atMs = 200, .completed = true, .answer = Answer::ReadOut, .kept = LoggerSession::ReadOutKept::NotStored}},
        {Stop, {.atMs = 300, .written = Stop, .notSent = {"C"}}},
        {"", {.atMs = 400}}}},
      {"F written while unplugged asks for nothing",
       {{F, {.atMs = 0, .connected = false, .written = F}},
        {"", {.atMs = 100, .completed = true, .answer = Answer::Acknowledged}},
        {"", {.atMs = 9000}}}},
  };
  // The scripts share nothing, so any one can be read and changed on its own.
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.what);
    LoggerSession session;
    for (const Step& step : script.steps) {
      // Ticks are traced by time, which names the failing step inside a script.
      SCOPED_TRACE(step.tick.atMs);
      const Tick& t = step.tick;
      // Example: a tick with arriving true and quietMs -1 gives quiet 0, because bytes are coming
      // in. A tick with nothing set gives 1048576, so the quiet line never holds F back.
      const qint64 quiet = t.quietMs >= 0 ? t.quietMs : (t.arriving || t.completed) ? 0 : 1 << 20;
      // The tail flag forces quiet to 0, so a tail tick counts as a line that is still busy.
      // Fields go in the order connected, completed, arriving, atMs, quiet, tail.
      const LoggerSession::Line line{t.connected, t.completed, t.arriving, t.atMs, t.tail ? 0 : quiet, t.tail};
      if (!step.queue.empty()) {
        // Called only on ticks with a click, and before queue(), so that queue() judges the click
        // against the line as it is now.
        session.noteLine(line);  // as the link does: bytes that came since the last tick count
        const Queued queued = session.queue(step.queue);
        EXPECT_EQ(queued, step.queued);
        // The link's part: the read-out ends with what arrived, or with nothing.
        if (queued == Queued::EndsReadOut && !step.tick.arriving) session.nothingCameOfReadOut();
        // Both clicks land before writeQueued, so the session sees two commands queued within one
        // tick.
        if (!step.andThen.empty()) session.queue(step.andThen);
      }
      // Called on every tick, clicked or not, because held and waiting commands go out on later
      // ticks when the line allows.
      const auto written = session.writeQueued(line);
      // Comparing optionals makes "nothing written" and "wrong command written" fail the same
      // check.
      EXPECT_EQ(written ? std::optional(written->command) : std::nullopt, t.written);
      if (written) {
        // A write while unplugged still leaves the queue but is marked dropped.
        EXPECT_EQ(written->dropped, !t.connected);
        // Only a connected F starts a read-out; an F dropped while unplugged asks for nothing, so
        // its blocks are only acknowledged.
        EXPECT_EQ(written->startsReadOut, written->command == F && t.connected);
      }
      // Asked after writeQueued and before answer, so a reply that never came is reported in the
      // same tick as a later command is held.
      const auto unanswered = session.unanswered(line);
      EXPECT_EQ(unanswered, t.unanswered);
      // The link's part: a late read-out with a command waiting ends, nothing came of it.
      if (unanswered == F && session.commandHeld()) {
        session.endLateReadOut();
        session.nothingCameOfReadOut();
      }
      // Asked after writeQueued, so a block completed in the same tick as a write answers the
      // command just written.
      const Answer answer = session.answer(line);
      EXPECT_EQ(answer, t.answer);
      // Reported only for read-outs. Incomplete or NotStored makes a held erase be told as not
      // sent rather than going out after the stop.
      if (answer == Answer::ReadOut) session.readOutKept(t.kept);
      std::vector<std::string> notSent;
      // Each tick expects only its own notices, in order, so taking them leaves none for the next
      // tick.
      for (const LoggerSession::NotSent& told : session.takeNotSent()) notSent.push_back(told.command);
      EXPECT_EQ(notSent, t.notSent);
    }
  }
}

// The stop is owed from the moment a connected F is written until a connected Stop is written.
TEST(LoggerSession, OwesTheStopFromAnFThatWentOutUntilAStopGoesOut) {
  LoggerSession session;
  // Each tick queues one command and writes it at once. The Line passes only connected, completed,
  // arriving and atMs, and leaves the rest at their defaults.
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
  // A dropped stop leaves the debt standing, so a later connected stop is still needed.
  EXPECT_TRUE(session.stopOwed());  // dropped: the logger may still be sending
  tick(Stop);
  EXPECT_FALSE(session.stopOwed());
}

// A fresh F queued behind the link's stop must wait for that stop and then for a quiet line, not
// go out together with it.
TEST(LoggerSession, AnFClickedOnceTheReadOutIsStoredWaitsForItsStop) {
  LoggerSession session;
  session.queue(F);
  session.writeQueued({true, false, false, 0});
  // A completed block right after F is the read-out, as in the scripts.
  ASSERT_EQ(session.answer({true, true, false, 100, 0}), Answer::ReadOut);
  EXPECT_EQ(session.queue(Stop), Queued::Queued);  // the link's, at once
  EXPECT_EQ(session.queue(F), Queued::Held);       // the user's, before the next tick
  // The stop goes out even while bytes are still arriving.
  const auto stop = session.writeQueued({true, false, true, 200, 0});
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->command, Stop);
  // 100 ms of quiet is short of the 150 ms that F needs.
  EXPECT_FALSE(session.writeQueued({true, false, false, 300, 100}));  // the dump's tail first
  // At 200 ms of quiet the held F goes out and starts a second read-out.
  const auto again = session.writeQueued({true, false, false, 400, 200});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->startsReadOut);
}

// lineLost must drop what was held for the read-out, but keep the stop owed for when the logger
// returns.
TEST(LoggerSession, AReadOutCutByAnUnplugIsStoppedFirstWhenTheLoggerIsBack) {
  LoggerSession session;
  session.queue(F);
  session.writeQueued({true, false, false, 0});
  EXPECT_EQ(session.queue(R), Queued::Held);
  // Losing the line ends the read-out that the held R was waiting behind.
  session.lineLost();
  const auto notSent = session.takeNotSent();  // the held R is told as not sent
  ASSERT_EQ(notSent.size(), 1u);
  EXPECT_EQ(notSent[0].command, R);
  // With no read-out running, M is queued rather than held, and leaves as a dropped write.
  EXPECT_EQ(session.queue(M), Queued::Queued);  // unplugged: dropped at the tick
  const auto dropped = session.writeQueued({false, false, false, 100});
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->dropped);
  // Answers from before the unplug no longer count once the logger is back.
  session.forgetAnswers();  // back
  // Nothing is queued, yet the owed stop is written on the first connected tick.
  const auto stop = session.writeQueued({true, false, false, 1000});
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->command, Stop);
  EXPECT_FALSE(session.stopOwed());
}

// portChanging must tell every click still waiting, whether it waited for a tick, a quiet line or
// a read-out. After forgetAnswers nothing is left to write on the new port.
TEST(LoggerSession, AnotherPortTakesNothingThatWaitedForTheOldOne) {
  struct Case {
    const char* what;
    std::vector<std::string> clicks;
    // When set, the clicks are made while a read-out runs.
    bool readOutRuns;  // an "F" went out first
    std::vector<std::string> notSent;
  };
  const Case cases[] = {
      {"a command clicked before the next tick", {R}, false, {R}},
      {"an F waiting for a quiet line, and an erase held for it", {F, "C"}, false, {F, "C"}},
      {"a command held by a read-out", {M}, true, {M}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggerSession session;
    if (c.readOutRuns) {
      session.queue(F);
      ASSERT_TRUE(session.writeQueued({true, false, false, 0}));
    }
    // Clicks go in with no tick between them, so nothing has been written yet.
    for (const std::string& click : c.clicks) session.queue(click);
    session.portChanging();
    std::vector<std::string> notSent;
    for (const LoggerSession::NotSent& told : session.takeNotSent()) notSent.push_back(told.command);
    EXPECT_EQ(notSent, c.notSent);
    EXPECT_FALSE(session.commandHeld());
    session.forgetAnswers();  // the new port
    // Even the stop owed by the earlier F is not written to the new port.
    EXPECT_FALSE(session.writeQueued({true, false, false, 1000}));
  }
}
