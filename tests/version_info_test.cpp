// The version resource of each Windows program, read back as the file's properties in Explorer
// read it (GetFileVersionInfoW, VerQueryValueW): product name, version and description, in
// Russian and in English, as CMake gave them (version_info_expected.h). The programs are the
// three that `make dist` ships, found beside this test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/process.h"
#include "version_info_expected.h"

namespace lodrepack {
namespace {

// The programs every Windows download holds.
constexpr const wchar_t* ShippedPrograms[] = {L"lodrepack.exe", L"lodrepack-cli.exe",
                                              L"extract.dll"};

// One file's version resource.
class VersionResource {
 public:
  explicit VersionResource(const std::filesystem::path& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) data_.clear();
  }

  bool Found() const { return !data_.empty(); }

  // The fixed part: the version as four numbers and the file's type.
  const VS_FIXEDFILEINFO* Fixed() const {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The languages and code pages that the string tables are listed under.
  std::vector<std::pair<WORD, WORD>> Translations() const {
    void* value = nullptr;
    UINT length = 0;
    std::vector<std::pair<WORD, WORD>> translations;
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &length))
      return translations;
    const WORD* words = static_cast<const WORD*>(value);
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2)
      translations.emplace_back(words[i], words[i + 1]);
    return translations;
  }

  // A text of the string table of that language and code page, or "(none)".
  std::wstring Text(std::pair<WORD, WORD> translation, const wchar_t* name) const {
    wchar_t query[64] = {};
    std::swprintf(query, _countof(query), L"\\StringFileInfo\\%04X%04X\\%ls", translation.first,
                  translation.second, name);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), query, &value, &length) || length == 0) return L"(none)";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
  }

 private:
  std::vector<BYTE> data_;
};

const expected::ProgramVersionInfo* ExpectedFor(std::wstring_view file) {
  for (const auto& program : expected::Programs)
    if (file == program.file) return &program;
  return nullptr;
}

constexpr std::pair<WORD, WORD> Russian{0x0419, 1200}, English{0x0409, 1200};

TEST(VersionInfo, EachProgramNamesProductVersionAndItselfInRussianAndEnglish) {
  const std::filesystem::path folder = RunningProgram().parent_path();
  for (const wchar_t* file : ShippedPrograms) {
    SCOPED_TRACE(std::filesystem::path(file).string());
    const expected::ProgramVersionInfo* program = ExpectedFor(file);
    ASSERT_NE(program, nullptr) << "CMake gave the program no version resource";
    const VersionResource resource(folder / file);
    ASSERT_TRUE(resource.Found()) << "GetFileVersionInfoW found no version resource";

    const VS_FIXEDFILEINFO* fixed = resource.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD most = (expected::VersionNumbers[0] << 16) | expected::VersionNumbers[1];
    const DWORD least = (expected::VersionNumbers[2] << 16) | expected::VersionNumbers[3];
    EXPECT_EQ(fixed->dwFileVersionMS, most);
    EXPECT_EQ(fixed->dwFileVersionLS, least);
    EXPECT_EQ(fixed->dwProductVersionMS, most);
    EXPECT_EQ(fixed->dwProductVersionLS, least);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(resource.Translations(), (std::vector{Russian, English}));
    for (const auto& [translation, description] : {std::pair{Russian, program->description_ru},
                                                   std::pair{English, program->description_en}}) {
      SCOPED_TRACE(translation.first == Russian.first ? "Russian" : "English");
      EXPECT_EQ(resource.Text(translation, L"ProductName"), expected::ProductName);
      EXPECT_EQ(resource.Text(translation, L"ProductVersion"), expected::Version);
      EXPECT_EQ(resource.Text(translation, L"FileVersion"), expected::Version);
      EXPECT_EQ(resource.Text(translation, L"FileDescription"), description);
      EXPECT_EQ(resource.Text(translation, L"OriginalFilename"), file);
    }
  }
}

// The window keeps its icon and its manifest beside the version resource, and the manifest
// names the same version.
TEST(VersionInfo, TheWindowKeepsItsIconAndManifest) {
  const std::filesystem::path window = RunningProgram().parent_path() / L"lodrepack.exe";
  HMODULE module = LoadLibraryExW(window.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
  ASSERT_NE(text, nullptr);
  const std::string manifest_text(text, SizeofResource(module, manifest));
  EXPECT_NE(manifest_text.find(std::string("name=\"lodrepack\" version=\"") +
                               expected::ManifestVersion + "\""),
            std::string::npos)
      << manifest_text;
  FreeLibrary(module);
}

}  // namespace
}  // namespace lodrepack
