#pragma once
#include <QIODevice>

#include <cstdint>
#include <span>

namespace velmar {

// Smallest sample value (byte below 128) in a flash stream, read from its
// current position; 65535 when it holds no sample.
constexpr std::int32_t NoSampleValue = 65535;
std::int32_t scanValueRange(QIODevice& flash);
std::int32_t scanValueRange(std::span<const std::uint8_t> flash);

}  // namespace velmar
