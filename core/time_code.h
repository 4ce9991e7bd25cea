#pragma once
// The one-byte time codes, used both in the set-clock frame the PC sends and
// in the logger's flash stream, the weekday tables, and what one byte of the
// flash stream is.

#include <array>
#include <cstdint>
#include <string_view>

namespace velmar {

// Weekday index: 1 = Monday ... 7 = Sunday, 0 = no weekday.
constexpr int WeekdayCount = 8;
extern const std::array<std::string_view, WeekdayCount> EnglishWeekdayKeys;
extern const std::array<std::string_view, WeekdayCount> GermanWeekdays;

constexpr std::uint8_t MinuteBase = 0x80;
constexpr std::uint8_t HourBase = 0xC0;
constexpr std::uint8_t DayBase = 0xE0;

constexpr std::uint8_t encodeMinute(int minute) { return std::uint8_t(MinuteBase + minute); }
constexpr std::uint8_t encodeHour(int hour) { return std::uint8_t(HourBase + hour); }
constexpr std::uint8_t encodeWeekday(int index) { return std::uint8_t(DayBase + index); }

// What one byte of the flash stream is.
enum class FlashByteKind { Sample, Minute, Hour, Weekday, Meaningless };

struct FlashByte {
  FlashByteKind kind;
  int value;  // the sample, minute, hour or weekday index; 0 when meaningless
};

// A byte below 0x80 is a measured value; everything above is a marker.
constexpr bool isSample(std::uint8_t byte) { return byte < 0x80; }

// Inline: the index decodes every marker of a recording.
constexpr FlashByte decodeFlashByte(std::uint8_t byte) {
  if (isSample(byte)) return {FlashByteKind::Sample, byte};
  if (byte <= 0xBB) return {FlashByteKind::Minute, byte & 0x7F};
  if (byte >= 0xC0 && byte <= 0xD7) return {FlashByteKind::Hour, byte & 0x1F};
  if (byte >= 0xE0 && byte <= 0xE7) return {FlashByteKind::Weekday, byte & 0x0F};
  return {FlashByteKind::Meaningless, 0};
}

}  // namespace velmar
