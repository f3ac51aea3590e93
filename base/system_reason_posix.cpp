#include <cerrno>
#include <cstring>

#include "base/fault.h"

namespace lodrepack {

std::string SystemReason(int error_number) { return std::strerror(error_number); }

std::string LastSystemReason() { return SystemReason(errno); }

std::string ErrorCodeReason(const std::error_code& error) { return error.message(); }

}  // namespace lodrepack
