// The read-out through the link, without a window: the link on one end of a
// pseudo-terminal, ticked every 100 ms as the window ticks it; the test plays
// the logger on the other end. A read-out is exactly the answer to its "F".

#include <gtest/gtest.h>

#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

#include <string>
#include <vector>

#include "link/logger_link.h"
#include "link/port_probe.h"
#include "tests/test_support.h"
#include "tools/sim/pty_link.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

const std::string Stop = "\x1B\x1B\x1B";

struct Action {
  enum Kind { Send, Reply, Pause, AwaitOnWire, TrickleUntilStop, AwaitReadOut, AwaitRamImage } kind;
  std::string bytes;  // Send: the command; Reply: what the logger sends; AwaitOnWire: what it must have received
  int ms = 0;         // Pause
};
Action send(std::string command) { return {Action::Send, std::move(command)}; }
Action reply(std::string bytes) { return {Action::Reply, std::move(bytes)}; }
Action pause(int ms) { return {Action::Pause, {}, ms}; }
Action onWire(std::string bytes) { return {Action::AwaitOnWire, std::move(bytes)}; }
Action trickleUntilStop() { return {Action::TrickleUntilStop, {}, 0}; }
Action awaitReadOut() { return {Action::AwaitReadOut, {}, 0}; }
Action awaitRamImage() { return {Action::AwaitRamImage, {}, 0}; }

struct Stored {
  std::string bytes;
  bool endMarkSeen;
  bool operator==(const Stored&) const = default;
};

class LinkOnPty {
 public:
  explicit LinkOnPty(LinkTiming timing = {}) : link(nullptr, timing) {
    EXPECT_EQ(link.open(QString::fromStdString(pty.terminalPath()), 115200), SerialPort::Opened);
    QObject::connect(&link, &LoggerLink::readOut, [this](const LoggerLink::ReadOut& readOut) {
      readOuts.push_back({std::string(readOut.bytes.begin(), readOut.bytes.end()), readOut.endMarkSeen});
    });
    QObject::connect(&link, &LoggerLink::ramImage, [this] { ++ramImages; });
    QObject::connect(&ticks, &QTimer::timeout, &link, &LoggerLink::tick);
    ticks.start(100);
  }

  // Everything the logger has received so far.
  const std::string& wire() {
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pty.fd(), buffer, sizeof buffer)) > 0) received.append(buffer, std::size_t(n));
    return received;
  }
  // Writes all of it, letting the link read meanwhile (a pty takes about 19 KB at a time).
  void reply(const std::string& bytes) {
    std::size_t sent = 0;
    ASSERT_TRUE(waitUntil([&] {
      const ssize_t n = ::write(pty.fd(), bytes.data() + sent, std::min<std::size_t>(bytes.size() - sent, 4096));
      if (n > 0) sent += std::size_t(n);
      return sent == bytes.size();
    }));
  }

  void run(const Action& action) {
    switch (action.kind) {
      case Action::Send: link.send(action.bytes); break;
      case Action::Reply: reply(action.bytes); break;
      case Action::Pause: idleFor(std::chrono::milliseconds(action.ms)); break;
      case Action::AwaitOnWire: ASSERT_TRUE(waitUntil([&] { return wire() == action.bytes; }, 5s)) << wire(); break;
      case Action::AwaitReadOut:
        // The read-out is taken at its end mark; the click comes before the next tick.
        ASSERT_TRUE(waitUntil([&] { return !readOuts.empty(); }, 5s));
        break;
      case Action::AwaitRamImage: ASSERT_TRUE(waitUntil([&] { return ramImages > 0; }, 5s)); break;
      case Action::TrickleUntilStop:
        // Erased memory goes on coming until the stop reaches the logger.
        ASSERT_TRUE(waitUntil(
            [&] {
              if (wire().ends_with(Stop)) return true;
              reply("\xFF");
              idleFor(50ms);
              return false;
            },
            5s));
        break;
    }
  }

  sim::PtyLink pty;
  LoggerLink link;
  QTimer ticks;
  std::string received;
  std::vector<Stored> readOuts;
  int ramImages = 0;
};

std::string data(std::size_t count, char value = 0x28) { return std::string(count, value); }
std::string erased(std::size_t count) { return std::string(count, '\xFF'); }

}  // namespace

