// The alarm command line split into words as a POSIX shell splits them,
// and nothing else a shell does.

#include <gtest/gtest.h>

#include "core/shell_words.h"

using namespace velmar;

TEST(ShellWords, SplitsAsAPosixShellWithoutExpandingAnything) {
  struct Case {
    const char* line;
    QStringList words;
  };
  const Case cases[] = {
      {R"('two words' a\ b "x\"y")", {"two words", "a b", "x\"y"}},
      {"  /bin/alarm\t--laut  \n", {"/bin/alarm", "--laut"}},
      {"", {}},
      {"   ", {}},
      // Single quotes keep everything, a backslash too.
      {R"('a\b' 'say "hi"')", {R"(a\b)", R"(say "hi")"}},
      // In double quotes only \ " $ ` and a newline follow a backslash; before anything else it stays.
      {R"("\\ \" \$ \` \n \a")", {R"(\ " $ ` \n \a)"}},
      {"\"one\\\ntwo\"", {"onetwo"}},
      // Outside quotes a backslash keeps any next character; before a newline it joins the lines.
      {R"(\'a\' \" \\ \$HOME)", {"'a'", "\"", "\\", "$HOME"}},
      {"a\\\nb c \\\n d", {"ab", "c", "d"}},
      {"trailing\\", {"trailing\\"}},
      // Quotes join with what touches them; empty quotes are an empty word.
      {R"(pre'mid'"post" '' "")", {"premidpost", "", ""}},
      // Nothing is expanded: no variables, no commands, no globs, no ~, no operators.
      {R"($HOME "$HOME" `id` $(id) *.csv ~/x a;b > out | c &)",
       {"$HOME", "$HOME", "`id`", "$(id)", "*.csv", "~/x", "a;b", ">", "out", "|", "c", "&"}},
      {"/usr/bin/notify-send 'Kühlschrank' \"über 8 °C\"", {"/usr/bin/notify-send", "Kühlschrank", "über 8 °C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ShellWords split = splitShellWords(QString::fromUtf8(c.line));
    EXPECT_FALSE(split.error) << split.error->toStdString();
    EXPECT_EQ(split.words, c.words);
  }
}

TEST(ShellWords, AnUnterminatedQuoteIsAnErrorThatSaysWhere) {
  struct Case {
    const char* line;
    const char* told;
  };
  const Case cases[] = {
      {"/bin/alarm 'laut", "einfache Anführungszeichen an Stelle 12"},
      {R"(/bin/alarm "laut\")", "doppelte Anführungszeichen an Stelle 12"},
      {R"("it's' ok" 'and "this)", "einfache Anführungszeichen an Stelle 12"},
      {R"(a "b\)", "doppelte Anführungszeichen an Stelle 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ShellWords split = splitShellWords(QString::fromUtf8(c.line));
    ASSERT_TRUE(split.error);
    EXPECT_TRUE(split.error->contains(QString::fromUtf8(c.told))) << split.error->toStdString();
    EXPECT_TRUE(split.words.isEmpty());
  }
}
