#pragma once
// A Windows-style INI file with private-profile semantics: a missing file,
// section or key reads as the default; writing creates the file, or replaces
// the key's value in place, or adds the key to its section, and leaves every
// other line of the file as it was. Section and key names match without
// regard to case.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace velmar {

class IniFile {
 public:
  explicit IniFile(QString path);

  QString readString(const QString& section, const QString& key, const QString& fallback) const;
  // A value that is not a whole 32-bit number reads as the fallback.
  std::int32_t readInteger(const QString& section, const QString& key, std::int32_t fallback) const;

  // Returns false when the file cannot be written; the old file is then intact.
  bool writeString(const QString& section, const QString& key, const QString& value);
  bool writeInteger(const QString& section, const QString& key, std::int32_t value);

 private:
  std::vector<std::string> readLines() const;

  QString path_;
};

}  // namespace velmar
