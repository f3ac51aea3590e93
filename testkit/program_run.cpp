#include "testkit/program_run.h"

#include "base/process.h"
#include "testkit/program_run_platform.h"
#include "testkit/test_folder.h"

namespace lodrepack::testing {

ProgramRun RunProgram(const Launch& launch) {
  TestFolder logs;
  std::unique_ptr<ChildProcess> child;
  {
    // The child takes our standard output as its own; for its start, that is a file.
    const StandardOutputTo redirect(logs / "out");
    child = StartProcess(launch, ConsoleWindow::Shared);
  }
  const ProcessExit exit = child->Wait();
  ProgramRun run;
  run.exit_code = exit.exited ? exit.code : -1;
  run.output = logs.Read("out");
  run.errors = exit.errors;
  return run;
}

}  // namespace lodrepack::testing
