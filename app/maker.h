// The maker's addresses, shown in the window caption and the start-up message.
#ifndef MAKER_H
#define MAKER_H

inline constexpr const char* MakerWebAddress = "www.brevlo.com";
inline constexpr const char* KestrelDownloadAddress = "https://www.brevlo.com/kestrel/download";

#endif
