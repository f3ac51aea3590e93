#include "base/fault.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lodrepack {

Fault::Fault(std::string operation, std::string file, std::string reason)
    : std::runtime_error("Не удалось " + operation + " «" + file + "»: " + reason),
      operation_(std::move(operation)),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

std::string SystemReason(int error_number) { return std::strerror(error_number); }

std::string LastSystemReason() { return SystemReason(errno); }

namespace {
// A control byte (below 0x20, or DEL) in a member's name is shown as \xNN on every build: a
// message box or a console would otherwise act on it or drop it.
bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += "\\x";
  out += hex[c >> 4];
  out += hex[c & 15];
}
}  // namespace

#ifdef _WIN32
namespace {
std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

// Text in a code page (CP_ACP, CP_UTF8) as UTF-16; every such conversion in this file goes
// through here.
std::wstring MultiByteToWide(unsigned code_page, std::string_view text) {
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// The system's text for an error, without the line end and closing dot it comes with; its
// inserts ("%1") are left as they are.
std::wstring SystemText(unsigned long error_code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error_code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : L"";
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  return text;
}

// The text with the file in place of each "%1" (with or without a format such as "%1!s!");
// "%%" and the other inserts stay as they are.
std::wstring FillInFile(std::wstring_view text, std::wstring_view file) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != L'%' || i + 1 == text.size()) {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    if (text[end] == L'%') {
      out += text.substr(i, 2);
      i += 2;
      continue;
    }
    while (end < text.size() && text[end] >= L'0' && text[end] <= L'9') ++end;
    if (text.substr(i + 1, end - i - 1) != L"1") {
      out += text.substr(i, end - i);
      i = end;
      continue;
    }
    out += file;
    i = end;
    if (i < text.size() && text[i] == L'!') {
      const std::size_t close = text.find(L'!', i + 1);
      if (close != std::wstring_view::npos) i = close + 1;
    }
  }
  return out;
}
}  // namespace

std::string WindowsReason(unsigned long error_code) {
  const std::wstring text = SystemText(error_code);
  if (text.empty()) return "ошибка Windows " + std::to_string(error_code);
  return WideToUtf8(text);
}

std::string WindowsReason(unsigned long error_code, std::string_view file) {
  const std::wstring text = SystemText(error_code);
  if (text.empty()) return "ошибка Windows " + std::to_string(error_code);
  return WideToUtf8(FillInFile(text, MultiByteToWide(CP_UTF8, file)));
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(MultiByteToWide(CP_UTF8, utf8));
}
std::string PathToUtf8(const std::filesystem::path& path) { return WideToUtf8(path.native()); }

std::string DisplayMemberName(std::string_view name) {
  // The bytes between control bytes are text in the ANSI code page; each such run is converted
  // on its own, so that no control byte reaches the conversion.
  std::string out;
  while (!name.empty()) {
    std::size_t text = 0;
    while (text < name.size() && !IsControlByte(static_cast<unsigned char>(name[text]))) ++text;
    out += WideToUtf8(MultiByteToWide(CP_ACP, name.substr(0, text)));
    if (text < name.size()) AppendEscaped(out, static_cast<unsigned char>(name[text++]));
    name.remove_prefix(text);
  }
  return out;
}
#else
std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}
std::string PathToUtf8(const std::filesystem::path& path) { return path.native(); }

std::string DisplayMemberName(std::string_view name) {
  // Valid UTF-8 passes through; any other byte above 0x7F, or a control byte, is escaped.
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    auto c = static_cast<unsigned char>(name[i]);
    // Strict UTF-8: no overlong forms (C0, C1, E0 80-9F, F0 80-8F), no surrogates (ED A0-BF),
    // nothing past U+10FFFF (F4 90-BF, F5-FF); a message must be text a window can show.
    std::size_t length = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
    const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    bool valid = length != 0 && i + length <= name.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      valid = next >= (k == 1 ? low : 0x80) && next <= (k == 1 ? high : 0xBF);
    }
    if (!valid || (length == 1 && IsControlByte(c))) {
      AppendEscaped(out, c);
      ++i;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  return out;
}
#endif

std::string DisplayName(const std::filesystem::path& path) {
  auto name = path.filename();
  return PathToUtf8(name.empty() ? path : name);
}

}  // namespace lodrepack
