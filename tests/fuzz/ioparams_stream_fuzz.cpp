// Feeds arbitrary bytes, behind the parameter stream's magic text, to
// TIOParams::LoadFromStream: damaged records must fail with an exception
// of the component set, never crash or allocate what the data claims.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bsvxutils.h"
#include "ioparams.h"
#include "vxexception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kMagic[] = "VXIOPARAMSMAGIC";
  std::vector<uint8_t> bytes(kMagic, kMagic + 15);
  bytes.insert(bytes.end(), data, data + size);
  TVXBufferStream stream(static_cast<const void*>(bytes.data()),
                         static_cast<int64_t>(bytes.size()));
  TIOParams params;
  try {
    params.LoadFromStream(stream);
  } catch (const EVXException&) {
  }
  return 0;
}
