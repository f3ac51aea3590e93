// The console front end's dialogue and what it says about an archive, in-process: where
// questions go, the progress line in a terminal of any width, the listing and the summary.
#include "app/console_dialogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/console_look.h"
#include "archive/archive_reader.h"

namespace lodrepack {
namespace {

using namespace std::string_literals;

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
                           if (next == input.size()) return LineRead::Ended;
                           line = input[next++];
                           return LineRead::Line;
                         },
                         true};
  ConsoleDialogue dialogue("a.lod", {}, streams);
  EXPECT_EQ(dialogue.AskYesNo("Продолжить?", "Внимание!"), Answer::Yes);
  dialogue.Tell("Начало распаковки файлов.", "1 Этап");
  dialogue.Warn("что-то не так", "Ошибка");
  EXPECT_EQ(dialogue.AskYesNo("Ещё?", "Внимание!"), Answer::No);  // the input has ended
  EXPECT_EQ(dialogue.unanswered(), ConsoleDialogue::Unanswered::InputEnded);
  EXPECT_EQ(Held(out), "1 Этап: Начало распаковки файлов.\n");
  EXPECT_EQ(Held(err),
            "Внимание! Продолжить?\n[д/Н] maybe\nответ не понят: «maybe»\n[д/Н] да\n"
            "Ошибка: что-то не так\nВнимание! Ещё?\n[д/Н] \n");
  std::fclose(out);
  std::fclose(err);
}

