// The date and time texts of the date and time labels: "dddd, mmmm dd, yyyy" with the
// weekday and month names of the given locale, and "hh:mm:ss AM/PM" on a 12-hour clock with
// "AM"/"PM" always in these two upper-case letters.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace vigil::saver {

QString format_date(const QDate& date, const QLocale& locale);
QString format_time(const QTime& time);

}  // namespace vigil::saver
