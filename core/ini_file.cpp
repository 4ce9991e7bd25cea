#include "core/ini_file.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

#include "core/file_copy.h"
#include "core/regular_file.h"

namespace velmar {

namespace {

const QByteArray Utf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

QStringView trimmed(QStringView text) {
  const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; };
  while (!text.isEmpty() && isBlank(text.front())) text = text.mid(1);
  while (!text.isEmpty() && isBlank(text.back())) text.chop(1);
  return text;
}

// ASCII-only case folding, as the profile functions match names.
bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The parts of one line that matter for lookups.
struct ParsedLine {
  enum Kind { Other, Section, Entry } kind = Other;
  QStringView name;   // section or key
  QStringView value;  // entries only
};

ParsedLine parseLine(QStringView line) {
  line = trimmed(line);
  if (line.isEmpty() || line.front() == u';' || line.front() == u'#') return {};
  if (line.front() == u'[') {
    const auto close = line.indexOf(u']');
    if (close < 0) return {};
    return {ParsedLine::Section, trimmed(line.mid(1, close - 1)), {}};
  }
  const auto equals = line.indexOf(u'=');
  if (equals < 0) return {};
  QStringView value = trimmed(line.mid(equals + 1));
  // Like the Windows profile functions: one pair of surrounding quotes goes.
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  return {ParsedLine::Entry, trimmed(line.first(equals)), value};
}

// Where a key lives in the file, or where it would go.
struct Location {
  std::optional<qsizetype> sectionLine;
  std::optional<qsizetype> keyLine;
  qsizetype lastEntryLine = 0;  // last non-blank line of the section
};

Location locate(const QStringList& lines, QStringView section, QStringView key) {
  Location where;
  bool inSection = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = parseLine(lines[i]);
    if (parsed.kind == ParsedLine::Section) {
      if (inSection) break;  // the first section of that name is the one used
      inSection = sameName(parsed.name, section);
      if (inSection) where.sectionLine = where.lastEntryLine = i;
      continue;
    }
    if (!inSection) continue;
    if (!trimmed(lines[i]).isEmpty()) where.lastEntryLine = i;
    if (parsed.kind == ParsedLine::Entry && sameName(parsed.name, key)) {
      where.keyLine = i;
      break;
    }
  }
  return where;
}

// The encoding a file's bytes are in: UTF-16 by its byte-order mark, UTF-8
// when every byte fits, 8-bit text (as an old Windows editor saved it) otherwise.
QStringConverter::Encoding detectEncoding(const QByteArray& content) {
  if (content.startsWith("\xFF\xFE")) return QStringConverter::Utf16LE;
  if (content.startsWith("\xFE\xFF")) return QStringConverter::Utf16BE;
  QStringDecoder utf8(QStringConverter::Utf8);
  const QString ignored = utf8(content);
  return utf8.hasError() ? QStringConverter::Latin1 : QStringConverter::Utf8;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {
  // Only a regular file of sensible size: a FIFO, a device or a runaway file
  // is named as unusable and, since it was not read, never written either.
  ReadableFile file = openRegularFile(QFile::encodeName(path_));
  if (file.missing) return;
  if (file.error) {
    readError_ = file.error;
    return;
  }
  if (file.size > MaxSize) {
    readError_ = QStringLiteral("Die Datei ist größer als 1 MB");
    return;
  }
  QByteArray content;
  if ((readError_ = readWhole(file, content))) return;
  // A UTF-8 mark is set aside first: a file with one and a stray 8-bit byte
  // is 8-bit text behind its mark.
  const bool utf8Mark = content.startsWith(Utf8Mark);
  const QByteArray body = utf8Mark ? content.mid(Utf8Mark.size()) : content;
  encoding_ = detectEncoding(body);
  const bool utf16 = encoding_ == QStringConverter::Utf16LE || encoding_ == QStringConverter::Utf16BE;
  byteOrderMark_ = utf16 || utf8Mark;
  QStringDecoder decoder(encoding_);  // drops a UTF-16 mark; save() puts marks back
  const QString text = decoder(body);
  if (!text.isEmpty()) lines_ = text.split(u'\n');
  if (!lines_.isEmpty() && lines_.back().isEmpty()) lines_.pop_back();  // the file's last line end
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const {
  const Location where = locate(lines_, section, key);
  if (!where.keyLine) return fallback;
  return parseLine(lines_[*where.keyLine]).value.toString();
}

std::int32_t IniFile::readInteger(const QString& section, const QString& key, std::int32_t fallback) const {
  bool ok = false;
  const std::int32_t value = readString(section, key, {}).toInt(&ok, 10);
  return ok ? value : fallback;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  setString(section, key, value);
  return save();
}

std::optional<QString> IniFile::refusal(const QString& text) {
  if (text.contains(u'\r') || text.contains(u'\n'))
    return QStringLiteral(
        "Ein Zeilenumbruch (CR oder LF) kann in der Einstellungsdatei nicht stehen: "
        "mit ihm finge eine neue Zeile an.");
  if (text.contains(QChar(u'\0'))) return QStringLiteral("Ein NUL-Zeichen kann in der Einstellungsdatei nicht stehen.");
  return std::nullopt;
}

void IniFile::setString(const QString& section, const QString& key, const QString& value) {
  if (refused_) return;
  for (const QString* text : {&section, &key, &value})
    if ((refused_ = refusal(*text))) return;
  const bool crlf = std::any_of(lines_.begin(), lines_.end(), [](const QString& l) { return l.endsWith(u'\r'); });
  const QString lineEnd = crlf ? QStringLiteral("\r") : QString();
  const QString entry = key + u'=' + value + lineEnd;
  const Location where = locate(lines_, section, key);
  if (where.keyLine) {
    if (parseLine(lines_[*where.keyLine]).value == value) return;  // nothing to change
    lines_[*where.keyLine] = entry;
  } else if (where.sectionLine) {
    lines_.insert(where.lastEntryLine + 1, entry);
  } else {
    if (!lines_.isEmpty() && !trimmed(lines_.back()).isEmpty()) lines_.push_back(lineEnd);
    lines_.push_back(u'[' + section + u']' + lineEnd);
    lines_.push_back(entry);
  }
  changed_ = true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, std::int32_t value) {
  return writeString(section, key, QString::number(value));
}

bool IniFile::save() {
  saveError_ = refused_;
  if (refused_) return false;
  if (!changed_) return true;
  if (readError_) {
    saveError_ = QStringLiteral("Die Datei konnte nicht gelesen werden: %1").arg(*readError_);
    return false;
  }
  const bool utf16 = encoding_ == QStringConverter::Utf16LE || encoding_ == QStringConverter::Utf16BE;
  QStringEncoder encoder(encoding_,
                         byteOrderMark_ && utf16 ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
  QByteArray content = byteOrderMark_ && !utf16 ? Utf8Mark : QByteArray();
  for (const QString& line : lines_) content += encoder(line + u'\n');
  if ((saveError_ = writeFileAtomically(path_, content.constData(), content.size()))) return false;
  changed_ = false;
  return true;
}

}  // namespace velmar