// Asked to be quiet, the console says only the questions it asks, the warnings and errors, and
// the run's last message once the run has ended with it: neither a question --yes answers nor the
// messages of the stages.
TEST(ConsoleDialogue, AQuietRunSaysOnlyWhatTheUserMustSee) {
  const std::string asked = "Внимание! Продолжить?\n[д/Н] д\n";
  const std::string warned = "Внимание! осталось лишнее\n";
  const std::string last = "Конец: Готово.\n";
  const std::string told = "1 Этап: Начало.\n" + last;
  const struct {
    const char* what;
    ConsoleChoices choices;
    std::string out_before_end, out, err;
  } cases[] = {
      {"answered", {}, told, told, asked + warned},
      {"--yes", {.yes = true}, told, told, asked + warned},
      {"--quiet", {.quiet = true}, "", last, asked + warned},
      {"--quiet --yes", {.yes = true, .quiet = true}, "", last, warned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    bool read = false;
    ConsoleStreams streams{out, err,
                           [&read](std::string& line) {
                             line = "д";
                             return std::exchange(read, true) ? LineRead::Ended : LineRead::Line;
                           },
                           true};
    ConsoleDialogue dialogue("a.lod", c.choices, streams);
    EXPECT_EQ(dialogue.AskYesNo("Продолжить?", "Внимание!"), Answer::Yes);
    dialogue.Tell("Начало.", "1 Этап");
    dialogue.Warn("осталось лишнее", "Внимание!");
    dialogue.Tell("Готово.", "Конец");
    EXPECT_EQ(Held(out), c.out_before_end);
    std::fseek(out, 0, SEEK_END);
    dialogue.TellHeld();
    dialogue.TellHeld();  // said once
    EXPECT_EQ(Held(out), c.out);
    EXPECT_EQ(Held(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
}

// Whether text holds anything a terminal would act on rather than show: a control byte other
// than the line end, a C1 control or a bidirectional control, in UTF-8.
bool HoldsControls(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if ((c < 0x20 && c != '\n') || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F) ||
        (c == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) ||
        (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9))
      return true;
  }
  return false;
}

// Lines of input read by the real reader: what is no answer is said so, shown safely and cut
// short, and after three such lines, or one too long to be an answer, the question is no longer
// asked. Whatever the input holds, no more than AnswerLimit bytes of it are taken at a time.
TEST(ConsoleDialogue, InputThatIsNoAnswerIsBoundedAndShownSafely) {
  const std::string long_line = std::string(AnswerLimit + 1, 'y') + "\ny\n";
  const struct {
    const char* what;
    std::string input;
    Answer answer;
    std::optional<ConsoleDialogue::Unanswered> unanswered;
    int asked;  // how many times "[д/Н]" was shown
  } cases[] = {
      {"an answer after one that is none", "maybe\r\nnet\nн\n", Answer::No, std::nullopt, 3},
      {"escape sequences, then yes",
       "\x1B[2J\x1B[H\n\xC2\x9B"
       "31m\xE2\x80\xAEy\ny\n",
       Answer::Yes, std::nullopt, 3},
      {"three lines that are none: the yes after them is never read",
       "y\0\n\xFF\xFE\x07\n\x1B]0;title\x07\ny\n"s, Answer::No,
       ConsoleDialogue::Unanswered::NotUnderstood, 3},
      {"a line too long, though its end says yes", long_line, Answer::No,
       ConsoleDialogue::Unanswered::NotUnderstood, 1},
      {"a line of exactly the limit is still read", std::string(AnswerLimit - 1, ' ') + "y\nn\n",
       Answer::Yes, std::nullopt, 1},
      {"an empty line after one that is none: No, as the prompt's capital says", "maybe\n\ny\n",
       Answer::No, std::nullopt, 2},
      {"spaces alone", " \t \r\ny\n", Answer::No, std::nullopt, 1},
      {"nothing", "", Answer::No, ConsoleDialogue::Unanswered::InputEnded, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(in && out && err);
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    ConsoleStreams streams{
        out, err, [in](std::string& line) { return ReadLine(in, line, AnswerLimit); }, true};
    ConsoleDialogue dialogue("a.lod", {}, streams);
    EXPECT_EQ(dialogue.AskYesNo("Продолжить?", "Внимание!"), c.answer);
    EXPECT_EQ(dialogue.unanswered(), c.unanswered);
    const std::string said = Held(err);
    std::size_t asked = 0;
    for (auto at = said.find("[д/Н]"); at != std::string::npos; at = said.find("[д/Н]", at + 1))
      ++asked;
    EXPECT_EQ(asked, c.asked) << said;
    EXPECT_FALSE(HoldsControls(said)) << said;
    // Each line said is short, however long the line read.
    for (std::size_t start = 0, end; start < said.size(); start = end + 1) {
      end = said.find('\n', start);
      EXPECT_LE(Utf8Characters(said.substr(start, end - start)), 80u) << said;
      if (end == std::string::npos) break;
    }
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
  }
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
  ASSERT_EQ(full, "Упаковка: 37 % (40 из 107 МБ элементов)");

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
  EXPECT_EQ(written, "\rПроверка: 50 % (1 из 2 МБ архива)");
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

// Names that are shown escaped are wider than the name column: the column grows to the widest,
// and every row ends where the heading does.
TEST(ConsoleLook, EscapedNamesKeepTheColumnsAligned) {
  const std::string names[] = {"A.PCX", "\x1B[2J\x1B[H\x1B[8m",
                               "\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10\x11", "\xFF\xFE.lod"};
  ArchiveIndex index;
  for (const std::string& name : names) {
    IndexEntry entry{.data_offset = 320092, .size = 4000000000u, .packed_size = 3999999999u};
    std::copy(name.begin(), name.end(), entry.name.begin());
    index.entries.push_back(entry);
  }
  const std::vector<std::string> lines = ListingLines(index);
  ASSERT_EQ(lines.size(), index.entries.size() + 2);
  // The widest: twelve escapes, 48 characters, then the size's column.
  EXPECT_EQ(lines[3],
            "\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x0E\\x0F\\x10\\x11 4000000000 3999999999 "
            "100 %     320092");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(Utf8Characters(lines[i]), Utf8Characters(lines[0])) << lines[i];
    EXPECT_TRUE(lines[i].ends_with("320092")) << lines[i];
    EXPECT_EQ(lines[i].find('\x1B'), std::string::npos) << lines[i];
  }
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
      "Итог: архив «sprites.lod» 107,3 МБ → «lod.lod» 64,2 МБ (60 %);\n"
      "сжато: 5001 элемент, перенесено как есть: 12 элементов; за 12,3 с");
  EXPECT_EQ(SummaryLine("s.lod", {.source_bytes = 4, .output_bytes = 2, .carried = 1}, 0),
            "Итог: архив «s.lod» 4 байта → «lod.lod» 2 байта (50 %); сжато: 0 элементов,\n"
            "перенесено как есть: 1 элемент; за 0,0 с");
  // Unwrapped, for a pipe or a file; and a new archive larger than its source says why.
  EXPECT_EQ(SummaryLine("s.lod", {.source_bytes = 4000, .output_bytes = 330000, .compressed = 2},
                        0.25, 0),
            "Итог: архив «s.lod» 4000 байтов → «lod.lod» 322,3 КБ (8250 %); сжато: 2 элемента, "
            "перенесено как есть: 0 элементов; за 0,3 с\n"
            "Новый архив больше исходного: место под его оглавление всегда занимает 320092 "
            "байта, сколько бы в нём ни было элементов.");
}

}  // namespace
}  // namespace lodrepack
