// What raw values mean, from velmar.ini's [Messgroesse]: a table of
// settings, each with what raw 0, 40 and 127 become, or why it cannot work.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/ini_file.h"
#include "core/quantity.h"
#include "tests/test_support.h"

using namespace velmar;

TEST(Quantity, ScalesRawValuesAsTheSettingsSay) {
  struct Case {
    const char* what;
    QByteArray section;  // the lines after [Messgroesse]; null: no section at all
    const char* raw0;    // raw 0, 40 and 127 with the unit; nullptr: raw values are shown
    const char* raw40;
    const char* raw127;
    const char* title;
    const char* error;  // part of the message; nullptr: none
  };
  // Rising case, worked: (0, -20) to (127, 107) has slope 1, so raw 40 gives 20 and raw 127 gives
  // 107, shown with one decimal and a decimal comma when nachkomma is absent. Falling case: (0,
  // 100) to (100, 0) extrapolates past roh2, so raw 40 gives 60 and raw 127 gives -27.
  const Case cases[] = {
      {"no section: raw values", {}, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"rising", "name=Temperatur\neinheit=°C\nroh1=0\nwert1=-20\nroh2=127\nwert2=107\n", "-20,0 °C", "20,0 °C",
       "107,0 °C", "Temperatur [°C]", nullptr},
      {"falling", "name=Abstand\neinheit=cm\nroh1=0\nwert1=100\nroh2=100\nwert2=0\nnachkomma=0\n", "100 cm", "60 cm",
       "-27 cm", "Abstand [cm]", nullptr},
      {"fractional, decimal comma", "einheit=V\nroh1=0\nwert1=0\nroh2=127\nwert2=5,08\nnachkomma=2\n", "0,00 V",
       "1,60 V", "5,08 V", "Wert [V]", nullptr},
      {"decimal point, limits", "einheit=bar\nwert2=12.7\nuntergrenze=1,5\nobergrenze=10\n", "0,0 bar", "4,0 bar",
       "12,7 bar", "Wert [bar]", nullptr},
      {"missing keys: raw values in the unit", "name=Pegel\n", "0,0", "40,0", "127,0", "Pegel", nullptr},
      {"text where a number belongs", "roh1=null\n", nullptr, nullptr, nullptr, nullptr, "roh1 ist keine Zahl"},
      {"the same raw value twice", "roh1=5\nroh2=5\n", nullptr, nullptr, nullptr, nullptr, "verschieden"},
      {"decimals that cannot be", "nachkomma=1,5\n", nullptr, nullptr, nullptr, nullptr, "nachkomma"},
      {"a scale that overflows", "wert1=-1e308\nwert2=1e308\n", nullptr, nullptr, nullptr, nullptr, "endlichen"},
      {"raw values too close for the scale", "roh2=1e-320\n", nullptr, nullptr, nullptr, nullptr, "endlichen"},
      {"limits the wrong way round", "untergrenze=8\nobergrenze=2\n", nullptr, nullptr, nullptr, nullptr,
       "untergrenze liegt über obergrenze"},
      {"a limit on a flat scale", "wert1=5\nwert2=5\nobergrenze=6\n", nullptr, nullptr, nullptr, nullptr, "obergrenze"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString path = dir.filePath("velmar.ini");
    // A null section writes no [Messgroesse] header at all; in this table that is the only case
    // with neither a quantity nor an error. The case with only name=Pegel still scales, one to
    // one.
    test::writeFile(path,
                    "[Default]\ncomport=COM1\n" + (c.section.isNull() ? QByteArray() : "[Messgroesse]\n" + c.section));
    const QuantitySetting setting = readQuantity(IniFile(path));
    // The error and the quantity are checked separately, so a setting that reports an error yet
    // still offers a scale fails the ASSERT below.
    EXPECT_EQ(setting.error.isEmpty(), c.error == nullptr) << setting.error.toStdString();
    if (c.error) {
      EXPECT_TRUE(setting.error.contains(QString::fromUtf8(c.error))) << setting.error.toStdString();
    }
    // ASSERT rather than EXPECT, because the lines after it dereference the optional quantity.
    ASSERT_EQ(setting.quantity.has_value(), c.raw0 != nullptr);
    if (!setting.quantity) continue;
    EXPECT_EQ(setting.quantity->withUnit(0), QString::fromUtf8(c.raw0));
    EXPECT_EQ(setting.quantity->withUnit(40), QString::fromUtf8(c.raw40));
    EXPECT_EQ(setting.quantity->withUnit(127), QString::fromUtf8(c.raw127));
    // The title is the name with the unit in brackets; without a name it falls back to "Wert", and
    // without a unit the brackets are left out, as the "Pegel" case shows.
    EXPECT_EQ(setting.quantity->title(), QString::fromUtf8(c.title));
  }
}

TEST(Quantity, ReadsLimitsOnlyWhereTheyAreSet) {
  QTemporaryDir dir;
  // obergrenze uses a decimal comma, and untergrenze is present but empty. The empty value counts
  // as unset, not as zero or an error.
  test::writeFile(dir.filePath("velmar.ini"), "[Messgroesse]\neinheit=bar\nobergrenze=9,5\nuntergrenze=\n");
  const auto quantity = readQuantity(IniFile(dir.filePath("velmar.ini"))).quantity;
  ASSERT_TRUE(quantity.has_value());
  EXPECT_EQ(quantity->upper, 9.5);
  EXPECT_FALSE(quantity->lower.has_value());
}

TEST(Quantity, AValueOnALimitIsInsideWhateverTheScalesArithmetic) {
  struct Case {
    const char* what;
    double raw1, value1, raw2, value2;
    std::optional<double> lower, upper;
    double raw;
    Quantity::Side side;
  };
  // Worked: 0.2 + (30 - 20) * 1.0 / 100 in doubles lands a rounding step above 0.3, and raw 3 on
  // the 0–12.7 scale lands a step below it. The expected Inside shows that both still count as on
  // the limit. Raw 4 gives 0.4, clearly above.
  const Case cases[] = {
      {"0,3 reached as 0.30000000000000004", 20, 0.2, 120, 1.2, std::nullopt, 0.3, 30, Quantity::Side::Inside},
      {"0,3 reached as 0.29999999999999993", 0, 0, 127, 12.7, 0.3, std::nullopt, 3, Quantity::Side::Inside},
      {"just above", 0, 0, 127, 12.7, std::nullopt, 0.3, 4, Quantity::Side::Above},
      {"a falling scale: the larger raw value is below", 0, 100, 100, 0, 40, std::nullopt, 61, Quantity::Side::Below},
      {"a falling scale, on the limit", 0, 100, 100, 0, 40, std::nullopt, 60, Quantity::Side::Inside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quantity quantity;
    // The fields are set directly, bypassing readQuantity and its checks; decimals, name and unit
    // keep their defaults.
    quantity.raw1 = c.raw1, quantity.value1 = c.value1, quantity.raw2 = c.raw2, quantity.value2 = c.value2;
    quantity.lower = c.lower, quantity.upper = c.upper;
    EXPECT_EQ(quantity.sideOf(c.raw), c.side);
  }
}
