// The sample database generator: tenants with their properties, rent
// periods, receipts and extra charges, written through prepared statements
// in one transaction.
//
// It is deterministic: its own seeded generator (mt19937_64, whose output
// the C++ standard fixes) with distributions computed here rather than by
// the standard library, whose distributions differ between libraries.
//
// The data shows every case the rent summary treats: monthly and weekly
// tenancies; receipts on time, late, in part, in advance and before the
// first period; a refund; extra charges spread over periods with payments
// towards them; running tenancies (ended on the zero date) and ended ones;
// Null address lines and e-mail addresses; and a tenant with an apostrophe
// in code and name (O'BRIEN01, Sean O'Brien), who always comes first and
// has all of these.
#include "host/sample_database.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string_view>
#include <variant>
#include <vector>

#include "jetdb/sqlite_handles.h"
#include "platform/ascii_case.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "samples/property_schema.h"

namespace tallyleaf::host {

namespace {

// Opens a SQLite file, creates the schema and lets one Generator fill it between "begin" and
// "commit". The Generator's constructor writes the fixed rows, then Run makes the tenants one
// after another: property, tenancy and rent periods first, then the receipts and extra charges,
// which are worked out from the list of periods. All of them draw from one shared Random, so
// adding, dropping or moving a single draw changes the data that follows it. A failing SQLite call
// ends the run as a platform::Error.
constexpr int kLastYear = 2026;  // the data ends on 31 December of this year
constexpr const char* kRentGroup = "RENT";

struct GlCode {
    const char* code;
    const char* description;
    int type;
    int payExtraCharges;  // -1 or 0
};
// The order matters: ExtraCharges takes entry kind + 1 for kChargeNames[kind], so kind 0 pairs
// "GAS" with "Gas bill". Add new codes at the end. Receipts also uses the codes "RENT" and
// "DEPOSIT" by name.
constexpr std::array<GlCode, 6> kGlCodes{{
    {"RENT", "Rent", 0, 0},
    {"GAS", "Gas", 1, -1},
    {"WATER", "Water rates", 1, -1},
    {"CLEAN", "Cleaning", 1, -1},
    {"DEPOSIT", "Deposit", 2, 0},
    {"LATEFEE", "Late payment fee", 1, 0},
}};
// The extra charges, by their GL code (entries 1 to 3 above).
constexpr std::array<const char*, 3> kChargeNames{"Gas bill", "Water rates", "Cleaning"};

// The length of these lists is part of the result: Pick draws an index by remainder, so one more
// entry changes which names come out for the same seed.
constexpr std::array<const char*, 24> kFirstNames{"Amelia", "Oliver", "Isla",  "Harry",  "Ava",   "Jack",
                                                  "Mia",    "George", "Grace", "Noah",   "Sofia", "Leo",
                                                  "Ella",   "Arthur", "Freya", "Oscar",  "Lily",  "Thomas",
                                                  "Ruby",   "Samuel", "Chloe", "Daniel", "Evie",  "Priya"};
constexpr std::array<const char*, 24> kSurnames{
    "Smith", "Jones",  "Taylor",   "Brown",    "Williams", "Wilson", "Johnson", "Davies",
    "Patel", "Wright", "Robinson", "Thompson", "Evans",    "Walker", "White",   "Roberts",
    "Green", "Hall",   "O'Neill",  "Clarke",   "Jackson",  "Wood",   "Hughes",  "Khan"};
constexpr std::array<const char*, 16> kStreets{
    "High Street",   "Station Road", "Church Lane", "Mill Lane",   "Victoria Road", "Park Avenue",
    "Queen Street",  "Green Lane",   "Manor Road",  "Kings Road",  "The Crescent",  "Orchard Way",
    "Bridge Street", "Chapel Row",   "Elm Grove",   "North Parade"};
constexpr std::array<const char*, 8> kLocalities{"Clifton",    "Redland", "Totterdown", "Southville",
                                                 "Bishopston", "Easton",  "Hotwells",   "Bedminster"};
constexpr std::array<const char*, 6> kTowns{"Bristol",  "Bath",       "Clevedon",
                                            "Keynsham", "Portishead", "Weston-super-Mare"};
constexpr std::array<const char*, 4> kReceiptKinds{"Standing order", "Bank transfer", "Cheque", "Cash"};

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // A whole number in [low, high].
    int Between(int low, int high) {
        // Both ends count: Between(3, 20) has a span of 18 and adds a remainder of 0 to 17 to 3.
        // `high` must not be less than `low`; one less would wrap the span to 0, and a remainder
        // by 0 is undefined. Equal ends still use up a draw.
        auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<int>(engine_() % span);
    }
    // The top 53 bits of the draw fit a double exactly; scaled by 2^-53 they give a value from 0
    // up to but not including 1. With the strict comparison, probability 0 never succeeds and 1
    // always does.
    bool Chance(double probability) { return static_cast<double>(engine_() >> 11) * 0x1.0p-53 < probability; }
    template <typename T, size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[static_cast<size_t>(Between(0, static_cast<int>(N) - 1))];
    }

private:
    std::mt19937_64 engine_;
};

