// Short dates through the user's locale.
#include "date_format.h"

#include <locale.h>
#include <time.h>

namespace platform {

std::string FormatShortDate(int year, int month, int day) {
  tm date{};
  // tm counts years from 1900 and months from 0: month 1 becomes tm_mon 0.
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  char text[64] = {};
  // The empty name takes LC_TIME from the environment; "C" stands in when that locale is not
  // installed.
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0))
    user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  strftime_l(text, sizeof text, "%x", &date, user);
  freelocale(user);
  return text;
}

}   // namespace platform
