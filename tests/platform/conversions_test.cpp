// Conversions and Format patterns of automation values, in the C locale and,
// where the locale data can be compiled, in two other locales.
#include "platform/conversions.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/date_text.h"
#include "platform/error.h"
#include "platform/short_date.h"

namespace tallyleaf::platform {

// Readable failure messages for dates.
void PrintTo(Date date, std::ostream* out) { *out << "Date{" << date.value << "}"; }

namespace {

// Runs the calling thread in `name`'s locale for the guard's life.
class ThreadLocale {
public:
    // newlocale answers null for a locale that is not available. Nothing is switched then, ok() is
    // false and the destructor has nothing to undo.
    explicit ThreadLocale(const char* name) : locale_(newlocale(LC_ALL_MASK, name, nullptr)) {
        // uselocale returns what the thread used before, which the destructor needs to put back.
        if (locale_ != nullptr) previous_ = uselocale(locale_);
    }
    ~ThreadLocale() {
        if (locale_ == nullptr) return;
        // Switch back first: a locale must not be freed while a thread still uses it.
        uselocale(previous_);
        freelocale(locale_);
    }
    // A copy would restore and free the same locale a second time.
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;
    bool ok() const { return locale_ != nullptr; }

private:
    locale_t locale_;
    // For a thread without a locale of its own this is LC_GLOBAL_LOCALE, which uselocale accepts
    // back like any other.
    locale_t previous_ = nullptr;
};

// Sets the process locale, as a host does with setlocale(LC_ALL, ""), for
// the guard's life. (newlocale would leak its search path when LOCPATH is set.)
class ProcessLocale {
public:
    // With a null name setlocale only queries. The answer is copied because a later setlocale call
    // may overwrite its buffer, and it is taken before the body changes anything.
    explicit ProcessLocale(const std::string& name) : previous_(setlocale(LC_ALL, nullptr)) {
        // A name that is not available leaves the process locale as it was, so callers have to
        // check ok().
        ok_ = setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~ProcessLocale() { setlocale(LC_ALL, previous_.c_str()); }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// The error number `run` throws, 0 when it throws none.
template <typename F>
int ErrorOf(F run) {
    // Only Error is caught; any other exception escapes and fails the test.
    try {
        run();
    } catch (const Error& e) {
        // Checked on the way for each error: its text must be the standard description of its
        // number.
        EXPECT_EQ(e.description(), Error::StandardDescription(e.number()));
        return e.number();
    }
    return 0;
}

// Lets a date stand directly in the tables of Variants below; the time defaults to midnight.
Variant OnDate(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return FromCivil(y, m, d, h, n, s); }

class ConversionsTest : public testing::Test {
protected:
    // Holds the thread in the C locale while a test runs, so the expected texts do not depend on
    // the user's settings. A thread's locale overrides the process locale, which is why the tests
    // that use ProcessLocale do not build on this fixture.
    ThreadLocale c_{"C"};
};

TEST_F(ConversionsTest, FormatsTwoDecimalsFromFifteenDigits) {
    // 2.675 is stored as slightly less, 2.67499999..., and would print as 2.67. Taken to fifteen
    // significant digits first, it is 2.675 again and its half rounds away from zero, to 2.68, or
    // -2.68 when negative. A result of zero has no minus sign: -0.001 gives 0.00, while -0.005
    // gives -0.01. True counts as -1, Null gives an empty text, and a text that is no number comes
    // back unchanged.
    struct Case {
        Variant value;
        const char* expected;
    } cases[] = {
        {2.675, "2.68"},
        {1.005, "1.01"},
        {0.125, "0.13"},
        {-2.675, "-2.68"},
        {-0.001, "0.00"},
        {-0.005, "-0.01"},
        {0.0049, "0.00"},
        {1234567.891, "1234567.89"},
        {0.0, "0.00"},
        {999.995, "1000.00"},
        {0.1 + 0.2, "0.30"},
        {1e15, "1000000000000000.00"},
        {1e20, "100000000000000000000.00"},
        {std::int16_t{7}, "7.00"},
        {std::int32_t{-40000}, "-40000.00"},
        {true, "-1.00"},
        {Variant(), "0.00"},
        {Null, ""},
        {" 2.675 ", "2.68"},
        {"abc", "abc"},
        {OnDate(2026, 12, 31, 12), "46387.50"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.value, "0.00"), c.expected) << c.expected;
    // Halves go away from zero here, whereas ToInteger16 below turns 2.5 into 2.
    EXPECT_EQ(Format(2.5, "0"), "3");
    EXPECT_EQ(Format(2.0005, "0.000"), "2.001");
}

TEST_F(ConversionsTest, ConvertsValuesToText) {
    // Numbers have at most fifteen significant digits. 123456789012345 just fits, while
    // 999999999999999.9 needs sixteen, rounds up and so takes the exponent form that starts at
    // 1E+15. On the small side 0.0001 is still written out and 1e-5 becomes 1E-05, with at least
    // two exponent digits. A date at midnight is written without its time; 46387.99999999 is less
    // than a millisecond short of midnight and therefore prints as the next day alone.
    struct Case {
        Variant value;
        const char* expected;
    } cases[] = {
        {1.0 / 3, "0.333333333333333"},
        {1e20, "1E+20"},
        {1e-5, "1E-05"},
        {1.23456789012346e19, "1.23456789012346E+19"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.9, "1E+15"},
        {1e15, "1E+15"},
        {-2.5, "-2.5"},
        {-1.5e-7, "-1.5E-07"},
        {1e100, "1E+100"},
        {0.0, "0"},
        {100.0, "100"},
        {std::int16_t{-32768}, "-32768"},
        {std::int32_t{2147483647}, "2147483647"},
        {true, "True"},
        {false, "False"},
        {Variant(), ""},
        {"as it is ", "as it is "},
        {OnDate(2026, 1, 5), "01/05/2026"},
        {OnDate(2026, 12, 31, 12, 30, 15), "12/31/2026 12:30:15"},
        {OnDate(1899, 12, 29, 6), "12/29/1899 06:00:00"},
        {Date{46387.99999999}, "01/01/2027"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToText(c.value), c.expected);
}

TEST_F(ConversionsTest, CountsOleDatesFromTheEpoch) {
    // The whole part counts days from 30 December 1899, and the fraction is the time of day, which
    // runs forward even for negative values: -1.25 is day -1, the 29th, plus a quarter of a day,
    // so 06:00 on the 29th and not 18:00 on the 28th. Days 60 and 61 are neighbours across the end
    // of February 1900.
    struct Case {
        double value;
        CivilDateTime civil;
    } cases[] = {
        {46387.0, {2026, 12, 31, 0, 0, 0}}, {46387.5, {2026, 12, 31, 12, 0, 0}},
        {0.0, {1899, 12, 30, 0, 0, 0}},     {-1.25, {1899, 12, 29, 6, 0, 0}},
        {-1.0, {1899, 12, 29, 0, 0, 0}},    {60.0, {1900, 2, 28, 0, 0, 0}},  // 1900 is no leap year
        {61.0, {1900, 3, 1, 0, 0, 0}},      {36585.0, {2000, 2, 29, 0, 0, 0}},
        {-657434.0, {100, 1, 1, 0, 0, 0}},  {2958465.0 + 86399.0 / 86400, {9999, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        const CivilDateTime& e = c.civil;
        CivilDateTime got = ToCivil(Date{c.value});
        // The fields are compared as one tuple, so a mismatch in any of them fails the case.
        EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
                  std::tie(e.year, e.month, e.day, e.hour, e.minute, e.second))
            << c.value;
        // The way back. DOUBLE_EQ allows for the last bits, as a fraction such as 86399/86400 has
        // no exact binary form.
        EXPECT_DOUBLE_EQ(FromCivil(e.year, e.month, e.day, e.hour, e.minute, e.second).value, c.value);
    }
    // The time rounds to the nearest second, into the next day if need be.
    CivilDateTime late = ToCivil(Date{46387.99999999});
    // Packed into one number, 2027 * 10000 + 1 * 100 + 1 = 20270101, so that one check covers the
    // carry through day, month and year.
    EXPECT_EQ(late.year * 10000 + late.month * 100 + late.day, 20270101);
    EXPECT_EQ(late.hour * 3600 + late.minute * 60 + late.second, 0);
    // Day 10,000,000 lies far beyond 2958465, the last day of the year 9999. A value out of range
    // is an overflow, while civil fields that name no real day are an invalid call.
    EXPECT_EQ(ErrorOf([] { ToCivil(Date{1e7}); }), errors::kOverflow);
    EXPECT_EQ(ErrorOf([] { FromCivil(2026, 2, 29); }), errors::kInvalidProcedureCall);
}

TEST_F(ConversionsTest, FormatsDatePatterns) {
    Variant moment = OnDate(2026, 12, 31, 12, 30, 15);
    // Single-digit parts show which patterns pad with a zero: dd gives 05 and d gives 5. Month 1
    // and minute 5 differ, so mm read the wrong way would show.
    Variant morning = OnDate(2026, 1, 5, 9, 5, 7);
    // A plain number is taken as a day count when the pattern is a date pattern. A text is
    // formatted if it can be read as a date and is returned unchanged if not, and Null gives an
    // empty text under either kind of pattern.
    struct Case {
        Variant value;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {moment, "mm/dd/yyyy", "12/31/2026"},
        {moment, "MMMYY", "Dec26"},
        {moment, "dd/mm/yy hh:nn:ss", "31/12/26 12:30:15"},
        {moment, "DD/MM/YY hh:nn:ss", "31/12/26 12:30:15"},
        {moment, "Short Date", "12/31/2026"},
        {moment, "short date", "12/31/2026"},
        {morning, "dd/mm/yy hh:nn:ss", "05/01/26 09:05:07"},
        {morning, "d-m-yyyy h:mm", "5-1-2026 9:05"},  // m after an hour is minutes
        {morning, "mmmm yyyy", "January 2026"},
        {46387.0, "mm/dd/yyyy", "12/31/2026"},
        {"2026-12-31", "MMMYY", "Dec26"},
        {"not a date", "mm/dd/yyyy", "not a date"},
        {Null, "mm/dd/yyyy", ""},
        {Null, "Short Date", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.value, c.pattern), c.expected) << c.pattern;
    // Unsupported patterns raise an error instead of being half applied; among them are a year of
    // three letters, an AM/PM mark, digit grouping and optional decimals.
    for (const char* unknown : {"", "dd/mm/yyy", "hh:nn AM/PM", "#,##0.00", "0.0#", "General"})
        EXPECT_EQ(ErrorOf([&] { Format(moment, unknown); }), errors::kInvalidProcedureCall) << unknown;
}

TEST_F(ConversionsTest, ParsesDates) {
    // Two-digit years turn at 30: 29 is 2029 and 30 is 1930. 12:00 AM is hour 0, and 1:15 pm is
    // 13:15. Month 13 is refused and not read as day/month, and so are impossible days, hour 24,
    // minute 60 and anything left over after the date. The dotted form fails here because of the C
    // locale; under de_DE below it is accepted.
    struct Case {
        const char* text;
        std::optional<CivilDateTime> expected;  // nullopt: error 13
    } cases[] = {
        {"2026-12-31", CivilDateTime{2026, 12, 31, 0, 0, 0}},
        {"2026-12-31T10:30", CivilDateTime{2026, 12, 31, 10, 30, 0}},
        {"2026-12-31 10:30:15", CivilDateTime{2026, 12, 31, 10, 30, 15}},
        {" 12/31/2026 ", CivilDateTime{2026, 12, 31, 0, 0, 0}},
        {"1/5/2026", CivilDateTime{2026, 1, 5, 0, 0, 0}},
        {"1/5/26 23:59", CivilDateTime{2026, 1, 5, 23, 59, 0}},
        {"12/31/29", CivilDateTime{2029, 12, 31, 0, 0, 0}},
        {"1/1/30", CivilDateTime{1930, 1, 1, 0, 0, 0}},
        {"2/29/2024 12:00 AM", CivilDateTime{2024, 2, 29, 0, 0, 0}},
        {"2/29/2024 1:15 pm", CivilDateTime{2024, 2, 29, 13, 15, 0}},
        {"2026-02-30", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"13/01/2026", std::nullopt},
        {"2/29/2026", std::nullopt},
        {"2026-12-31 24:00", std::nullopt},
        {"2026-12-31 10:60", std::nullopt},
        {"2026-12-31T", std::nullopt},
        {"12/31/2026x", std::nullopt},
        {"31.12.2026", std::nullopt},
        {"", std::nullopt},
        {"Dec 2026", std::nullopt},
    };
    for (const auto& c : cases) {
        if (!c.expected) {
            EXPECT_EQ(ErrorOf([&] { ParseDate(c.text); }), errors::kTypeMismatch) << c.text;
            continue;
        }
        const CivilDateTime& e = *c.expected;
        EXPECT_EQ(ParseDate(c.text), FromCivil(e.year, e.month, e.day, e.hour, e.minute, e.second)) << c.text;
    }
    // Text goes through the same parsing in ToDate; noon adds half a day.
    EXPECT_EQ(ToDate("2026-12-31T12:00").value, 46387.5);
}

TEST_F(ConversionsTest, ConvertsToNumbersAndDatesOrRaises) {
    // A bare object, which has no value to convert, so each conversion has to refuse it.
    auto object = std::make_shared<Object>();
    struct Case {
        // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -7.5 gives -8. The
        // range is checked after rounding, so 32767.4 still fits as 32767, while 32767.5 becomes
        // 32768 and overflows. An empty Variant counts as 0, but Null raises an error of its own.
        Variant value;
        std::optional<int> integer;  // ToInteger16, or
        int error;                   // its error
    } cases[] = {
        {2.5, 2, 0},
        {3.5, 4, 0},
        {-2.5, -2, 0},
        {2.4999, 2, 0},
        {-32768.0, -32768, 0},
        {32767.4, 32767, 0},
        {32767.5, std::nullopt, errors::kOverflow},
        {32768.0, std::nullopt, errors::kOverflow},
        {std::int32_t{-32769}, std::nullopt, errors::kOverflow},
        {std::int32_t{1234}, 1234, 0},
        {"1", 1, 0},
        {" -7.5 ", -8, 0},
        {"1e3", 1000, 0},
        {"abc", std::nullopt, errors::kTypeMismatch},
        {"1,5", std::nullopt, errors::kTypeMismatch},
        {"", std::nullopt, errors::kTypeMismatch},
        {true, -1, 0},
        {Variant(), 0, 0},
        {Null, std::nullopt, errors::kInvalidUseOfNull},
        {Variant(ObjectRef(object)), std::nullopt, errors::kTypeMismatch},
    };
    for (const auto& c : cases) {
        // Only text values are traced, as asText is asked for only when the type is Text.
        SCOPED_TRACE(c.value.type() == Variant::Type::Text ? c.value.asText() : "");
        if (c.integer) {
            EXPECT_EQ(ToInteger16(c.value), *c.integer);
        } else {
            EXPECT_EQ(ErrorOf([&] { ToInteger16(c.value); }), c.error);
        }
    }

    EXPECT_EQ(ToDouble(true), -1.0);
    EXPECT_EQ(ToDouble(Variant()), 0.0);
    EXPECT_EQ(ToDouble(" 2.675\t"), 2.675);
    EXPECT_EQ(ToDouble(".5"), 0.5);
    EXPECT_EQ(ToDouble(OnDate(2026, 12, 31, 12)), 46387.5);
    // A date value converts to its day count, as above, but a text that looks like a date is no
    // number.
    EXPECT_EQ(ErrorOf([] { ToDouble("12/31/2026"); }), errors::kTypeMismatch);
    // The C library's strtod would accept this word as infinity, so it has to be ruled out
    // expressly.
    EXPECT_EQ(ErrorOf([] { ToDouble("inf"); }), errors::kTypeMismatch);
    // Well-formed but beyond the range of a double: an overflow, not a type mismatch and not
    // infinity.
    EXPECT_EQ(ErrorOf([] { ToDouble("1e999"); }), errors::kOverflow);
    EXPECT_EQ(ErrorOf([] { ToDouble(Null); }), errors::kInvalidUseOfNull);

    EXPECT_EQ(ToDate(46387.5).value, 46387.5);
    EXPECT_EQ(ToDate(std::int16_t{1}).value, 1.0);
    EXPECT_EQ(ErrorOf([] { ToDate(1e10); }), errors::kOverflow);
    EXPECT_EQ(ErrorOf([] { ToDate("soon"); }), errors::kTypeMismatch);
    // An empty Variant is 0 as a number, yet it is not accepted as a date.
    EXPECT_EQ(ErrorOf([] { ToDate(Variant()); }), errors::kTypeMismatch);
    EXPECT_EQ(ErrorOf([] { ToDate(Null); }), errors::kInvalidUseOfNull);

    // Null raises here, although Format turns it into an empty text.
    EXPECT_EQ(ErrorOf([] { ToText(Null); }), errors::kInvalidUseOfNull);
    EXPECT_EQ(ErrorOf([&] { ToText(ObjectRef(object)); }), errors::kTypeMismatch);
    EXPECT_EQ(ErrorOf([&] { Format(ObjectRef(object), "0.00"); }), errors::kTypeMismatch);
}

TEST_F(ConversionsTest, ShortDateFollowsTheDateFormatDirectives) {
    CivilDateTime day{2026, 1, 5, 0, 0, 0};
    // The directives set the order and the separators, but the year has four digits even for %y.
    // %e and %-m drop the leading zero, and the E and O modifiers change nothing. 5 January makes
    // a swap of day and month visible.
    struct Case {
        const char* directives;
        const char* text;
    } cases[] = {
        {"%m/%d/%y", "01/05/2026"},    {"%d/%m/%y", "05/01/2026"},  {"%d.%m.%Y", "05.01.2026"},
        {"%D", "01/05/2026"},          {"%F", "2026-01-05"},        {"%e/%-m/%Y", "5/1/2026"},
        {"%Ey-%Om-%Od", "2026-01-05"}, {"%d %b %Y", "05 Jan 2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatShortDate(day, c.directives), c.text) << c.directives;
        // Each text must be readable again with the directives that produced it.
        EXPECT_EQ(TryParseDate(c.text, c.directives), FromCivil(2026, 1, 5)) << c.directives;
    }
    // Reading is more lenient than writing: a two-digit year, unpadded parts and a time are
    // accepted although the directives have none of these.
    EXPECT_EQ(TryParseDate("5.1.26 10:30", "%d.%m.%Y"), FromCivil(2026, 1, 5, 10, 30));
    // An impossible day gives nullopt here, where ParseDate raises an error.
    EXPECT_EQ(TryParseDate("31.2.2026", "%d.%m.%Y"), std::nullopt);
}

TEST(NowTest, IsTheLocalTimeAsAnOleDate) {
    const char* saved = std::getenv("TZ");
    // Copied because the setenv below may invalidate the pointer getenv returned. From here on
    // `saved` tells only whether TZ was set at all.
    std::string previous = saved ? saved : "";
    // In UTC local time equals the count from time(), so the expected value needs no offset.
    setenv("TZ", "UTC", 1);
    tzset();
    // 1 January 1970 is OLE day 25569; allow for a second ticking over.
    double expected = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
    // Taken before TZ is put back, since Now follows the local zone.
    double now = Now().value;
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library read the restored zone, so later tests do not run in UTC.
    tzset();
    // The values are in days, so the tolerance is two seconds.
    EXPECT_NEAR(now, expected, 2.0 / 86400.0);
}

// Locales compiled from the Debian locale sources into a private folder
// (LOCPATH), so the test needs no locale installed system-wide.
class GeneratedLocaleTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs at the same time out of each other's folders.
        folder_ = std::filesystem::temp_directory_path() / ("tallyleaf-locales-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        // glibc searches this folder when setlocale is given a name, so it has to be set before a
        // ProcessLocale is made.
        setenv("LOCPATH", folder_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("LOCPATH");
        std::filesystem::remove_all(folder_);
    }
    bool Generate(const std::string& source, const std::string& charset = "UTF-8") {
        // The output is named source.charset, such as de_DE.UTF-8, exactly the name the tests then
        // pass to setlocale.
        std::string command = "localedef -i " + source + " -f " + charset + " '" + folder_.string() + "/" +
                              source + "." + charset + "' >/dev/null 2>&1";
        // Any non-zero status, including a missing localedef, counts as failure, and the tests
        // then skip themselves.
        return std::system(command.c_str()) == 0;
    }
    std::filesystem::path folder_;
};

TEST_F(GeneratedLocaleTest, FollowsTheUsersRegionalSettings) {
    struct Case {
        const char* source;
        const char* amount;     // Format(2.675, "0.00")
        const char* shortDate;  // ToText of 31 Dec 2026 12:30:15
        const char* monthYear;  // "MMMYY"
        const char* typed;      // read back as 31 Dec 2026
    } cases[] = {
        {"en_GB", "2.68", "31/12/2026 12:30:15", "Dec26", "31/12/26"},
        {"de_DE", "2,68", "31.12.2026 12:30:15", "Dez26", "31.12.2026"},
    };
    for (const auto& c : cases) {
        if (!Generate(c.source)) GTEST_SKIP() << "localedef cannot compile " << c.source;
        // Lives for one round of the loop, so each case starts again from the original process
        // locale.
        ProcessLocale locale(std::string(c.source) + ".UTF-8");
        ASSERT_TRUE(locale.ok()) << c.source;
        Variant moment = OnDate(2026, 12, 31, 12, 30, 15);
        EXPECT_EQ(Format(2.675, "0.00"), c.amount);
        EXPECT_EQ(ToText(moment), c.shortDate);
        EXPECT_EQ(Format(moment, "MMMYY"), c.monthYear);
        // The slashes of an explicit pattern are kept even in German, where the short date has
        // dots.
        EXPECT_EQ(Format(moment, "mm/dd/yyyy"), "12/31/2026");
        EXPECT_EQ(ParseDate(c.typed), FromCivil(2026, 12, 31));
        // The ISO form is read alike in each of these locales.
        EXPECT_EQ(ParseDate("2026-12-31"), FromCivil(2026, 12, 31));
        // A decimal point is understood under de_DE too, next to the comma tested below.
        EXPECT_EQ(ToDouble("2.5"), 2.5);
    }
    // Uses the de_DE locale that the loop's second round compiled into the folder.
    ProcessLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.ok());
    EXPECT_EQ(Format(OnDate(2026, 3, 1), "MMMYY"), "M\xC3\xA4r26");  // Mär, UTF-8
    EXPECT_EQ(ToDouble(" 2,5 "), 2.5);
    EXPECT_EQ(ToText(-2.5), "-2,5");
    EXPECT_EQ(ToText(1.5e20), "1,5E+20");
    // The comma is the decimal sign both in reading and in writing: the text is 1.005, which
    // rounds to 1.01.
    EXPECT_EQ(Format("1,005", "0.00"), "1,01");
}

// A locale of another character set answers in it; the component's texts
// are UTF-8 all the same.
TEST_F(GeneratedLocaleTest, TextsOfALocaleInAnotherCharacterSetBecomeUtf8) {
    if (!Generate("fr_FR", "ISO-8859-1")) GTEST_SKIP() << "localedef cannot compile fr_FR.ISO-8859-1";
    ProcessLocale french("fr_FR.ISO-8859-1");
    ASSERT_TRUE(french.ok());
    // The letter é is the single byte E9 in ISO-8859-1 and the two bytes C3 A9 in UTF-8. The
    // literal is split because the c that follows is itself a hex digit and would be taken into
    // the escape.
    const std::string december =
        "d\xC3\xA9"  // déc., in UTF-8
        "c.26";
    // The French abbreviation brings its own dot, so MMMYY gives the month, the dot and then 26.
    EXPECT_EQ(Format(OnDate(2026, 12, 31), "MMMYY"), december);
    EXPECT_EQ(Format(OnDate(2026, 2, 1), "MMMYY"), "f\xC3\xA9vr.26");  // févr.
}

}  // namespace
}  // namespace tallyleaf::platform