// Rounds to two decimals, halves away from zero: 100.0 / 3 becomes 33.33.
double Money(double amount) { return std::round(amount * 100.0) / 100.0; }

// The date as a plain day number, so that adding 1.0 moves one day on and a fraction is a time of
// day.
double Day(int year, int month, int day) { return platform::FromCivil(year, month, day).value; }

// A value bound to a statement parameter.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// One prepared insert, run many times with new values. It borrows the connection, which must
// outlive it.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        sqlite3_stmt* raw = nullptr;
        // When preparing fails SQLite leaves `raw` null, so throwing before the handle takes it
        // over leaks nothing.
        Check(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr));
        statement_.reset(raw);
    }
    // Binds by position, so the list must match the question marks in number and order. One value
    // too many is refused by SQLite; one too few goes unnoticed, because a reset keeps the
    // bindings and the previous row's value would be written again.
    void Run(std::initializer_list<Value> values) {
        // SQLite counts parameters from 1, not 0.
        int index = 1;
        for (const auto& value : values) {
            int rc = SQLITE_OK;
            sqlite3_stmt* s = statement_.get();
            if (std::holds_alternative<std::nullptr_t>(value)) {
                rc = sqlite3_bind_null(s, index);
            } else if (auto i = std::get_if<std::int64_t>(&value)) {
                rc = sqlite3_bind_int64(s, index, *i);
            } else if (auto d = std::get_if<double>(&value)) {
                rc = sqlite3_bind_double(s, index, *d);
            } else {
                const auto& text = std::get<std::string>(value);
                // SQLITE_TRANSIENT makes SQLite copy the text. The binding outlasts this call,
                // while the caller's strings do not.
                rc =
                    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            }
            Check(rc);
            ++index;
        }
        int rc = sqlite3_step(statement_.get());
        // An insert ends with SQLITE_DONE; any other code, SQLITE_ROW included, makes Check throw.
        if (rc != SQLITE_DONE) Check(rc);
        // Without the reset the statement could not take new bindings for the next row.
        Check(sqlite3_reset(statement_.get()));
    }

private:
    // Call it straight after the SQLite call it checks: sqlite3_errmsg describes the connection's
    // latest call, and another one would replace the text.
    void Check(int rc) const {
        if (rc != SQLITE_OK)
            throw platform::Error(
                rc, "tallyleaf sample-db",
                fmt::format("Writing the sample database failed: {}.", sqlite3_errmsg(db_)));
    }
    // Not owned. The constructor's Check already reads it, so it has to be set before the
    // statement is prepared.
    sqlite3* db_;
    jetdb::StatementHandle statement_;
};

// Runs one or more statements separated by semicolons, for SQL that needs no values bound.
void Execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // SQLite may fail without setting a message, hence the general text for the code. The text is
    // copied before sqlite3_free releases the original.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw platform::Error(rc, "tallyleaf sample-db",
                              fmt::format("Writing the sample database failed: {}.", text));
}

