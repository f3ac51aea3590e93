// The window's button on the taskbar, and the progress it shows.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

namespace lodrepack {

// The window's button on the taskbar, which shows the run's progress as a bar (Windows 7 on).
// Used on the window's thread only, once Windows has said that the button exists. Where COM or
// the taskbar is missing it shows nothing, and nobody is told: the window shows the progress all
// the same.
class TaskbarButton {
 public:
  // Windows sends this message to the window whenever its taskbar button has been made.
  const UINT created_message = RegisterWindowMessageW(L"TaskbarButtonCreated");

  // Takes the taskbar afresh (Explorer makes the button again when it restarts). COM must be
  // initialised on the calling thread.
  void Connect() {
    Disconnect();
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&list))))
      return;
    if (FAILED(list->HrInit())) {
      list->Release();
      return;
    }
    list_ = list;
  }
  // Lets go of the taskbar; called before COM is uninitialised.
  void Disconnect() {
    if (list_ != nullptr) list_->Release();
    list_ = nullptr;
  }

  // TBPF_NORMAL shows `percent`; TBPF_ERROR turns the bar red where it stands, or a full bar
  // red before any progress; TBPF_INDETERMINATE and TBPF_NOPROGRESS need no value.
  void Show(HWND window, TBPFLAG state, int percent = 0) {
    if (list_ == nullptr) return;
    if (state == TBPF_NORMAL) SetValue(window, percent);
    if (state == TBPF_ERROR && shown_percent_ == 0) SetValue(window, 100);
    if (state == TBPF_NOPROGRESS) shown_percent_ = 0;
    list_->SetProgressState(window, state);
  }

 private:
  void SetValue(HWND window, int percent) {
    shown_percent_ = percent;
    list_->SetProgressValue(window, static_cast<ULONGLONG>(percent), 100);
  }

  ITaskbarList3* list_ = nullptr;
  int shown_percent_ = 0;  // where the bar stands
};

}  // namespace lodrepack
