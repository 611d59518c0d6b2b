#pragma once
// ISO 8601 week numbering: weeks start on Monday, and week 1 is the week holding the year's first
// Thursday, so early-January days can belong to the previous year's last week.

struct IsoWeek {
    int year; // the week-numbering year, which can differ from the calendar year
    int week; // 1 to 53
};

// `month` 1 to 12, `day` 1 to 31.
IsoWeek IsoWeekOf(int year, int month, int day);