Value OrNull(std::optional<std::string> text) {
    if (!text) return nullptr;
    return std::move(*text);
}

// How a tenant pays the rent of a period.
enum class Habit { OnTime, Late, Partly, InAdvance };

// `from` and `to` are midnights, and both days belong to the period; the next one starts at to +
// 1. A time on the last day is therefore greater than `to`.
struct Period {
    std::int64_t recordNumber;
    double from, to, rent;
};

class Generator {
public:
    // Preparing the inserts needs the tables to exist, so the schema must be in place first. The
    // inserts name no columns: each list of values has to follow the column order of its table.
    Generator(sqlite3* db, const SampleDatabaseOptions& options)
        : options_(options),
          random_(options.seed),
          windowEnd_(Day(kLastYear, 12, 31)),
          insertProperty_(db, "insert into property values (?, ?, ?, ?)"),
          insertTenancy_(db, "insert into tenancy values (?, ?, ?, ?, ?, ?, ?)"),
          insertPeriod_(db, "insert into rent_periods values (?, ?, ?, ?, ?)"),
          insertRevenue_(db, "insert into revenues values (?, ?, ?, ?, ?, ?)"),
          insertSplitCharge_(db, "insert into split_charges values (?, ?, ?, ?)"),
          insertChargeLine_(db, "insert into rent_periods_charges values (?, ?, ?, ?, ?)") {
        Statement(db, "insert into options values (?)").Run({std::string(kRentGroup)});
        Statement glcodes(db, "insert into glcodes values (?, ?, ?, ?)");
        for (const auto& g : kGlCodes)
            glcodes.Run({std::string(g.code), std::string(g.description), std::int64_t{g.type},
                         std::int64_t{g.payExtraCharges}});
        counts_.glCodes = static_cast<int>(kGlCodes.size());
    }

    // Meant to be called once per Generator, since the counts and record numbers carry on from
    // where they stand. With no tenants asked for, just the constructor's rows are written.
    SampleDatabaseCounts Run() {
        for (int i = 0; i < options_.tenants; ++i) Tenant(i);
        return counts_;
    }

private:
    // Builds the whole list of periods in memory before writing the tenancy, because the tenancy
    // row needs the end date. In tests such as `showcase || random_.Chance(...)` the showcase
    // tenant uses up no draw.
    void Tenant(int index) {
        bool showcase = index == 0;  // Sean O'Brien has every case
        std::string first = showcase ? "Sean" : random_.Pick(kFirstNames);
        std::string surname = showcase ? "O'Brien" : random_.Pick(kSurnames);
        std::string code = showcase ? "O'BRIEN01" : CodeFor(surname, index);
        std::string property = fmt::format("P{:05}", index + 1);
        Property(property, showcase);

        bool weekly = !showcase && random_.Chance(0.3);
        // Multiples of 5: 120 to 350 a week, or 600 to 1500 a month.
        double rent = weekly ? 5.0 * random_.Between(24, 70) : 5.0 * random_.Between(120, 300);

        // Monthly tenancies start on a day that every month has.
        int years = options_.years;
        // With 3 years the start lies in 2024 to 2026, the showcase tenant's in January 2024.
        // `years` must be at least 1, or the range to draw from is empty.
        int year = showcase ? kLastYear - years + 1 : random_.Between(kLastYear - years + 1, kLastYear);
        // In the last year a tenancy starts by 28 October at the latest, so at least one period
        // always begins before the data ends. The later calls of front() and back() on the list
        // rely on this.
        int month = showcase ? 1 : random_.Between(1, year == kLastYear ? 10 : 12);
        int day = showcase ? 1 : random_.Between(1, 28);
        bool ends = !showcase && random_.Chance(0.25);

        std::vector<Period> periods;
        double start = Day(year, month, day);
        for (int n = 0;; ++n) {
            double from, to;
            if (weekly) {
                from = start + 7.0 * n;
                to = from + 6.0;
            } else {
                // Months counted from 0, running on across years: a start in November (10) with n
                // = 2 gives 12, which is month 1 of the next year. The end is the day before the
                // same day a month later, so 15 January runs to 14 February.
                int m = month - 1 + n;
                from = Day(year + m / 12, m % 12 + 1, day);
                to = Day(year + (m + 1) / 12, (m + 1) % 12 + 1, day) - 1.0;
            }
            // Tests the start alone: the last period may end after 31 December and is not cut
            // short.
            if (from > windowEnd_) break;
            // A yearly rise of 3%, rounded to 5.
            double yearsIn = std::floor((from - start) / 365.25);
            // Worked out from the first rent each time, so the rounding does not build up: 700
            // after one year is 721, which rounds to 720.
            double periodRent = 5.0 * std::round(rent * std::pow(1.03, yearsIn) / 5.0);
            periods.push_back({++periodNumber_, from, to, periodRent});
            // An ending tenancy gets at least six periods, then a small chance to stop after each.
            // It may never stop before the window closes.
            if (ends && periods.size() >= 6 && random_.Chance(weekly ? 0.02 : 0.08)) break;
        }
        // A tenancy meant to end that still reached the end of the window counts as running, so
        // its row gets the zero date.
        bool running = !ends || periods.back().to >= windowEnd_;

        std::optional<std::string> email;
        if (showcase || random_.Chance(0.85))
            email = fmt::format("{}.{}@example.com", Lower(first), Lower(surname));
        // The deposit comes from the first rent, as does the "DEPOSIT" receipt, so the two amounts
        // agree.
        insertTenancy_.Run({code, property, first + " " + surname, OrNull(email), Money(rent * 1.5), start,
                            running ? 0.0 : periods.back().to});
        ++counts_.tenants;

        for (const auto& p : periods) insertPeriod_.Run({p.recordNumber, code, p.from, p.to, p.rent});
        counts_.rentPeriods += static_cast<int>(periods.size());

        Receipts(code, periods, weekly, showcase);
        if (showcase || random_.Chance(0.3)) ExtraCharges(code, periods, showcase);
    }

