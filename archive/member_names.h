// Member names: how they are lower-cased, which of them may become file names, how they appear
// in messages, and how a member's file is found in a folder without regard to case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lodrepack {

// The same bytes lower-cased the same way on every build and in every locale: ASCII A-Z, and
// the capitals of the Windows-1251 code page as a Russian Windows maps them (C0-DF to E0-FF,
// A8 to B8, and the other Cyrillic capitals of 80-BF). Every other byte stays as it is.
std::string LowerName(std::string_view name);

// Why a stored name cannot be written as a plain file name in the archive's folder, on Linux
// as on Windows, or an empty text when it can: empty, a control byte, a path separator or drive
// colon, one of < > " | ? *, "." or "..", a leading space (the work lists drop it), a trailing
// dot or space, or a Windows device name in any case and with any extension (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, CLOCK$, COM0-9, LPT0-9, COM and LPT with a superscript 1, 2 or 3).
std::string NameProblem(std::string_view name);

// How a member's name appears in messages, as UTF-8: its bytes as text (the ANSI code page on
// Windows, UTF-8 on Linux) shown as DisplayText shows outside text. Control bytes (below 0x20,
// and 0x7F) are shown as \xNN on every build.
std::string DisplayMemberName(std::string_view name);

// The form in which this platform's file system takes a member's name: two names of one form are
// one file. On Windows the name in the ANSI code page upper-cased by the system's own rules
// (member_files_win32.cpp), which in a Western code page pair letters that the Russian one does
// not; elsewhere the name lower-cased as everywhere (LowerName).
std::string FileSystemName(std::string_view name);

// The path of a member's file in a folder; the name's bytes are the ANSI code page on Windows.
std::filesystem::path MemberPath(const std::filesystem::path& folder, std::string_view name);

// Finds members' files in a folder without regard to case, as Windows does. Windows' file system
// ignores case itself (member_files_win32.cpp); on Linux the folder is listed once, on the first
// look-up, and files added later are not seen (member_files_posix.cpp).
class MemberFiles {
 public:
  explicit MemberFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The file standing for the member in the folder, if there is one.
  std::optional<std::filesystem::path> Find(std::string_view name);
  // Where the member's file is, or where it would be.
  std::filesystem::path Locate(std::string_view name);
  // Every file standing for the member: where the file system tells case apart, one for each
  // case of the name that is there.
  std::vector<std::filesystem::path> FindAll(std::string_view name);
  // Why what stands for the member, in any case, is no plain file that may be written over (a
  // link, a folder or anything else; see InTheWay); an empty text when nothing is in the way.
  std::string Obstacle(std::string_view name);

 private:
  // The member's file under its name as stored, if one is there.
  std::optional<std::filesystem::path> FindExact(std::string_view name) const;
  // Fills listing_; false when the folder cannot be listed. Defined only where the file system
  // tells case apart.
  bool ListFolder();

  std::filesystem::path folder_;
  // File names in the folder by their lower-case form.
  std::optional<std::unordered_map<std::string, std::vector<std::string>>> listing_;
  bool listed_ = false;
};

}  // namespace lodrepack
