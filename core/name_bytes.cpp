/*
 * Maps file names between bytes and QString so that any byte sequence survives the trip.
 * nameFromBytes() keeps well-formed UTF-8 and turns each other byte into one escape character;
 * bytesOfName() undoes exactly that. shownName() replaces the escapes for display. filesIn() lists
 * a folder through POSIX calls on the raw bytes and hands back names made by nameFromBytes().
 */
#include "core/name_bytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace velmar {

namespace {

// Byte 0xFF becomes U+DCFF; bytes below 0x80 are always valid UTF-8 and never escaped.
constexpr char16_t EscapedByte = 0xDC00;  // + the byte, 0x80..0xFF

bool continuation(QByteArrayView bytes, qsizetype at, uchar low = 0x80, uchar high = 0xBF) {
  // Past the end counts as no continuation, so a sequence cut off at the end of the bytes has
  // length 0.
  if (at >= bytes.size()) return false;
  const auto byte = uchar(bytes[at]);
  return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is
// none (a stray byte, an overlong form, a surrogate, a cut sequence).
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at) {
  const auto lead = uchar(bytes[at]);
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they would only encode overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(bytes, at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 the second byte must be A0..BF, which rules out overlong forms; after ED it must be
    // 80..9F, which rules out the surrogates D800..DFFF.
    const uchar low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(bytes, at + 1, low, high) && continuation(bytes, at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0 the second byte must be 90..BF, which rules out overlong forms; after F4 it must be
    // 80..8F, which keeps the code point at or below U+10FFFF.
    const uchar low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(bytes, at + 1, low, high) && continuation(bytes, at + 2) && continuation(bytes, at + 3) ? 4 : 0;
  }
  return 0;
}

bool escapedByte(QChar c) { return c.unicode() >= EscapedByte + 0x80 && c.unicode() <= EscapedByte + 0xFF; }

bool endsWithCaseless(QByteArrayView name, QByteArrayView suffix) {
  return name.size() >= suffix.size() && name.last(suffix.size()).compare(suffix, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString nameFromBytes(QByteArrayView bytes) {
  QString name;
  name.reserve(bytes.size());
  for (qsizetype at = 0; at < bytes.size();) {
    const qsizetype length = sequenceLength(bytes, at);
    // Only the lead byte is escaped, and the next byte is tried again as a lead, so "\xFF\xFE"
    // becomes U+DCFF U+DCFE.
    if (length == 0) {
      name += QChar(char16_t(EscapedByte + uchar(bytes[at])));
      ++at;
      continue;
    }
    name += QString::fromUtf8(bytes.sliced(at, length));
    at += length;
  }
  return name;
}

QByteArray bytesOfName(QStringView name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  qsizetype runStart = 0;
  for (qsizetype at = 0; at < name.size(); ++at) {
    // The low half of a surrogate pair is a character, not a byte.
    if (name[at].isHighSurrogate() && at + 1 < name.size() && name[at + 1].isLowSurrogate()) {
      ++at;
      continue;
    }
    if (!escapedByte(name[at])) continue;
    // The ordinary text before the escape goes out as UTF-8, then the escape goes out as its
    // single byte.
    bytes += name.sliced(runStart, at - runStart).toUtf8();
    bytes += char(name[at].unicode() - EscapedByte);
    runStart = at + 1;
  }
  bytes += name.sliced(runStart).toUtf8();
  return bytes;
}

QString shownName(const QString& name) {
  QString shown = name;
  for (qsizetype at = 0; at < shown.size(); ++at) {
    if (shown[at].isHighSurrogate() && at + 1 < shown.size() && shown[at + 1].isLowSurrogate())
      ++at;
    else if (escapedByte(shown[at]))
      shown[at] = QChar::ReplacementCharacter;
  }
  return shown;
}

QStringList filesIn(const QString& folder, QByteArrayView suffix) {
  QStringList names;
  // The folder is opened by its original bytes, and the unique_ptr closes it on every return.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(bytesOfName(folder).constData()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const QByteArrayView name(entry->d_name);
    // A leading dot also drops "." and "..".
    if (name.startsWith('.') || !endsWithCaseless(name, suffix)) continue;
    struct stat info {};
    // A flags value of 0 follows symbolic links; a link whose target is gone fails stat and is
    // skipped.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
    names << nameFromBytes(name);
  }
  return names;
}

}  // namespace velmar
