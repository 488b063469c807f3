// Dates in the user's own format.
#ifndef PLATFORM_DATE_FORMAT_H
#define PLATFORM_DATE_FORMAT_H

#include <string>

namespace platform {

// The date in the short date format of the user's locale (LC_TIME).
std::string FormatShortDate(int year, int month, int day);

}   // namespace platform

#endif
