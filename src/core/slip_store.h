// Slip documents and catalogue lists held between calls.
#pragma once

namespace dax {

struct SlipStore {};

}  // namespace dax
