#pragma once
// Whole-file writes that never leave a half-written target: the bytes go to
// a temporary file beside the target, which is then renamed over it.

#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>

namespace velmar {

// Each returns nothing on success, else the reason in words.
// `produce` writes the content and says whether all of it was written.
std::optional<QString> writeAtomically(const QString& target, const std::function<bool(QIODevice&)>& produce);
std::optional<QString> writeFileAtomically(const QString& target, const char* data, qint64 size);
std::optional<QString> copyFileAtomically(const QString& source, const QString& target);

}  // namespace velmar
