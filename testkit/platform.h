// What a test needs of the platform it runs on, so that a test both builds compile chooses
// without a platform #if: whether it runs on Windows, and what only Windows has. A case that can
// be tried on one platform only reports a skip on the other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lodrepack::testing {

// Whether this is the Windows build.
bool OnWindows();

// Whether this build runs under AddressSanitizer, which GCC tells by a macro and clang by a
// feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool AddressSanitized = true;
#else
inline constexpr bool AddressSanitized = false;
#endif
#else
inline constexpr bool AddressSanitized = false;
#endif

// The short name the file system gives the file at `path` ("LONGER~1.T"), as UTF-8. Only
// Windows gives such names: elsewhere, and on a file system that gives none, the file's own name.
std::string ShortFileName(const std::filesystem::path& path);

// What a HeldFile lets other programs do with the file while it holds it.
enum class Sharing { Nothing, Read };

// Another program's handle on a file, opened without the sharing that the run needs, as a viewer
// or a virus scanner holds one; closed when it goes. Only Windows lets a program hold a file so:
// elsewhere nothing is held, and held() is false.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& path, Sharing sharing);
  ~HeldFile() { Release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return handle_ != -1; }
  void Release();

 private:
  std::intptr_t handle_ = -1;  // a Windows HANDLE, -1 when none
};

}  // namespace lodrepack::testing