TEST(LinkReadOut, IsExactlyTheAnswerToItsF) {
  const std::string dump = "\xE2\xCD\x85" + data(5000);
  struct Case {
    const char* what;
    std::vector<Action> actions;
    std::vector<Stored> stored;  // every read-out, in order
    int ramImages = 0;
    // The link's time-outs. Where a case waits for one to run out, a
    // shorter one than the 5 s and 2 s the program has serves as well.
    LinkTiming timing = {};
  };
  LinkTiming lateAfter1s;
  lateAfter1s.session.answerTimeoutMs = 1000;
  LinkTiming quietFor1s;
  quietFor1s.readOutQuietMs = 1000;
  const Case cases[] = {
      {"a pause in the middle of the dump does not end it",
       {send("F"), onWire("F"), reply(dump.substr(0, 2000)), pause(500), reply(dump.substr(2000) + erased(300)),
        onWire("F" + Stop)},
       {{dump + erased(127), true}}},
      {"what follows the end mark until the stop is no read-out",
       {send("F"), onWire("F"), reply(dump + erased(128)), trickleUntilStop(), pause(300), send("R"),
        onWire("F" + Stop + "R"), reply(data(256, 7))},
       {{dump + erased(127), true}},
       1},
      {"the answer to a command right after the read-out's stop is not dropped with its tail",
       {send("F"), onWire("F"), reply(dump + erased(128)), onWire("F" + Stop), reply(erased(20)), send("R"),
        onWire("F" + Stop + "R"), reply(data(256, 7)), awaitRamImage()},
       {{dump + erased(127), true}},
       1},
      {"a command clicked before the stop went out does not replace it",
       {send("F"), onWire("F"), reply(dump + erased(128)), awaitReadOut(), send("R"), onWire("F" + Stop + "R"),
        reply(data(256, 7)), awaitRamImage()},
       {{dump + erased(127), true}},
       1},
      {"an answer to R still arriving when F is clicked is dispatched as the RAM image",
       {send("R"), onWire("R"), reply(data(100, 7)), send("F"), pause(50), reply(data(156, 7)), onWire("RF"),
        reply(dump + erased(128)), onWire("RF" + Stop)},
       {{dump + erased(127), true}},
       1},
      {"a command clicked while F waits in vain goes out once F is late, after a stop",
       {send("F"), onWire("F"), send("R"), pause(500), onWire("F"), onWire("F" + Stop + "R"), reply(data(256, 7)),
        awaitRamImage()},
       {},
       1,
       lateAfter1s},
      {"a stray byte before the F is not part of it",
       {reply("\x01"), send("F"), onWire("F"), reply(dump + erased(128)), onWire("F" + Stop)},
       {{dump + erased(127), true}}},
      {"without an end mark, silence as long as the quiet time ends it and it is stored as it is",
       {send("F"), onWire("F"), reply(dump), pause(500), onWire("F"), onWire("F" + Stop)},
       {{dump, false}},
       0,
       quietFor1s},
      {"an endless flood ends at the buffer's size",
       {send("F"), onWire("F"), reply(data(SerialPort::ReadSize + 20000)), onWire("F" + Stop)},
       {{data(SerialPort::ReadSize), false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkOnPty line(c.timing);
    for (const Action& action : c.actions) {
      line.run(action);
      if (::testing::Test::HasFatalFailure()) return;
    }
    idleFor(300ms);  // nothing more may come of it
    EXPECT_EQ(line.readOuts, c.stored);
    EXPECT_EQ(line.ramImages, c.ramImages);
  }
}

// A series sends its "M" only when the link is idle; a click sends it at
// once. Either way, while the tail of a stopped dump still comes, the "M"
// does not go out: its answer would begin with erased memory (255).
TEST(LinkReadOut, NoCommandGoesOutWhileTheTailOfTheDumpStillComesAfterTheStop) {
  for (const bool clicked : {false, true}) {
    SCOPED_TRACE(clicked ? "M clicked during the tail" : "a series waiting for the link to be idle");
    LinkOnPty line;
    std::vector<int> measured;
    QObject::connect(&line.link, &LoggerLink::measurement, [&](std::uint8_t value) { measured.push_back(value); });
    // Erased memory comes without a pause until the stop has reached the logger, and some after it.
    for (const Action& action :
         {send("F"), onWire("F"), reply("\xE2\xCD\x85" + data(500) + erased(128)), trickleUntilStop()})
      ASSERT_NO_FATAL_FAILURE(line.run(action));
    if (clicked) line.link.send("M");
    // Pieces 20 ms apart keep the tail coming. A stall of this test longer
    // than the link's read interval is a pause on the line, after which the
    // "M" may rightly go: the tail ends there.
    QElapsedTimer sinceLastPiece;
    for (int piece = 0; piece < 5; ++piece) {
      sinceLastPiece.start();
      line.reply(erased(64));
      idleFor(20ms);
      if (sinceLastPiece.elapsed() >= SerialPort::DefaultReadIntervalMs) break;
      EXPECT_FALSE(line.link.idle()) << "piece " << piece;
      EXPECT_EQ(line.wire(), "F" + Stop) << "piece " << piece;
    }
    // Once the line has paused, it is idle, and the answer to "M" is the measurement.
    if (!clicked) {
      ASSERT_TRUE(waitUntil([&] { return line.link.idle(); }, 2s));
      line.link.send("M");
    }
    ASSERT_NO_FATAL_FAILURE(line.run(onWire("F" + Stop + "M")));
    line.reply("\x2A");
    ASSERT_TRUE(waitUntil([&] { return !measured.empty(); }, 2s));
    EXPECT_EQ(measured, std::vector<int>{42});
    EXPECT_EQ(line.readOuts.size(), 1u);
  }
}

TEST(LinkReadOut, TheStopGoesOutWhenTheLinkIsLeftMidReadOutAndNothingElseDoes) {
  sim::PtyLink pty;
  std::string wire;
  std::vector<std::string> logged;
  const auto logTo = [&](LoggerLink& link) {
    link.setLog([&](std::string_view message) { logged.emplace_back(message); });
  };
  {
    LoggerLink link;
    logTo(link);
    ASSERT_EQ(link.open(QString::fromStdString(pty.terminalPath()), 115200), SerialPort::Opened);
    link.send("F");
    link.startTicking();
    char buffer[16];
    ASSERT_TRUE(waitUntil([&] {
      const ssize_t n = ::read(pty.fd(), buffer, sizeof buffer);
      if (n > 0) wire.append(buffer, std::size_t(n));
      return wire == "F";
    }));
    ASSERT_EQ(::write(pty.fd(), "\x28\x28", 2), 2);
    EXPECT_EQ(link.send("R"), LoggerSession::Queued::Held);
  }
  char buffer[16];
  const ssize_t n = ::read(pty.fd(), buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(wire + std::string(buffer, std::size_t(n)), "F" + Stop);
  EXPECT_EQ(logged, (std::vector<std::string>{"PC->Velmar:  F", "PC->Velmar:  " + Stop,
                                              "PC->Velmar:  R (nicht gesendet: Programm beendet)"}));

  // Clicked just before leaving, with nothing owed: never sent, and the log says so.
  logged.clear();
  {
    LoggerLink link;
    logTo(link);
    ASSERT_EQ(link.open(QString::fromStdString(pty.terminalPath()), 115200), SerialPort::Opened);
    link.send("C");
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"PC->Velmar:  C (nicht gesendet: Programm beendet)"}));
}

TEST(PortProbe, AnswersWithinItsLimitsAndLetsThePortGo) {
  struct Case {
    const char* what;
    std::string answer;  // what the far end sends on "R"
    bool chatter;        // and it keeps sending
    bool answered, ramImage;
  };
  std::string ram(256, '\x10');
  ram[96] = 5, ram[97] = 13, ram[98] = 2;
  const Case cases[] = {
      {"a logger", ram, false, true, true},
      {"nothing", "", false, false, false},
      {"a device that never stops sending", std::string(64, 'x'), true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::PtyLink pty;
    PortProbe probe;
    std::optional<ProbeResult> result;
    QObject::connect(&probe, &PortProbe::finished, [&](const ProbeResult& r) { result = r; });
    probe.start(QString::fromStdString(pty.terminalPath()), 115200);
    ASSERT_TRUE(waitUntil(
        [&] {
          char command;
          if (::read(pty.fd(), &command, 1) == 1 || c.chatter) {
            if (!c.answer.empty()) [[maybe_unused]]
              const auto n = ::write(pty.fd(), c.answer.data(), c.answer.size());
            if (!c.chatter) return true;
          }
          idleFor(20ms);
          return result.has_value();
        },
        3s));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 3s));  // within the hard limit
    EXPECT_EQ(result->answered, c.answered);
    EXPECT_EQ(result->ramImage, c.ramImage);
    EXPECT_EQ(result->clock.has_value(), c.ramImage);
    SerialPort again;  // let go
    EXPECT_EQ(again.open(QString::fromStdString(pty.terminalPath()), 115200), SerialPort::Opened);
  }
}
