// Date and time formatting by fixed pattern; only the names come from the locale.
#include "ClockFormat.h"

namespace vigil::saver {

namespace {
// Pads to at least two digits, so 7 gives "07"; a longer number is not cut.
QString two_digits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
}  // namespace

QString format_date(const QDate& date, const QLocale& locale) {
  if (!date.isValid()) return {};
  // QDate and QLocale both number the weekdays from 1 for Monday, so the day passes straight
  // through.
  return locale.dayName(date.dayOfWeek(), QLocale::LongFormat) + QStringLiteral(", ") +
         locale.monthName(date.month(), QLocale::LongFormat) + QLatin1Char(' ') +
         two_digits(date.day()) + QStringLiteral(", ") +
         QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString format_time(const QTime& time) {
  if (!time.isValid()) return {};
  // Hours 0 and 12 both leave remainder 0 and show as 12, while 13 shows as 1; 00:05:09 gives
  // "12:05:09 AM".
  const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  return two_digits(hour12) + QLatin1Char(':') + two_digits(time.minute()) + QLatin1Char(':') +
         two_digits(time.second()) +
         (time.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

}  // namespace vigil::saver
