#include "base/text.h"

#include <libintl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>

namespace lodrepack {

void UseUserLanguage() {
  std::setlocale(LC_ALL, "");
  // The C library's own messages, whose domain is "libc", in the program's UTF-8.
  bind_textdomain_codeset("libc", "UTF-8");
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string PathToUtf8(const std::filesystem::path& path) { return path.native(); }

std::string StoredTextToUtf8(std::string_view bytes) {
  // A message must be text a window can show.
  return EscapedText(bytes);
}

std::vector<std::string> InputReadings(std::string_view line) {
  return {std::string(WithoutByteOrderMark(line))};
}

std::filesystem::path StoredNameToPath(std::string_view name) {
  return std::filesystem::path(std::string(name));
}

void PrintLine(std::FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void PrintText(std::FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::size_t TerminalColumns(std::FILE* stream) {
  struct winsize size {};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool ReadLine(std::string& line) {
  line.clear();
  for (int c = std::getchar(); c != '\n'; c = std::getchar()) {
    if (c == EOF) return !line.empty();
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace lodrepack
