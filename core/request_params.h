// The parameters of a request, as the core's handlers read them: only the
// direct members of the request's "params" object count. Keys of the
// envelope (id, method, meta) and members nested deeper never stand in for
// a parameter, so a value a user typed can never be read as another key.
#pragma once

#include "app/json_reader.h"

namespace core {

// A document holding only the request's params object (an empty object when
// the request has none or it is not an object). The readers of
// app/json_reader.h find exactly the params' own members in it.
app::JsonDoc RequestParams(const app::JsonDoc& request);

}  // namespace core
