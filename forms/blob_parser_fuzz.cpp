// Fuzz target for the layout Blob parser: any bytes (the first half read as
// the Blob, the second as its TypeInfo stream) parse without a crash, a hang
// or a read outside either array, and never yield more than 2000 controls.
#include <cstddef>
#include <cstdint>

#include "forms/blob_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t half = size / 2;
  forms::FormLayout layout;
  forms::ResetFormLayout(layout, u"F");
  forms::ParseFormBlob(forms::ByteView(data, half), forms::ByteView(data + half, size - half), layout);
  if (layout.ControlCount > forms::kMaxLayoutControls) __builtin_trap();
  return 0;
}
