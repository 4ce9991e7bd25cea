#pragma once
#include <QString>

#include <cstdint>
#include <optional>

namespace velmar {

// Smallest sample value (byte below 128) in a flash file; 65535 when it holds
// no sample; nothing when the file cannot be read.
constexpr std::int32_t NoSampleValue = 65535;
std::optional<std::int32_t> scanValueRange(const QString& path);

}  // namespace velmar
