// The processor's features, asked once.
#include "cpu_features.h"

#include <cstdlib>
#include <string>

namespace kestrel {

bool UsesAvx2() {
  // The test runs once, on the first call; later changes to the environment have no effect.
  static const bool avx2 = [] {
    const char* off = std::getenv("VANTOR_NO_AVX2");
    // Unset, empty or "0" leaves the choice to the processor; any other value disables AVX2.
    if (off != nullptr && *off != '\0' && std::string(off) != "0") return false;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return avx2;
}

}   // namespace kestrel
