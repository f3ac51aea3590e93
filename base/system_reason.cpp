/*
 * Maps the common errno values to fixed Russian wording in one switch; any value it does not list
 * gives nothing.
 */
#include "base/system_reason.h"

#include <cerrno>

namespace lodrepack {

std::optional<std::string> CommonSystemReason(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "нет такого файла или папки";
    case EACCES:
      return "доступ запрещён";
    case EPERM:
      return "операция не позволена";
    case EEXIST:
      return "файл уже существует";
    case ENOSPC:
      return "на диске нет места";
    case EINVAL:
      return "недопустимое имя или параметр";
    case EIO:
      return "ошибка ввода-вывода";
    case EISDIR:
      return "это папка";
    case ENOTDIR:
      return "часть пути — не папка";
    case ENOTEMPTY:
      return "папка не пуста";
    case EMFILE:
      return "открыто слишком много файлов";
    case ENOMEM:
      return "не хватает памяти";
    case EBADF:
      return "файл не открыт";
    case EROFS:
      return "диск только для чтения";
    case EFBIG:
      return "файл слишком велик";
    case ENAMETOOLONG:
      return "слишком длинное имя";
    case EPIPE:
      return "канал закрыт";
    case EAGAIN:
      return "ресурс временно недоступен";
    case EBUSY:
      return "файл или устройство занято";
    case EXDEV:
      return "файл на другом диске";
#ifdef EDQUOT
    case EDQUOT:
      return "исчерпана дисковая квота";
#endif
#ifdef ELOOP
    case ELOOP:
      return "слишком много символических ссылок";
#endif
#ifdef ETXTBSY
    case ETXTBSY:
      return "файл занят: его выполняет программа";
#endif
  }
  // Values not listed, 0 among them, end here.
  return std::nullopt;
}

}  // namespace lodrepack
