/*
 * Reads and rewrites an INI file as a list of raw lines split on '\n', loaded afresh for every
 * read and write. parseLine sorts a line into section, entry or other. locate walks the lines to
 * find the first section of the given name and the key within it. readString and writeString act
 * on what locate returns, and a write replaces the whole file through QSaveFile.
 */
#include "app/ini_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <optional>

namespace velmar {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Carriage return counts as blank, so a CRLF line's trailing '\r' never reaches a name or value.
std::string_view trimmed(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Case folding covers ASCII only: adding 32 maps 'A'..'Z' to 'a'..'z', and any other byte, UTF-8
// included, must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// The parts of one line that matter for lookups.
struct ParsedLine {
  enum Kind { Other, Section, Entry } kind = Other;
  std::string_view name;   // section or key
  std::string_view value;  // entries only
};

// Comments, blank lines, a '[' without ']' and a line without '=' parse as Other, which lookups
// skip. For example, "  Port = 'COM1' \r" gives Entry "Port" with value COM1.
ParsedLine parseLine(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() == ';' || line.front() == '#') return {};
  if (line.front() == '[') {
    const auto close = line.find(']');
    if (close == std::string_view::npos) return {};
    return {ParsedLine::Section, trimmed(line.substr(1, close - 1)), {}};
  }
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  std::string_view value = trimmed(line.substr(equals + 1));
  // Like the Windows profile functions: one pair of surrounding quotes goes.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return {ParsedLine::Entry, trimmed(line.substr(0, equals)), value};
}

// Where a key lives in the file, or where it would go.
struct Location {
  std::optional<std::size_t> sectionLine;
  std::optional<std::size_t> keyLine;
  std::size_t lastEntryLine = 0;  // last non-blank line of the section
};

// lastEntryLine starts at the header, so a section without entries gets new keys right under it.
// Blank lines do not move it, so an added key follows the last entry, not the blank lines before
// the next section.
Location locate(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
  Location where;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = parseLine(lines[i]);
    if (parsed.kind == ParsedLine::Section) {
      if (inSection) break;  // the first section of that name is the one used
      inSection = sameName(parsed.name, section);
      if (inSection) where.sectionLine = where.lastEntryLine = i;
      continue;
    }
    if (!inSection) continue;
    if (!trimmed(lines[i]).empty()) where.lastEntryLine = i;
    if (parsed.kind == ParsedLine::Entry && sameName(parsed.name, key)) {
      where.keyLine = i;
      break;
    }
  }
  return where;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

std::vector<std::string> IniFile::readLines() const {
  QFile file(path_);
  std::vector<std::string> lines;
  // An unreadable or missing file yields no lines, so reads give the fallback and a write starts a
  // new file.
  if (!file.open(QIODevice::ReadOnly)) return lines;
  const QByteArray content = file.readAll();
  std::string_view rest(content.constData(), std::size_t(content.size()));
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // A final '\n' ends the last line without adding an empty one.
    lines.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const {
  std::vector<std::string> lines = readLines();
  // The BOM is removed only from this copy, so a section header on the first line is still
  // recognised.
  if (!lines.empty() && lines.front().starts_with(Utf8Bom)) lines.front().erase(0, Utf8Bom.size());
  const Location where = locate(lines, section.toStdString(), key.toStdString());
  if (!where.keyLine) return fallback;
  const std::string_view value = parseLine(lines[*where.keyLine]).value;
  return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

std::int32_t IniFile::readInteger(const QString& section, const QString& key, std::int32_t fallback) const {
  const std::string text = readString(section, key, {}).toStdString();
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, a '+' sign, trailing characters ("12abc") and values outside 32 bits
  // ("2147483648") all give the fallback.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  std::vector<std::string> lines = readLines();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  // One line ending in '\r' is enough for every added line to get "\r" too, before the '\n' that
  // each line gets when written.
  const bool crlf = std::any_of(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.ends_with('\r'); });
  const std::string lineEnd = crlf ? "\r" : "";

  // Lookups ignore a BOM; the line keeps it.
  std::vector<std::string> plain = lines;
  if (!plain.empty() && plain.front().starts_with(Utf8Bom)) plain.front().erase(0, Utf8Bom.size());
  const std::string keyText = key.toStdString();
  const std::string entry = keyText + "=" + value.toStdString() + lineEnd;
  const Location where = locate(plain, section.toStdString(), keyText);
  if (where.keyLine) {
    // Only the first line can carry the BOM, so only a key on that line has it put back.
    const bool bom = *where.keyLine == 0 && lines.front().starts_with(Utf8Bom);
    lines[*where.keyLine] = (bom ? std::string(Utf8Bom) : std::string()) + entry;
  } else if (where.sectionLine) {
    lines.insert(lines.begin() + std::ptrdiff_t(where.lastEntryLine + 1), entry);
  } else {
    // A blank line separates a new section from a non-blank last line.
    if (!lines.empty() && !trimmed(lines.back()).empty()) lines.push_back(lineEnd);
    lines.push_back("[" + section.toStdString() + "]" + lineEnd);
    lines.push_back(entry);
  }

  // QSaveFile writes aside and replaces the file only at commit, so a failed open or write leaves
  // it untouched.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (const std::string& line : lines) {
    file.write(line.data(), qint64(line.size()));
    file.write("\n", 1);
  }
  return file.commit();
}

bool IniFile::writeInteger(const QString& section, const QString& key, std::int32_t value) {
  return writeString(section, key, QString::number(value));
}

}  // namespace velmar
