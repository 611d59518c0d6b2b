/*
 * Turns a date into an ISO week by way of day counts: the date's count is moved to the Thursday of
 * its week, and that Thursday's year and distance from 1 January give the result.
 */
#include "IsoWeek.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts the leap day last, so month lengths need no
    // leap-year case.
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int YearOfDays(long days)
{
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long mp = (5 * dayOfYear + 2) / 153;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

IsoWeek IsoWeekOf(int year, int month, int day)
{
    const long days = DaysFromCivil(year, month, day);
    // 1970-01-01 was a Thursday; Monday = 0 ... Sunday = 6.
    const long weekday = ((days + 3) % 7 + 7) % 7;
    // The Thursday of the same week decides the week-numbering year.
    const long thursday = days - weekday + 3;
    // Friday 2021-01-01 moves back to Thursday 2020-12-31, 365 days after 1 January 2020: 365 / 7
    // + 1 is week 53 of 2020.
    const int isoYear = YearOfDays(thursday);
    const long week = (thursday - DaysFromCivil(isoYear, 1, 1)) / 7 + 1;
    return {isoYear, static_cast<int>(week)};
}