    void Property(const std::string& code, bool showcase) {
        std::string line1 =
            random_.Chance(0.3)
                ? fmt::format("Flat {}, {} House", random_.Between(1, 12), random_.Pick(kSurnames))
                : fmt::format("{} {}", random_.Between(1, 180), random_.Pick(kStreets));
        std::optional<std::string> line2, line3;
        // The showcase tenant never has a second line; the others lack it in about 40% of cases
        // and the third in about 10%. Missing lines are written as Null, not as empty text.
        if (!showcase && random_.Chance(0.6)) line2 = random_.Pick(kLocalities);
        if (showcase || random_.Chance(0.9)) line3 = random_.Pick(kTowns);
        insertProperty_.Run({code, line1, OrNull(line2), OrNull(line3)});
        ++counts_.properties;
    }

    // Walks the periods in order and pays each by a habit. Amounts and dates come from the period
    // itself, and Receipt drops whatever would fall after the window.
    void Receipts(const std::string& code, const std::vector<Period>& periods, bool weekly, bool showcase) {
        Habit habit = Habit::OnTime;
        if (!showcase) {
            int roll = random_.Between(1, 100);
            // Of 100 rolls, 50 pay on time, 20 late, 15 in part and 15 in advance.
            habit = roll <= 50   ? Habit::OnTime
                    : roll <= 70 ? Habit::Late
                    : roll <= 85 ? Habit::Partly
                                 : Habit::InAdvance;
        }
        // Some pay before the first period starts: a first month up front.
        if (showcase || random_.Chance(0.1))
            Receipt(code, kRentGroup, periods.front().rent, periods.front().from - random_.Between(3, 14),
                    "Advance rent");
        if (showcase || random_.Chance(0.5))
            Receipt(code, "DEPOSIT", Money(periods.front().rent * 1.5), periods.front().from, "Deposit");

        // Keeps late payments inside their own period: day 5 of a week that ends on day 6, day 20
        // of a month with at least 28 days.
        int lateDays = weekly ? 5 : 20;
        bool paidAhead = false;
        for (size_t n = 0; n < periods.size(); ++n) {
            const Period& p = periods[n];
            // The showcase tenant takes each habit in turn; others mostly
            // keep theirs.
            if (paidAhead) {
                // The previous turn paid this period too. For the showcase tenant period 3 pays
                // for 3 and 4, so 4 is skipped and 5 goes on with Late (5 % 4 = 1).
                paidAhead = false;
                continue;
            }
            // The casts rely on Habit having exactly four values, numbered from 0. Other tenants
            // step out of their habit in about one period of ten, and may draw the same one again.
            Habit h = showcase              ? static_cast<Habit>(n % 4)
                      : random_.Chance(0.1) ? static_cast<Habit>(random_.Between(0, 3))
                                            : habit;
            switch (h) {
                case Habit::OnTime:
                    Receipt(code, kRentGroup, p.rent, p.from + random_.Between(0, 2));
                    break;
                case Habit::Late:
                    Receipt(code, kRentGroup, p.rent, p.from + random_.Between(3, lateDays));
                    break;
                case Habit::Partly: {
                    // The second receipt is the rent less this part, so both add up to the rent:
                    // 55% of 720 is 396, leaving 324. In about 30% of cases the rest stays unpaid.
                    double part = Money(p.rent * random_.Between(40, 70) / 100.0);
                    Receipt(code, kRentGroup, part, p.from + random_.Between(0, 2));
                    if (!random_.Chance(0.3))
                        Receipt(code, kRentGroup, Money(p.rent - part),
                                p.from + random_.Between(3, lateDays));
                    break;
                }
                case Habit::InAdvance: {
                    // Two periods at once, paid before the first of them.
                    double two = p.rent + (n + 1 < periods.size() ? periods[n + 1].rent : 0.0);
                    // At the last period there is no next rent to add, and the amount is that of
                    // one period.
                    Receipt(code, kRentGroup, two, p.from - random_.Between(1, 5));
                    paidAhead = true;
                    break;
                }
            }
        }
        // A refund is a rent receipt with a negative amount, from -20 to -100, dated in the first
        // week of a period picked at random.
        if (showcase || random_.Chance(0.03)) {
            const Period& p =
                periods[static_cast<size_t>(random_.Between(0, static_cast<int>(periods.size()) - 1))];
            Receipt(code, kRentGroup, -5.0 * random_.Between(4, 20), p.from + random_.Between(0, 6),
                    "Refund of overpayment");
        }
        if (showcase && periods.size() > 1) {
            // Paid late on the last day of a period: it still belongs to it.
            Receipt(code, kRentGroup, 25.0, periods[1].to + 17.75 / 24.0, "Cash at the office");
        }
    }

