// FFTW's wisdom tool, run in the background on a tile size.
#include "wisdom_tool.h"

#include <cstdlib>
#include <random>

namespace kestrel {

namespace {

// `text` as one word of the shell, whatever it holds.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}   // namespace

std::string MeasuringCommand(const std::string& file, int32_t size, uint32_t token) {
  const std::string n = std::to_string(size);
  // Measured as the matcher plans them (FFTW_MEASURE), without the system's
  // wisdom, which the matcher does not read either.
  return "f=" + Quoted(file) + "; t=\"$f." + std::to_string(token) +
         ".new\"; if [ -e \"$f\" ]; then set -- -w \"$f\"; fi; "
         "fftwf-wisdom -m -n \"$@\" -o \"$t\" rif" + n + "x" + n + " rib" + n + "x" + n +
         " && mv -f \"$t\" \"$f\"; rm -f \"$t\"";
}

bool StartMeasuringTiles(const std::string& file, int32_t size) {
  const std::string command =
      "( " + MeasuringCommand(file, size, std::random_device()()) + " ) </dev/null >/dev/null 2>&1 &";
  // The shell returns as soon as it has started the measuring in the background.
  return std::system(command.c_str()) == 0;
}

}   // namespace kestrel
