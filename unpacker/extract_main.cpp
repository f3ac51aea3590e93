// extract.dll -x ARCHIVE: writes every member of ARCHIVE into the current folder.
// extract.dll --version: prints "extract.dll VERSION" on stdout.
// Exit status: 0 done (or the version shown), 1 a fault (one line on stderr), 2 a wrong command
// line.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#include "archive/archive_check.h"
#include "base/fault.h"
#include "base/text.h"
#include "base/version.h"
#include "unpacker/extract.h"

namespace {

constexpr const char* Usage =
    "Использование: extract.dll -x АРХИВ\n"
    "               extract.dll --version\n"
    "Распаковывает все элементы архива в текущую папку; --version показывает версию.";

int ShowVersion() {
  lodrepack::PrintLine(stdout, std::string("extract.dll ") + lodrepack::Version);
  return 0;
}

int Run(const std::filesystem::path& archive) {
  try {
    lodrepack::ExtractArchive(archive, ".");
    return 0;
  } catch (const lodrepack::Fault& fault) {
    lodrepack::PrintLine(stderr, fault.what());
  } catch (const std::bad_alloc&) {
    lodrepack::PrintLine(stderr,
                         lodrepack::Fault(lodrepack::ExtractArchiveOperation,
                                          lodrepack::DisplayName(archive), "не хватает памяти")
                             .what());
  } catch (const std::exception& error) {
    lodrepack::PrintLine(stderr, lodrepack::Fault(lodrepack::ExtractArchiveOperation,
                                                  lodrepack::DisplayName(archive), error.what())
                                     .what());
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"--version") return ShowVersion();
  if (argc != 3 || std::wstring(argv[1]) != L"-x") {
    lodrepack::PrintLine(stderr, Usage);
    return 2;
  }
  return Run(std::filesystem::path(argv[2]));
}
#else
int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") return ShowVersion();
  if (argc != 3 || std::string(argv[1]) != "-x") {
    lodrepack::PrintLine(stderr, Usage);
    return 2;
  }
  return Run(lodrepack::PathFromUtf8(argv[2]));
}
#endif
