// The cells of the tables written for other programs: a CSV text cell never
// starts a formula, a value cell stays a number, and a tab-separated row
// stays one line whatever a name holds.

#include <gtest/gtest.h>

#include "core/name_bytes.h"
#include "core/table_cells.h"

using namespace velmar;

TEST(TableCells, CsvTextThatWouldStartAFormulaIsShownAsTextAndAValueStaysANumber) {
  struct Case {
    const char* cell;
    const char* text;   // as a name or a note
    const char* value;  // as a number the program made
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\"", "\"=HYPERLINK(\"\"http://x\"\")\""},
      {"@SUM(1).pda", "'@SUM(1).pda", "@SUM(1).pda"},
      {"+49 30", "'+49 30", "+49 30"},
      {"-1,2", "'-1,2", "-1,2"},
      {"\tcmd", "'\tcmd", "\tcmd"},
      {"\rcmd", "\"'\rcmd\"", "\"\rcmd\""},
      {"a=1+2", "a=1+2", "a=1+2"},  // only the first character counts
      {"a;b", "\"a;b\"", "\"a;b\""},
      {"zwei\nZeilen", "\"zwei\nZeilen\"", "\"zwei\nZeilen\""},
      {"", "", ""},
      {"2026-12-08_09-30-00.pda", "2026-12-08_09-30-00.pda", "2026-12-08_09-30-00.pda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(csvText(QString::fromUtf8(c.cell)), c.text);
    EXPECT_EQ(csvValue(QString::fromUtf8(c.cell)), c.value);
  }
  // A name that is not UTF-8 is written with the replacement character.
  EXPECT_EQ(csvText(nameFromBytes("a\xFF.pda")), "a\xEF\xBF\xBD.pda");
}

TEST(TableCells, ATabSeparatedCellEscapesWhatWouldSplitTheRow) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\tb", "a\\tb"},          {"a\nb", "a\\nb"}, {"a\rb", "a\\rb"}, {"C:\\x\\t", "C:\\\\x\\\\t"},
      {"plain.pda", "plain.pda"}, {"=1+2", "=1+2"},  // no spreadsheet reads it
  };
  for (const auto& [cell, escaped] : cases) EXPECT_EQ(tabSeparatedCell(QString::fromUtf8(cell)), escaped) << cell;
  EXPECT_EQ(tabSeparatedLine({"a\tb", "", "c\\"}), "a\\tb\t\tc\\\\");
}
