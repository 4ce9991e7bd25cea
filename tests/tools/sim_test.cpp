/*
 * Tests the simulator. They feed the command parser one byte at a time and check the commands and
 * their parameters. They also check the layout of the demo flash and that the RAM image's clock
 * moves on from the time that was set.
 */
#include <gtest/gtest.h>

#include "link/protocol.h"
#include "tools/sim/command_parser.h"
#include "tools/sim/logger_model.h"

using namespace velmar;
using velmar::sim::Command;

TEST(SimCommandParser, SplitsUnframedCommandsEvenWhenTheyArriveInPieces) {
  sim::CommandParser parser;
  std::vector<Command> commands;
  const std::string stream =
      std::string("F1PxM") + setClockFrame(0xE2, 0xCD, 0x85) + "\x1B" + "R" + command::StopTraffic + "LP6PC";
  // Single-byte feeds split every multi-byte command, so the parser must hold partial input across
  // calls.
  for (char byte : stream) {
    const auto found = parser.feed(std::string(1, byte));
    commands.insert(commands.end(), found.begin(), found.end());
  }
  const Command::Kind expected[] = {Command::ReadFlash,    Command::StartLogging, Command::Measure,
                                    Command::SetClock,     Command::ReadRam,      Command::Stop,
                                    Command::StartLogging, Command::StartLogging, Command::Erase};
  ASSERT_EQ(commands.size(), std::size(expected));
  for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(commands[i].kind, expected[i]) << i;
  EXPECT_EQ(commands[1].intervalSeconds, 1);
  // Stamp bytes carry offsets: 0xE2−0xE0 gives weekday 2, 0xCD−0xC0 gives hour 13, and 0x85−0x80
  // gives minute 5.
  EXPECT_EQ(commands[3].weekday, 2);
  EXPECT_EQ(commands[3].hour, 13);
  EXPECT_EQ(commands[3].minute, 5);
  EXPECT_EQ(commands[6].intervalSeconds, 60);
  EXPECT_EQ(commands[7].intervalSeconds, 6);
}

TEST(SimLogger, DemoFlashHoldsStampedSamplesThenErasedMemory) {
  const std::string flash = sim::demoFlash(1, 8192);
  ASSERT_EQ(flash.size(), 8192u);
  // Monday 08:00, then the first sample.
  EXPECT_EQ(std::uint8_t(flash[0]), 0xE1);
  EXPECT_EQ(std::uint8_t(flash[1]), 0xC8);
  EXPECT_EQ(std::uint8_t(flash[2]), 0x80);
  // A sample byte stays below 0x80, unlike the marker bytes.
  EXPECT_LT(std::uint8_t(flash[3]), 0x80);
  const std::size_t samples = 1440, stamps = samples / sim::LoggerModel::SamplesPerStamp;
  // One day at one minute gives 1440 samples, plus three bytes for each stamp. Everything after
  // those bytes must be 0xFF.
  const std::size_t used = samples + 3 * stamps;
  EXPECT_NE(std::uint8_t(flash[used - 1]), 0xFF);
  EXPECT_EQ(flash.find_first_not_of(char(0xFF), used), std::string::npos);
}

TEST(SimLogger, RamImageCarriesTheClockThatWasSet) {
  sim::LoggerModel logger;
  logger.setClock({2, 13, 5}, 100);
  // The clock is set at 13:05, and 3720 s later it reads 14:07 on the same weekday.
  const std::string ram = logger.ramImage(100 + 3600 + 120);
  EXPECT_EQ(ram.size(), RamImageSize);
  EXPECT_EQ(ram[RamMinuteIndex], 7);
  EXPECT_EQ(ram[RamHourIndex], 14);
  EXPECT_EQ(ram[RamWeekdayIndex], 2);
}
