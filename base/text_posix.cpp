/*
 * Gives base/text.h its POSIX definitions. UTF-8 text, native paths and stored names are the same
 * bytes here, so the conversions copy them as they are. Output goes straight through the C
 * library's stream writes. With SIGPIPE ignored, a vanished reader shows up as EPIPE, which
 * PipeBroken recognises. Terminal queries go through isatty and ioctl.
 */
#include "base/text.h"

#include <libintl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>

#include "base/text_platform.h"

namespace lodrepack {

void UseUserLanguage() {
  // An empty locale name takes every category from the environment, so strerror answers in the
  // user's language.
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
  return DisplayText(bytes);
}

std::vector<std::string> InputReadings(std::string_view line) {
  return {std::string(WithoutByteOrderMark(line))};
}

std::filesystem::path StoredNameToPath(std::string_view name) {
  return std::filesystem::path(std::string(name));
}

std::optional<std::string> PathToStoredName(const std::filesystem::path& name) {
  return name.native();
}

std::optional<OutputFault> text_platform::Write(std::FILE* stream, std::string_view utf8,
                                                bool line_end) {
  return WriteStream(stream, utf8, line_end);
}

bool text_platform::PipeBroken(int error_number) { return error_number == EPIPE; }

void TakeBrokenPipesAsErrors() { std::signal(SIGPIPE, SIG_IGN); }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::size_t TerminalColumns(std::FILE* stream) {
  struct winsize size {};
  // A failed ioctl, for example on a pipe or a file, gives 0, which callers read as "cannot tell".
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

LineRead ReadLine(std::string& line, std::size_t limit) { return ReadLine(stdin, line, limit); }

}  // namespace lodrepack
