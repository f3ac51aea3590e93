/*
 * Turns errno values and std::error_code into the reason text shown to the user: the project's
 * wording from CommonSystemReason where it has one, else strerror.
 */
#include <cerrno>
#include <cstring>

#include "base/fault.h"
#include "base/system_reason.h"

namespace lodrepack {

std::string SystemReason(int error_number) {
  if (auto reason = CommonSystemReason(error_number)) return *reason;
  return std::strerror(error_number);
}

std::string LastSystemReason() { return SystemReason(errno); }

std::string ErrorCodeReason(const std::error_code& error) {
  // On POSIX both of these categories hold errno values, so both go through SystemReason; any
  // other category describes itself.
  if (error.category() == std::generic_category() || error.category() == std::system_category())
    return SystemReason(error.value());
  return error.message();
}

}  // namespace lodrepack
