// The project's own Russian wording for the C library's common errors, the same on every system
// and under every locale, so that a reason never reads in another language inside a Russian
// sentence. Only base/system_reason_*.cpp include this; everything else goes through fault.h.
#pragma once

#include <optional>
#include <string>

namespace lodrepack {

// The wording for an errno value; nothing for one the table does not hold.
std::optional<std::string> CommonSystemReason(int error_number);

}  // namespace lodrepack