    // Writes each charge as one split_charges row and its lines, tied together by the split
    // number. Payments are receipts under the charge's own code, not under the rent group.
    void ExtraCharges(const std::string& code, const std::vector<Period>& periods, bool showcase) {
        int charges = showcase ? 3 : random_.Between(1, 2);
        for (int c = 0; c < charges; ++c) {
            size_t kind = showcase ? static_cast<size_t>(c) : static_cast<size_t>(random_.Between(0, 2));
            const char* group = kGlCodes[kind + 1].code;
            double total = 5.0 * random_.Between(12, 80);
            std::int64_t split = ++splitNumber_;
            insertSplitCharge_.Run({split, code, std::string(kChargeNames[kind]), total});
            ++counts_.extraCharges;

            // Spread over a few consecutive periods, the last line taking
            // what the rounding left.
            int lines = std::min(random_.Between(2, 6), static_cast<int>(periods.size()));
            size_t first = static_cast<size_t>(random_.Between(0, static_cast<int>(periods.size()) - lines));
            double share = Money(total / lines), left = total;
            for (int l = 0; l < lines; ++l) {
                const Period& p = periods[first + static_cast<size_t>(l)];
                // For a total of 100 over 3 lines the shares are 33.33, 33.33 and 33.34. Money
                // also clears the tiny error that the subtractions leave in `left`.
                double value = l + 1 == lines ? Money(left) : share;
                left -= value;
                insertChargeLine_.Run({++chargeLineNumber_, split, p.recordNumber, p.from, value});
                ++counts_.chargeLines;
                // About a quarter of the lines stay unpaid. In a weekly tenancy the payment can
                // fall in a later period than its line.
                if (random_.Chance(0.75))
                    Receipt(code, group, value, p.from + random_.Between(3, 20),
                            fmt::format("Payment: {}", kChargeNames[kind]));
            }
        }
    }

