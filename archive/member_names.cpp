#include "archive/member_names.h"

#include <array>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>

#include <cerrno>
#endif

namespace lodrepack {

std::string LowerName(std::string_view name) {
  std::string lower(name);
#ifdef _WIN32
  if (!lower.empty()) CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
#endif
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "пустое имя";
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':') return "в имени есть разделитель пути";
    if (static_cast<unsigned char>(c) < 0x20) return "в имени есть управляющий символ";
  }
  if (name == "." || name == "..") return "имя указывает на папку";
  if (name.back() == '.' || name.back() == ' ') return "имя кончается точкой или пробелом";
  std::string base = LowerName(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const std::array<std::string_view, 4> devices = {"con", "prn", "aux", "nul"};
  bool device = false;
  for (auto d : devices) device = device || base == d;
  if (base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' &&
      base[3] <= '9')
    device = true;
  if (device) return "имя устройства Windows";
  return {};
}

std::filesystem::path MemberPath(const std::filesystem::path& folder, std::string_view name) {
#ifdef _WIN32
  std::wstring wide;
  if (!name.empty()) {
    int length =
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  }
  return folder / wide;
#else
  return folder / std::string(name);
#endif
}

std::optional<std::filesystem::path> MemberFiles::Find(std::string_view name) {
  std::error_code error;
#ifndef _WIN32
  // One listing of the folder answers every name, without a look-up per member; a file whose
  // name matches exactly goes before one that matches in another case.
  if (!listing_) {
    listing_.emplace();
    listed_ = ListFolder();
  }
  if (listed_) {
    auto found = listing_->find(LowerName(name));
    if (found == listing_->end()) return std::nullopt;
    for (const auto& file_name : found->second)
      if (file_name == name) return folder_ / file_name;
    return folder_ / found->second.front();
  }
#endif
  // Windows' file system ignores case itself; elsewhere this is the way when the folder cannot
  // be listed.
  std::filesystem::path exact = MemberPath(folder_, name);
  if (std::filesystem::exists(std::filesystem::symlink_status(exact, error))) return exact;
  return std::nullopt;
}

#ifndef _WIN32
bool MemberFiles::ListFolder() {
  DIR* folder = opendir(folder_.c_str());
  if (folder == nullptr) return false;
  errno = 0;
  while (const dirent* item = readdir(folder)) {
    const std::string_view file_name = item->d_name;
    if (file_name != "." && file_name != "..")
      (*listing_)[LowerName(file_name)].emplace_back(file_name);
  }
  const bool listed = errno == 0;
  closedir(folder);
  if (!listed) listing_->clear();
  return listed;
}
#endif

std::filesystem::path MemberFiles::Locate(std::string_view name) {
  auto found = Find(name);
  return found ? *found : MemberPath(folder_, name);
}

}  // namespace lodrepack
