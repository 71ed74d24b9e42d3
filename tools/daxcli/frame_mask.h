// daxcli prints what methods return; GetCommand returns the last request
// frame, which carries the data-transfer password (and command 40 the new
// one). Those characters are printed as '*', as the link trace shows them.
#pragma once

#include <string>

namespace dax::cli {

// text with the password characters of every request frame in it, and the
// checksum of a frame that carries one, replaced by '*'; a text without STX
// comes back unchanged.
std::u16string MaskRequestFrames(std::u16string text);

}  // namespace dax::cli
