// The console front end's dialogue and what it says about an archive, in-process: where
// questions go, the progress line in a terminal of any width, the listing and the summary.
#include "app/console_dialogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/console_look.h"
#include "archive/archive_check.h"

namespace lodrepack {
namespace {

// What a stream made by tmpfile() holds.
std::string Held(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string bytes;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) bytes += static_cast<char>(c);
  return bytes;
}

// Questions, and the answers asked again, go to stderr: a user whose stdout goes to a file
// still sees what to answer. Messages go to stdout, warnings to stderr. An answer from an input
// that is no terminal is written after its question, so that the next line starts on its own. A
// title that ends with its own mark takes no colon after it.
TEST(ConsoleDialogue, QuestionsGoWhereTheUserSeesThem) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  std::vector<std::string> input = {"maybe", "да"};
  std::size_t next = 0;
  ConsoleStreams streams{out, err,
                         [&](std::string& line) {
                           if (next == input.size()) return false;
                           line = input[next++];
                           return true;
                         },
                         true};
  ConsoleDialogue dialogue("a.lod", false, false, streams);
  EXPECT_EQ(dialogue.AskYesNo("Продолжить?", "Внимание!"), Answer::Yes);
  dialogue.Tell("Начало распаковки файлов.", "1 Этап");
  dialogue.Warn("что-то не так", "Ошибка");
  EXPECT_EQ(dialogue.AskYesNo("Ещё?", "Внимание!"), Answer::No);  // the input has ended
  EXPECT_TRUE(dialogue.input_ended());
  EXPECT_EQ(Held(out), "1 Этап: Начало распаковки файлов.\n");
  EXPECT_EQ(Held(err),
            "Внимание! Продолжить?\n[д/н] maybe\nответ не понят: «maybe»\n[д/н] да\n"
            "Ошибка: что-то не так\nВнимание! Ещё?\n[д/н] \n");
  std::fclose(out);
  std::fclose(err);
}

// The line never reaches the terminal's last column, however narrow the terminal is or becomes,
// covers what it drew before only as far as the line still holds, and its erase leaves nothing.
TEST(ProgressLine, FitsTheTerminalAsItIsAtEachDrawing) {
  std::string written;
  std::size_t columns = 80;
  auto clock = std::chrono::steady_clock::time_point();
  ProgressLine line(
      true, [&](std::string_view text) { written += text; }, [&] { return columns; },
      [&] { return clock += std::chrono::seconds(1); });
  const Progress packing{RunStep::Packing, 40 << 20, 107 << 20};
  const std::string full = ProgressText(packing);
  ASSERT_EQ(full, "Упаковка: 37 % (40 из 107 МБ)");

  line.Show(packing);
  EXPECT_EQ(written, "\r" + full);
  written.clear();
  columns = 12;  // narrowed: 11 characters, the earlier width covered only as far as 11
  line.Show({RunStep::Packing, 41 << 20, 107 << 20});
  EXPECT_EQ(written, "\rУпаковка: 3");
  written.clear();
  line.Erase();
  EXPECT_EQ(written, "\r" + std::string(11, ' ') + "\r");
  written.clear();
  line.Erase();  // nothing drawn since
  EXPECT_EQ(written, "");

  columns = 0;  // a width that cannot be told: the whole text
  line.Show({RunStep::Checking, 1 << 20, 2 << 20});
  EXPECT_EQ(written, "\rПроверка: 50 % (1 из 2 МБ)");
  written.clear();
  line.Show({RunStep::Unpacking, 0, 0});  // a step that cannot be measured shows nothing
  EXPECT_EQ(written, "");
}

TEST(ConsoleLook, ListsEveryMemberAndTheTotals) {
  ArchiveIndex index;
  index.entries.resize(2);
  index.entries[0] = {.data_offset = 156, .size = 5000, .packed_size = 30};
  std::copy_n("TILES1.PCX", 10, index.entries[0].name.begin());
  index.entries[1] = {.data_offset = 186, .size = 4};
  std::copy_n("sound.wav", 9, index.entries[1].name.begin());
  EXPECT_EQ(ListingLines(index), (std::vector<std::string>{
                                     "Имя                Размер    Сжат до     %   Смещение",
                                     "TILES1.PCX           5000         30   1 %        156",
                                     "sound.wav               4          -     -        186",
                                     "Всего 2 элемента, 5004 байта, в архиве 34 байта (1 %)",
                                 }));
}

TEST(ConsoleLook, SaysSizesAndTheSummaryInWords) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 байтов"},        {10239, "10239 байтов"}, {10240, "10,0 КБ"},
               {1048575, "1024,0 КБ"}, {1048576, "1,0 МБ"},     {112516710, "107,3 МБ"}};
  for (const auto& size : sizes) EXPECT_EQ(SizeText(size.bytes), size.text) << size.bytes;
  // In 80 columns, the second line starting with a part of its own.
  EXPECT_EQ(
      SummaryLine(
          "data/sprites.lod",
          {.source_bytes = 112516710, .output_bytes = 67320000, .compressed = 5001, .carried = 12},
          12.34),
      "Итог: «sprites.lod» 107,3 МБ → «lod.lod» 64,2 МБ (60 %); сжато: 5001 элемент,\n"
      "перенесено как есть: 12 элементов; за 12,3 с");
  EXPECT_EQ(SummaryLine("s.lod", {.source_bytes = 4, .output_bytes = 2, .carried = 1}, 0),
            "Итог: «s.lod» 4 байта → «lod.lod» 2 байта (50 %); сжато: 0 элементов,\n"
            "перенесено как есть: 1 элемент; за 0,0 с");
}

}  // namespace
}  // namespace lodrepack