    // A receipt; with a time of day now and then, as a till records it.
    // Without a description it gets the usual way of paying.
    void Receipt(const std::string& code, const char* group, double amount, double date,
                 std::string description = {}) {
        // Compares with midnight of the last day, before any time is added. A whole date of 31
        // December passes and may still get a time below; one that arrives with a time on that day
        // is dropped. A dropped receipt uses no number and no draw here.
        if (date > windowEnd_) return;  // not yet paid
        // The chance is drawn first, so a date that already has a time uses up the draw as well.
        // The time is in minutes, from 08:00 to 18:00: 750 / 1440 is 12:30.
        if (random_.Chance(0.35) && date == std::floor(date))
            date += (random_.Between(8 * 60, 18 * 60)) / (24.0 * 60.0);
        if (description.empty()) description = random_.Pick(kReceiptKinds);
        insertRevenue_.Run({++receiptNumber_, code, std::string(group), amount, date, description});
        ++counts_.receipts;
    }

    // Up to five letters and the tenant's index: "O'Neill" at index 7 gives "ONEIL00007". The
    // index keeps the codes of tenants with the same surname apart.
    static std::string CodeFor(const std::string& surname, int index) {
        std::string letters;
        for (char c : surname)
            if (platform::IsAsciiLetter(c) && letters.size() < 5) letters += platform::AsciiUpper(c);
        return fmt::format("{}{:05}", letters, index);
    }
    // Drops whatever is not an ASCII letter, so "O'Brien" becomes "obrien" in the e-mail address.
    static std::string Lower(const std::string& text) {
        std::string out;
        for (char c : text)
            if (platform::IsAsciiLetter(c)) out += platform::AsciiLower(c);
        return out;
    }

    SampleDatabaseOptions options_;
    Random random_;
    double windowEnd_;
    Statement insertProperty_, insertTenancy_, insertPeriod_, insertRevenue_, insertSplitCharge_,
        insertChargeLine_;
    SampleDatabaseCounts counts_;
    // Raised before use and never reset between tenants, so each number is unique in its table.
    // The first receipt is 100001.
    std::int64_t periodNumber_ = 0, receiptNumber_ = 100000, splitNumber_ = 0, chargeLineNumber_ = 0;
};

}  // namespace

SampleDatabaseCounts WriteSampleDatabase(const std::string& path, const SampleDatabaseOptions& options) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes over the connection before the result is checked: SQLite usually hands one out even
    // when opening fails, and it must be closed then too.
    jetdb::ConnectionHandle db(raw);
    if (rc != SQLITE_OK)
        throw platform::Error(
            rc, "tallyleaf sample-db",
            fmt::format("Cannot create '{}': {}.", path, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    // The file is new and renamed into place only when complete, so it
    // needs no journal while it is written.
    Execute(db.get(), "pragma journal_mode = off; pragma synchronous = off");
    Execute(db.get(), samples::kPropertySchema);
    Execute(db.get(), "begin");
    // The Generator is a temporary, gone with its statements before the commit. If it throws, the
    // commit is never reached and the file is left incomplete, for the caller to discard.
    SampleDatabaseCounts counts = Generator(db.get(), options).Run();
    Execute(db.get(), "commit");
    // Statistics let the query planner pick the report's indexes at once.
    Execute(db.get(), "analyze");
    return counts;
}

}  // namespace tallyleaf::host
