#pragma once
// Whole-file writes that never leave a half-written target: the bytes go to
// a temporary file beside the target, which is then renamed over it.

#include <QString>

#include <optional>

namespace velmar {

// Each returns nothing on success, else the reason in words.
std::optional<QString> writeFileAtomically(const QString& target, const char* data, qint64 size);
std::optional<QString> copyFileAtomically(const QString& source, const QString& target);

}  // namespace velmar
