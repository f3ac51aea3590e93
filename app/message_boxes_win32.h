// The run's boxes and the open-archive dialog as Windows shows them, modal over the main window:
// the dialogue the window's thread shows for the run (see run_thread_dialogue.h).
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "base/process.h"
#include "base/text.h"
#include "run/dialogue.h"

namespace lodrepack {

inline std::wstring Wide(const std::string& utf8) { return PathFromUtf8(utf8).native(); }

class Win32Dialogue : public Dialogue {
 public:
  HWND owner = nullptr;
  // Where the first dialog starts: the folder the program was started from, as the notice asks
  // the user to put the program beside the archive. Later dialogs start where the dialog keeps
  // its own state (the archive chosen last, or the folder Windows remembers).
  std::wstring first_folder;

  Answer AskYesNo(const std::string& text, const std::string& title) override {
    return Box(text, title, MB_YESNO | MB_ICONQUESTION) == IDYES ? Answer::Yes : Answer::No;
  }
  void Tell(const std::string& text, const std::string& title) override {
    Box(text, title, MB_OK | MB_ICONQUESTION);
  }
  void Warn(const std::string& text, const std::string& title) override {
    Box(text, title, MB_OK | MB_ICONEXCLAMATION);
  }

  std::filesystem::path ChooseArchive(const std::string& filter) override {
    // "description|pattern" becomes "description\0pattern\0\0": the bars turn into NULs, one
    // more ends the list, and the string's own terminator ends it twice.
    std::wstring api_filter = Wide(filter);
    for (wchar_t& c : api_filter)
      if (c == L'|') c = L'\0';
    api_filter += L'\0';
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = api_filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file_name_;  // kept, so the next dialog starts at the last choice
    dialog.nMaxFile = _countof(file_name_);
    const std::wstring initial_folder = std::exchange(first_folder, {});
    if (!initial_folder.empty()) dialog.lpstrInitialDir = initial_folder.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&dialog)) return {};  // cancelled, or no dialog could be shown
    return std::filesystem::path(file_name_);
  }

  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override {
    return StartProcess(launch, ConsoleWindow::NewMinimized);
  }

 private:
  int Box(const std::string& text, const std::string& title, UINT style) {
    return MessageBoxW(owner, Wide(text).c_str(), Wide(title).c_str(), style);
  }

  wchar_t file_name_[32768] = {};
};

}  // namespace lodrepack
