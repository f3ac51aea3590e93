/*
 * Sorts file names against the run's own: the exact names it creates, the names it writes to, the
 * aside names, and the wider set that no member or archive may take. IsCreatedName and IsAsideName
 * compare as spelled; the others lower-case first.
 */
#include "run/own_names.h"

#include <algorithm>

#include "archive/member_names.h"

namespace lodrepack {

std::vector<std::string> CreatedNamesFor(MemberSource members) {
  if (members == MemberSource::UnpackedFiles) return {CreatedNames.begin(), CreatedNames.end()};
  return {TemporaryOutputName};
}

bool IsCreatedName(std::string_view name) {
  return std::any_of(CreatedNames.begin(), CreatedNames.end(),
                     [&](const char* own) { return name == own; });
}

bool IsWrittenName(std::string_view name) {
  const std::string lower = LowerName(name);
  return IsCreatedName(lower) || lower == OutputName;
}

bool IsAsideName(std::string_view name) {
  const std::string_view prefix = AsidePrefix;
  if (!name.starts_with(prefix)) return false;
  const std::string_view number = name.substr(prefix.size());
  // One to six digits after the prefix: "lodrepack.aside.07" counts, "lodrepack.aside." does not.
  return !number.empty() && number.size() <= LongestOwnName - prefix.size() &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsOwnName(std::string_view name) {
  const std::string lower = LowerName(name);
  // These prefix matches make any aside-like or left-list name the run's own, even one IsAsideName
  // rejects.
  return IsWrittenName(lower) || lower == LockName || lower == JournalName ||
         lower.starts_with(AsidePrefix) || lower.starts_with("lodrepack.left.");
}

}  // namespace lodrepack
