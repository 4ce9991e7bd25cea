/*
 * Splits a line in a single pass, character by character, building the current word. inWord marks
 * that a word has begun even while it is empty, so '' still yields a word. An unclosed quote stops
 * the pass with its 1-based position, and the words are cleared.
 */
#include "core/shell_words.h"

namespace velmar {

namespace {
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }
}  // namespace

ShellWords splitShellWords(QStringView line) {
  ShellWords result;
  QString word;
  bool inWord = false;  // '' and "" make an empty word
  const qsizetype size = line.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = line[i];
    if (isBlank(c)) {
      // std::exchange hands the word over and leaves an empty one behind.
      if (inWord) result.words << std::exchange(word, QString());
      inWord = false;
      continue;
    }
    if (c == u'\\') {
      if (i + 1 == size) {
        word += c;  // nothing to escape: kept, as a shell keeps it
      } else if (line[++i] != u'\n') {
        word += line[i];
      } else if (!inWord) {
        continue;  // a joined line between words starts none
      }
      inWord = true;
      continue;
    }
    inWord = true;
    if (c == u'\'') {
      // Inside single quotes there are no escapes: everything up to the next ' is copied as it is.
      const qsizetype end = line.indexOf(u'\'', i + 1);
      if (end < 0) {
        result.error = QStringLiteral("das einfache Anführungszeichen an Stelle %1 wird nicht geschlossen").arg(i + 1);
        break;
      }
      word += line.mid(i + 1, end - i - 1);
      i = end;
      continue;
    }
    if (c == u'"') {
      const qsizetype open = i;
      for (++i; i < size && line[i] != u'"'; ++i) {
        // A backslash before any other character stays together with it, so "a\b" gives a\b.
        if (line[i] == u'\\' && i + 1 < size) {
          const QChar next = line[i + 1];
          if (next == u'\n') {
            ++i;
            continue;
          }
          if (next == u'\\' || next == u'"' || next == u'$' || next == u'`') {
            word += next;
            ++i;
            continue;
          }
        }
        word += line[i];
      }
      // The loop ran to the end without finding the closing quote.
      if (i == size) {
        result.error =
            QStringLiteral("das doppelte Anführungszeichen an Stelle %1 wird nicht geschlossen").arg(open + 1);
        break;
      }
      continue;
    }
    word += c;
  }
  if (result.error) {
    result.words.clear();
    return result;
  }
  if (inWord) result.words << word;
  return result;
}

}  // namespace velmar
