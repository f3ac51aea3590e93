// The boxes of a run as the user sees them, written once for every test that checks them.
#pragma once

#include <cerrno>
#include <string>

#include "base/fault.h"

namespace lodrepack::testing {

struct Box {
  const char* title;
  const char* text;
};

inline constexpr Box NoticeBox = {
    "Внимание!",
    "Данная программа предназначена для оптимизации LOD файлов. После запаковки его "
    "потребуеться переименовать LOD.LOD в нужный вам файл. Для этого вам требуеться разместить "
    "эту программу в папку с нужным вам файлом."};
inline constexpr const char* ArchiveFilter = "LOD-архивы|*.lod";
inline constexpr Box UnpackingBox = {"1 Этап", "Начало распаковки файлов."};
inline constexpr Box WaitForUnpackerBox = {
    "2 Этап",
    "Файлы распаковаваются, пожалуйста, подождите пока закроется командная строка, и нажмите "
    "ОК."};
inline constexpr Box AnalysedBox = {"3 Этап", "Анализ файла завершен.Начало запаковки."};
inline constexpr Box PackedBox = {"3 Этап",
                                  "Добавление файлов в архив завершено.Завершающие действия."};
inline constexpr Box FinishedBox = {"Конец", "Все прошло успешно оптимизация завершена."};

// The reason a file that is not there is refused with: the C library's own on Linux, the
// project's Russian wording on Windows (whose C runtime speaks English only).
inline std::string NoSuchFile() { return SystemReason(ENOENT); }

}  // namespace lodrepack::testing
