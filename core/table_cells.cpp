/*
 * Escapes single cells for the two table forms the program writes. Both forms pass the text
 * through shownName, and they differ only in how they protect separators, line ends and formula
 * starts.
 */
#include "core/table_cells.h"

#include "core/name_bytes.h"

namespace velmar {

QByteArray csvText(const QString& text) {
  static constexpr QStringView FormulaStarts = u"=+-@\t\r";
  // The apostrophe goes in before quoting, so "=1;2" is written as "'=1;2" wrapped in quotes.
  if (!text.isEmpty() && FormulaStarts.contains(text.front())) return csvValue(u'\'' + text);
  return csvValue(text);
}

QByteArray csvValue(const QString& text) {
  QByteArray field = shownName(text).toUtf8();
  if (!field.contains(';') && !field.contains('"') && !field.contains('\n') && !field.contains('\r')) return field;
  // Inner quotes are doubled: a"b is written as "a""b".
  return '"' + field.replace('"', "\"\"") + '"';
}

QString tabSeparatedCell(const QString& text) {
  QString cell;
  cell.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'\\': cell += u"\\\\"; break;
      case u'\t': cell += u"\\t"; break;
      case u'\n': cell += u"\\n"; break;
      case u'\r': cell += u"\\r"; break;
      default: cell += c;
    }
  }
  // Applied after escaping, so the backslashes added above are kept as they are.
  return shownName(cell);
}

QString tabSeparatedLine(const QStringList& cells) {
  QStringList escaped;
  escaped.reserve(cells.size());
  for (const QString& cell : cells) escaped << tabSeparatedCell(cell);
  return escaped.join(u'\t');
}

}  // namespace velmar
