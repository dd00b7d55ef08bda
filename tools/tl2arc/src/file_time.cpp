/*
 * Converts between tick counts and calendar text with integer arithmetic alone. Both directions
 * split a time into days, seconds of the day and leftover ticks, and both use day numbers counted
 * from 1970-01-01, shifted by daysTo1970 because the ticks count from 1601. civilFromDays and
 * daysFromCivil undo each other, so a change to one needs the same change in the other. The parser
 * checks the form of the text first and the ranges afterwards.
 */
#include "file_time.h"

#include <fmt/format.h>

#include <charconv>

namespace tl2arc {
namespace {

constexpr std::uint64_t ticksPerSecond = 10'000'000;
constexpr std::int64_t secondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t daysTo1970 = 134'774;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian calendar in eras of 400 years, counted from
// 1970-01-01 (days may be negative).
CivilDate civilFromDays(std::int64_t days) {
    // Moves day 0 to 0000-03-01. With years that start in March, the leap day is the last day of a
    // year and shifts no other month. Day 0 becomes 719468: era 4, day 135080 of it, year 369, day
    // 306, which is shifted month 10, so January 1 of 1600 + 369 + 1 = 1970.
    days += 719'468;
    // Division rounds toward zero, so negative days are lowered first to get the era below;
    // dayOfEra then stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146'097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days before the month in a year from March, plus the day: April is month 1, and (153 + 2) /
    // 5 = 31, the length of March.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + static_cast<std::int64_t>(dayOfEra) - 719'468;
}

bool leapYear(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1 to 12, as it indexes the table.
unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Reads exactly width digits at text[at], moving at behind them.
std::optional<unsigned> digits(std::string_view text, std::size_t& at, std::size_t width) {
    if (at + width > text.size()) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + width, value);
    // from_chars takes no sign or blank for an unsigned value and stops at the first other
    // character, so "5:" read with width 2 fails here.
    if (error != std::errc() || end != text.data() + at + width) return std::nullopt;
    at += width;
    return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::string fileTimeToText(std::uint64_t fileTime) {
    // At most about 1.8e12 seconds, so the signed type holds them; days before 1970 turn negative
    // in the next step.
    const auto seconds = static_cast<std::int64_t>(fileTime / ticksPerSecond);
    const std::uint64_t fraction = fileTime % ticksPerSecond;
    const CivilDate date = civilFromDays(seconds / secondsPerDay - daysTo1970);
    const std::int64_t secondOfDay = seconds % secondsPerDay;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}Z", date.year, date.month,
                       date.day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60,
                       fraction);
}

std::optional<std::uint64_t> fileTimeFromText(std::string_view text) {
    std::size_t at = text.find('-');
    // Five digits are allowed because the largest FILETIME lies in the year 60056.
    if (at < 4 || at > 5) return std::nullopt;  // also when there is no '-'
    std::size_t cursor = 0;
    const auto year = digits(text, cursor, at);
    std::optional<unsigned> month, day, hour, minute, second;
    if (!year || !expect(text, cursor, '-') || !(month = digits(text, cursor, 2)) ||
        !expect(text, cursor, '-') || !(day = digits(text, cursor, 2)) ||
        !expect(text, cursor, 'T') || !(hour = digits(text, cursor, 2)) ||
        !expect(text, cursor, ':') || !(minute = digits(text, cursor, 2)) ||
        !expect(text, cursor, ':') || !(second = digits(text, cursor, 2))) {
        return std::nullopt;
    }
    std::uint64_t fraction = 0;
    if (cursor < text.size() && text[cursor] == '.') {
        ++cursor;
        std::size_t width = 0;
        // Looks as far as an eighth digit, so that a fraction too fine for a tick is refused
        // rather than cut.
        while (cursor + width < text.size() && width < 8 && text[cursor + width] >= '0' &&
               text[cursor + width] <= '9') {
            ++width;
        }
        if (width == 0 || width > 7) return std::nullopt;
        fraction = *digits(text, cursor, width);
        // Pads to seven places: ".5" reads as 5 and becomes 5000000 ticks, half a second.
        for (std::size_t i = width; i < 7; ++i) fraction *= 10;
    }
    if (!expect(text, cursor, 'Z') || cursor != text.size()) return std::nullopt;
    // The month is tested before daysInMonth uses it. A leap second, written as second 60, is
    // refused.
    if (*year < 1601 || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(*year, *month, *day) + daysTo1970;
    const auto seconds =
        static_cast<std::uint64_t>(days * secondsPerDay + *hour * 3600 + *minute * 60 + *second);
    // Tests the limit by division, since the product in the next line could already have wrapped.
    if (seconds > (UINT64_MAX - fraction) / ticksPerSecond) return std::nullopt;
    return seconds * ticksPerSecond + fraction;
}

}  // namespace tl2arc
