#include "run/unpacker_step.h"

#include <chrono>
#include <string>

#include "archive/archive_reader.h"
#include "base/fault.h"
#include "base/text.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

// Why the unpacker failed. When its own message already says that unpacking this archive
// failed, and why, that is the message, so that the archive is named once; otherwise how it
// ended and what it wrote.
Fault UnpackerFailure(const std::filesystem::path& archive, const ProcessExit& exit) {
  std::string errors = exit.errors;
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
  const std::string own = Fault(ExtractArchiveOperation, DisplayName(archive), "").what();
  if (exit.exited && errors.starts_with(own) && errors.find('\n') == std::string::npos)
    return Fault(ExtractArchiveOperation, DisplayName(archive),
                 DisplayText(errors.substr(own.size())));
  std::string reason =
      exit.exited ? std::string(UnpackerName) + " завершился с кодом " + std::to_string(exit.code)
                  : std::string(UnpackerName) + " прерван (сигнал или исключение " +
                        std::to_string(exit.code) + ")";
  return Fault(ExtractArchiveOperation, DisplayName(archive),
               errors.empty() ? reason : reason + ": " + DisplayText(errors));
}

// Waits for the unpacker to end; a stop asked for meanwhile ends it at once.
ProcessExit WaitForUnpacker(ChildProcess& unpacker, Dialogue& dialogue) {
  while (!unpacker.WaitFor(std::chrono::milliseconds(100))) {
    if (dialogue.StopRequested()) {
      unpacker.Kill();
      unpacker.Wait();
      throw RunStopped();
    }
  }
  return unpacker.Wait();
}

}  // namespace

void Unpack(Dialogue& dialogue, const std::filesystem::path& archive, RunJournal& journal,
            ProgressMeter& progress) {
  journal.Unpacking();
  auto unpacker = dialogue.LaunchMinimized(Launch{
      UnpackerName, {std::filesystem::path("-x"), archive.filename()}, archive.parent_path()});
  progress.Start(RunStep::Unpacking, 0);
  dialogue.Tell(
      "Файлы распаковаваются, пожалуйста, подождите пока закроется командная строка, и нажмите "
      "ОК.",
      "2 Этап");
  const ProcessExit unpacked = WaitForUnpacker(*unpacker, dialogue);
  if (dialogue.StopRequested()) throw RunStopped();
  if (!unpacked.exited || unpacked.code != 0) throw UnpackerFailure(archive, unpacked);
}

}  // namespace lodrepack
