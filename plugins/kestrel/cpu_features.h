// Which instruction sets the matcher's hand-picked loops may use.
#ifndef KESTREL_CPU_FEATURES_H
#define KESTREL_CPU_FEATURES_H

namespace kestrel {

// Whether loops built for AVX2 and FMA may run: the processor has both and
// VANTOR_NO_AVX2 is unset or "0" (anything else keeps the plain loops, so
// tests can exercise them on machines with AVX2).
bool UsesAvx2();

}   // namespace kestrel

#endif
