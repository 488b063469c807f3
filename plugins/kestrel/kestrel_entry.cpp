// The library file's only exports: the creation entry and the version record.
#include "file_version_block.h"
#include "kestrel_interface.h"
#include "library.h"

VX_FILE_VERSION_BLOCK(8, 1, 5, 0)

// The two texts carry nothing this library needs; they are accepted and ignored.
extern "C" __attribute__((visibility("default"))) void kst_Library_create(const char* /*text1*/,
                                                                          const char* /*text2*/,
                                                                          TKestrelLibrary** root) {
  if (root != nullptr) *root = kestrel::CreateLibrary();
}
