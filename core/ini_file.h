#pragma once
// A Windows-style INI file with private-profile semantics: a missing file,
// section or key reads as the default; writing creates the file, or replaces
// the key's value in place, or adds the key to its section, and leaves every
// other line of the file as it was. Section and key names match without
// regard to case.
//
// The file keeps its bytes: it is written back in the encoding it came in
// (UTF-16 or UTF-8, with its byte-order mark if it had one; a file that is
// not valid UTF-8 is taken as 8-bit text, so every byte round-trips), and it
// is written only when a value really changes.

#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velmar {

class IniFile {
 public:
  static constexpr qint64 MaxSize = 1 << 20;  // a settings file is a few lines
  explicit IniFile(QString path);             // reads the file once

  // Why a file that exists could not be read (a directory, a device, a
  // FIFO, over 1 MB, no permission);
  // nothing when it was read or is simply not there yet.
  const std::optional<QString>& readError() const { return readError_; }

  QString readString(const QString& section, const QString& key, const QString& fallback) const;
  // A value that is not a whole 32-bit number reads as the fallback.
  std::int32_t readInteger(const QString& section, const QString& key, std::int32_t fallback) const;

  // Why `text` cannot stand in the file as a section, key or value: a line
  // end would end its line there and make the rest a line of its own (a
  // section, a key), and a NUL ends the text for many readers.
  static std::optional<QString> refusal(const QString& text);

  // Changes a value in memory; save() writes the file if anything changed.
  // One that refusal() refuses changes nothing, and every save() after it
  // fails, writing nothing: a set of values goes in whole or not at all.
  void setString(const QString& section, const QString& key, const QString& value);
  // Returns false when a value was refused, or the file cannot be written
  // (or could not be read, so that writing would lose what it holds); the
  // old file is then intact, and saveError() says why.
  bool save();
  const std::optional<QString>& saveError() const { return saveError_; }
  // setString and save in one.
  bool writeString(const QString& section, const QString& key, const QString& value);
  bool writeInteger(const QString& section, const QString& key, std::int32_t value);

 private:
  QString path_;
  QStringList lines_;  // without their '\n'; a CR stays at the end
  QStringConverter::Encoding encoding_ = QStringConverter::Utf8;
  bool byteOrderMark_ = false;
  bool changed_ = false;
  std::optional<QString> readError_;
  std::optional<QString> refused_;  // why a value was not set
  std::optional<QString> saveError_;
};

}  // namespace velmar
