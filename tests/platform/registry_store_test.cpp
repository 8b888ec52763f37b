/*
 * Exercises a registry emulation from its storage up to typed access. The parameterized suite
 * sends the same calls to a memory store and a file store, writing through one pointer and
 * checking through another. The file tests open several stores, or several processes, on one path,
 * so what one writes must reach the others through the disk. The text tests call ParseRegText
 * directly and check the line number its errors begin with. The last tests write through TRegistry
 * and look at the store beneath it for the resulting type, path and moment of writing.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/registry.h"
#include "platform/registry_store.h"
#include "platform/registry_text.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Builds key paths of an exact depth for the nesting limit: Repeat("\\k", 3) gives \k\k\k. A count
// of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
// end. The first byte is NUL, so callers must rely on the string's length and not on a terminator.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// Both backends must behave alike; the file backend is checked through a second store on the
// same file, so every assertion also passes through a reload.
struct Backend {
  const char* name;
  // Called once per store. Two calls with the same path give two file stores that share nothing
  // but the file; the memory factory ignores the path.
  std::function<std::unique_ptr<RegistryStore>(const std::filesystem::path&)> make;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// Tests change data through writer_ and mostly check it through reader_. A new test should keep to
// that split, since checking through writer_ alone would not prove that the file was written.
class RegistryStoreBackends : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    writer_ = GetParam().make(dir_ / "HKEY_CURRENT_USER.reg");
    // A second memory store would start out empty, so here the reader has to be the writer itself.
    if (std::string(GetParam().name) == "memory") {
      reader_ = writer_.get();
    } else {
      // The path must equal the writer's, because the file is all that connects the two stores.
      reader_owned_ = GetParam().make(dir_ / "HKEY_CURRENT_USER.reg");
      reader_ = reader_owned_.get();
    }
  }
  // Declared before the stores, so it is destroyed after them and they do not outlive their folder
  // object.
  test::TempDir dir_;
  std::unique_ptr<RegistryStore> writer_;
  std::unique_ptr<RegistryStore> reader_owned_;
  // Does not own its store: it points at what writer_ or reader_owned_ holds.
  RegistryStore* reader_ = nullptr;
};

TEST_P(RegistryStoreBackends, NamesAreCaseInsensitiveAndKeepTheirCase) {
  ASSERT_TRUE(writer_->CreateKey("SOFTWARE\\Ondrix\\Lumet_01"));
  EXPECT_TRUE(reader_->KeyExists("software\\ONDRIX\\lumet_01"));
  // The path is found under its existing spelling and only Sub is new, so the listing below still
  // shows Ondrix as first written.
  ASSERT_TRUE(writer_->CreateKey("software\\ondrix\\LUMET_01\\Sub"));
  EXPECT_EQ(reader_->SubKeyNames("Software"), std::vector<std::string>{"Ondrix"});

  writer_->SetValue("SOFTWARE\\Ondrix", "PrnName", RegValue::String("one"));
  // A second spelling replaces the data but not the name: one value remains, called PrnName and
  // holding "two".
  writer_->SetValue("SOFTWARE\\Ondrix", "PRNNAME", RegValue::String("two"));
  EXPECT_EQ(reader_->ValueNames("Software\\Ondrix"), std::vector<std::string>{"PrnName"});
  EXPECT_EQ(reader_->GetValue("software\\ondrix", "prnname"), RegValue::String("two"));
}

TEST_P(RegistryStoreBackends, SubkeysListInCaseInsensitiveOrderAndValuesInCreationOrder) {
  for (const char* k : {"beta", "Alpha", "gamma", "ALPHA2", "_x", "Zed"}) {
    ASSERT_TRUE(writer_->CreateKey(std::string("Root\\") + k));
  }
  // The underscore shows which way case is folded. It is 0x5F, below 'a' (0x61) but above 'Z'
  // (0x5A), so it comes first only when names are compared in lower case. Alpha precedes ALPHA2
  // because it is a prefix of it.
  EXPECT_EQ(reader_->SubKeyNames("root"),
            (std::vector<std::string>{"_x", "Alpha", "ALPHA2", "beta", "gamma", "Zed"}));
  // Sorting would give A, m, z, so this order of names tells creation order from sorted order.
  for (const char* v : {"z", "A", "m"}) writer_->SetValue("Root", v, RegValue::DWord(1));
  EXPECT_EQ(reader_->ValueNames("Root"), (std::vector<std::string>{"z", "A", "m"}));
}

TEST_P(RegistryStoreBackends, EmptyKeyExistsAndMissingKeysDoNot) {
  ASSERT_TRUE(writer_->CreateKey("A\\Empty"));
  EXPECT_TRUE(reader_->KeyExists("A\\Empty"));
  // Creating A\Empty also created its parent.
  EXPECT_TRUE(reader_->KeyExists("A"));
  // The empty path names the root, which exists before anything is created.
  EXPECT_TRUE(reader_->KeyExists(""));
  EXPECT_TRUE(reader_->ValueNames("A\\Empty").empty());
  EXPECT_FALSE(reader_->KeyExists("A\\Empty\\Deeper"));
  EXPECT_FALSE(reader_->KeyExists("B"));
  // SetValue does not create a missing key. The check after it makes sure the failed call left no
  // empty B behind.
  EXPECT_THROW(writer_->SetValue("B", "x", RegValue::DWord(1)), ERegistryException);
  EXPECT_FALSE(reader_->KeyExists("B"));
}

TEST_P(RegistryStoreBackends, KeyNamesThatWouldBreakTheFileAreRefused) {
  // The explicit lengths keep an embedded NUL inside the string, where a plain literal would end
  // at it. The doubled and the lone backslash are refused because they produce empty path
  // components. The last name is 256 characters, one over the limit.
  const std::string bad[] = {"a]b", "]", std::string("a\x01", 2), "tab\there", "a\nb",
                             std::string("nul\0x", 5), "a\\\\b", "\\", "del\x7f",
                             std::string(256, 'k')};
  for (const auto& name : bad) {
    EXPECT_FALSE(writer_->CreateKey("Top\\" + name)) << test::ToHex(name);
    EXPECT_FALSE(reader_->KeyExists("Top\\" + name)) << test::ToHex(name);
  }
  // The whole path is checked before anything is created: even the valid parent Top is absent
  // after ten refusals.
  EXPECT_FALSE(reader_->KeyExists("Top"));
  // 255 characters is the longest component accepted.
  EXPECT_TRUE(writer_->CreateKey(std::string(255, 'k')));
  // An opening bracket, an equals sign, quotes and UTF-8 bytes are all allowed in a key name. The
  // lookup below changes the case of the ASCII letters only and leaves the two bytes of the
  // accented letter alone.
  EXPECT_TRUE(writer_->CreateKey("caf\xC3\xA9 [x = \"y\""));
  EXPECT_TRUE(reader_->KeyExists("CAF\xC3\xA9 [X = \"Y\""));
}

TEST_P(RegistryStoreBackends, DeleteValueAndKey) {
  ASSERT_TRUE(writer_->CreateKey("K\\Child\\Grandchild"));
  writer_->SetValue("K", "v", RegValue::DWord(7));
  // Deletion ignores case too. The second call returns false because the value has already gone.
  EXPECT_TRUE(writer_->DeleteValue("K", "V"));
  EXPECT_FALSE(writer_->DeleteValue("K", "v"));
  EXPECT_FALSE(reader_->GetValue("K", "v"));
  for (uint32_t i = 0; i < 4; ++i) writer_->SetValue("K", "n" + std::to_string(i), RegValue::DWord(i));
  // Removes from the middle of n0, n1, n2, n3, which moves the later values up. The lookups of n2
  // and n3 further down check that each name still leads to its own data after the shift.
  EXPECT_TRUE(writer_->DeleteValue("K", "N1"));
  // Overwriting n3 keeps its place, while n1 counts as new and goes to the end, hence n0, n2, n3,
  // n1.
  writer_->SetValue("K", "n3", RegValue::DWord(33));
  writer_->SetValue("K", "n1", RegValue::DWord(11));
  EXPECT_EQ(reader_->ValueNames("K"), (std::vector<std::string>{"n0", "n2", "n3", "n1"}));
  EXPECT_EQ(reader_->GetValue("K", "n2"), RegValue::DWord(2));
  EXPECT_EQ(reader_->GetValue("K", "n3"), RegValue::DWord(33));
  // Takes the whole subtree, so Grandchild goes with Child while the parent K stays.
  EXPECT_TRUE(writer_->DeleteKey("k\\child"));
  EXPECT_FALSE(reader_->KeyExists("K\\Child\\Grandchild"));
  EXPECT_TRUE(reader_->KeyExists("K"));
  // The root cannot be deleted; the call reports false and does not throw.
  EXPECT_FALSE(writer_->DeleteKey(""));
}

// The empty prefix keeps the suite name bare. The last lambda supplies the end of each test name,
// which GoogleTest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , RegistryStoreBackends,
    ::testing::Values(
        Backend{"memory",
                [](const std::filesystem::path&) -> std::unique_ptr<RegistryStore> {
                  return std::make_unique<MemoryRegistryStore>();
                }},
        Backend{"file",
                [](const std::filesystem::path& p) -> std::unique_ptr<RegistryStore> {
                  // The root name is given apart from the path because it is written inside the
                  // file, at the start of each key line.
                  return std::make_unique<FileRegistryStore>("HKEY_CURRENT_USER", p);
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(RegistryStoreFile, EveryTypeSurvivesReloadByteForByte) {
  test::TempDir dir;
  const auto file = dir / "sub" / "HKEY_CURRENT_USER.reg";  // the folder is created on write
  // The names are tested as hard as the data. The empty name and a value really called "@" must
  // stay apart, since the file format writes the unnamed value as a bare @. The last name needs
  // its explicit length of 11 to keep the NUL in the middle.
  const struct {
    std::string name;
    RegValue value;
  } values[] = {
      {"plain", RegValue::String("Lumet printer")},
      {"empty", RegValue::String("")},
      {"quotes \"and\" \\slashes\\", RegValue::String("C:\\dir\\\"q\"\\")},
      {"lines", RegValue::String("a\r\nb\nc\rd\te")},
      {"non-ascii", RegValue::String("\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 \xE2\x82\xAC")},
      {"every byte", RegValue::String(AllBytes())},
      {"looks like syntax", RegValue::String("\"=dword:00000001\n[HKEY_CURRENT_USER\\x]\n@=\"")},
      {"", RegValue::String("the unnamed value")},
      {"@", RegValue::String("a value named @")},
      {"expand", RegValue::ExpandString("%HOME%\\x\x01")},
      {"expand empty", RegValue::ExpandString("")},
      {"dword 0", RegValue::DWord(0)},
      {"dword max", RegValue::DWord(0xFFFFFFFFu)},
      {"dword mid", RegValue::DWord(0x80000001u)},
      {"binary empty", RegValue::Binary({})},
      {"binary all", RegValue::Binary(test::FromHex(test::ToHex(AllBytes())))},
      {std::string("name\0with\x7f\xff", 11), RegValue::DWord(5)},
  };
  {
    FileRegistryStore store("HKEY_CURRENT_USER", file);
    ASSERT_TRUE(store.CreateKey("Types\\Empty"));
    for (const auto& v : values) store.SetValue("Types", v.name, v.value);
  }
  const std::string text = ReadFile(file);
  // Reading the characters as unsigned keeps bytes from 0x80 up positive. Only LF and 0x20 to 0x7E
  // may appear, so even CR, tab and UTF-8 text must have been escaped.
  for (unsigned char c : text) {
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "raw byte " << int(c) << " in the file";
  }

  // A new store has nothing in memory, so what it returns was read from the file.
  FileRegistryStore reloaded("HKEY_CURRENT_USER", file);
  for (const auto& v : values) {
    auto got = reloaded.GetValue("Types", v.name);
    // Stops the test before the dereference below when a value is missing. Names are printed as
    // hex because some hold control bytes.
    ASSERT_TRUE(got) << test::ToHex(v.name);
    EXPECT_EQ(*got, v.value) << test::ToHex(v.name);
  }
  // Equal counts show that no two names were merged and none was added on the way.
  EXPECT_EQ(reloaded.ValueNames("Types").size(), std::size(values));
  EXPECT_TRUE(reloaded.KeyExists("Types\\Empty"));
  // Writing back what was read produces the same file.
  EXPECT_EQ(FormatRegText(reloaded.Snapshot(), "HKEY_CURRENT_USER"), text);
}

// Pins the exact bytes of the output. Each ancestor gets its own section even when it has no
// values, sections end with a blank line, line ends are LF, and a dword is padded to eight hex
// digits.
TEST(RegistryStoreFile, FileLooksLikeARegFile) {
  test::TempDir dir;
  FileRegistryStore store("HKEY_CURRENT_USER", dir / "hkcu.reg");
  ASSERT_TRUE(store.CreateKey("SOFTWARE\\Ondrix\\Lumet_01\\FT1"));
  store.SetValue("SOFTWARE\\Ondrix\\Lumet_01", "LastLangUsed", RegValue::String("EN"));
  store.SetValue("SOFTWARE\\Ondrix\\Lumet_01", "measures", RegValue::DWord(1));
  store.SetValue("SOFTWARE\\Ondrix\\Lumet_01\\FT1", "OffsX",
                 RegValue::Binary({0, 0, 0, 0x40, 0x33, 0x33, 0xF3, 0x3F}));
  EXPECT_EQ(ReadFile(dir / "hkcu.reg"),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER]\n"
            "\n"
            "[HKEY_CURRENT_USER\\SOFTWARE]\n"
            "\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Ondrix]\n"
            "\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Ondrix\\Lumet_01]\n"
            "\"LastLangUsed\"=\"EN\"\n"
            "\"measures\"=dword:00000001\n"
            "\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Ondrix\\Lumet_01\\FT1]\n"
            "\"OffsX\"=hex:00,00,00,40,33,33,f3,3f\n"
            "\n");
  // Neither the plain .tmp name nor a sibling with ".tmp." in its path may remain once the writes
  // have finished.
  EXPECT_FALSE(std::filesystem::exists(dir / "hkcu.reg.tmp"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
  }
}

TEST(RegistryStoreFile, ReaderSeesChangesMadeByAnotherWriter) {
  test::TempDir dir;
  const auto file = dir / "hklm.reg";
  FileRegistryStore a("HKEY_LOCAL_MACHINE", file);
  // Both stores are opened before the file has any content and stay open throughout, so each read
  // has to notice what the other store wrote in the meantime.
  FileRegistryStore b("HKEY_LOCAL_MACHINE", file);
  ASSERT_TRUE(a.CreateKey("SOFTWARE\\Ondrix\\odx_drv"));
  a.SetValue("SOFTWARE\\Ondrix\\odx_drv", "extapp", RegValue::String("/old"));
  EXPECT_EQ(b.GetValue("SOFTWARE\\Ondrix\\odx_drv", "extapp"), RegValue::String("/old"));
  b.SetValue("SOFTWARE\\Ondrix\\odx_drv", "extapp", RegValue::String("/new"));
  EXPECT_EQ(a.GetValue("SOFTWARE\\Ondrix\\odx_drv", "extapp"), RegValue::String("/new"));

  // A file replaced by hand is picked up too.
  WriteFile(file,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ondrix\\odx_drv]\r\n\"extapp\"=\"/edited\"\r\n");
  EXPECT_EQ(a.GetValue("SOFTWARE\\Ondrix\\odx_drv", "extapp"), RegValue::String("/edited"));
  // And a write from the stale store keeps the other writer's value.
  a.SetValue("SOFTWARE\\Ondrix\\odx_drv", "logging", RegValue::DWord(1));
  // A third store has no memory of the earlier calls, so both values must really be in the file:
  // the hand edit and the later write by a.
  FileRegistryStore c("HKEY_LOCAL_MACHINE", file);
  EXPECT_EQ(c.GetValue("SOFTWARE\\Ondrix\\odx_drv", "extapp"), RegValue::String("/edited"));
  EXPECT_EQ(c.GetValue("SOFTWARE\\Ondrix\\odx_drv", "logging"), RegValue::DWord(1));
}

// Each SetValue has to read, change and replace the file as one step against the other processes.
// If two of them overlapped, the later one would put back an older state and the final counts
// would fall short.
TEST(RegistryStoreFile, TwoProcessesWritingAtOnceLoseNothing) {
  test::TempDir dir;
  const auto file = dir / "HKEY_LOCAL_MACHINE.reg";
  constexpr int kChildren = 3;
  constexpr int kValues = 40;
  {
    // Shared must exist before the fork, because setting a value in a missing key throws. The
    // block closes this store first, so no child inherits an open one.
    FileRegistryStore setup("HKEY_LOCAL_MACHINE", file);
    ASSERT_TRUE(setup.CreateKey("Shared"));
  }
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child can report only through its exit status, so exceptions become code 1. Leaving by
      // _exit skips the exit handlers inherited from the test program and keeps the child from
      // running on into the parent's code.
      int rc = 0;
      try {
        // Opened after the fork, so the processes have only the file in common.
        FileRegistryStore store("HKEY_LOCAL_MACHINE", file);
        const std::string own = "Child" + std::to_string(c);
        store.CreateKey("Shared\\" + own);
        for (int i = 0; i < kValues; ++i) {
          // The number identifies its writer: child 2 stores 2039 for i = 39, so a mix-up between
          // children would show as a wrong value and not just a wrong count.
          store.SetValue("Shared", own + "_" + std::to_string(i), RegValue::DWord(c * 1000 + i));
          store.SetValue("Shared\\" + own, "v" + std::to_string(i), RegValue::DWord(i));
        }
      } catch (...) {
        rc = 1;
      }
      ::_exit(rc);
    }
    pids.push_back(pid);
  }
  {
    // The parent writes before it waits, which makes it a fourth competing writer. Waiting first
    // would let the children finish undisturbed.
    FileRegistryStore store("HKEY_LOCAL_MACHINE", file);
    for (int i = 0; i < kValues; ++i) {
      store.SetValue("Shared", "Parent_" + std::to_string(i), RegValue::String(std::to_string(i)));
    }
  }
  // Every child must have ended before the check, or its remaining values would look lost.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileRegistryStore check("HKEY_LOCAL_MACHINE", file);
  // Three children and the parent with 40 values each make 160.
  EXPECT_EQ(check.ValueNames("Shared").size(), size_t((kChildren + 1) * kValues));
  for (int c = 0; c < kChildren; ++c) {
    const std::string own = "Child" + std::to_string(c);
    EXPECT_EQ(check.ValueNames("Shared\\" + own).size(), size_t(kValues));
    for (int i = 0; i < kValues; ++i) {
      EXPECT_EQ(check.GetValue("Shared", own + "_" + std::to_string(i)),
                RegValue::DWord(c * 1000 + i));
    }
  }
  EXPECT_EQ(check.GetValue("Shared", "Parent_39"), RegValue::String("39"));
}

TEST(RegistryStoreFile, DamagedFileIsReportedNotOverwritten) {
  test::TempDir dir;
  const auto file = dir / "hkcu.reg";
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n"
      "\"y\"=hex:0\n";
  WriteFile(file, damaged);
  // Construction succeeds on a damaged file; the error comes with the first access, which is why
  // this line stands outside the try block.
  FileRegistryStore store("HKEY_CURRENT_USER", file);
  try {
    store.KeyExists("A");
    FAIL() << "no error for a damaged file";
  } catch (const ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find("line 5"), std::string::npos) << e.what();
  }
  // Writing has to parse the file first, so it fails in the same way and the damaged text stays
  // byte for byte as it was.
  EXPECT_THROW(store.CreateKey("B"), ERegistryException);
  EXPECT_THROW(store.SetValue("A", "z", RegValue::DWord(1)), ERegistryException);
  EXPECT_EQ(ReadFile(file), damaged);
}

TEST(RegistryStoreFile, MissingOrEmptyFileIsAnEmptyRoot) {
  test::TempDir dir;
  FileRegistryStore missing("HKEY_CURRENT_USER", dir / "none.reg");
  EXPECT_TRUE(missing.SubKeyNames("").empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "none.reg"));  // reading creates nothing
  WriteFile(dir / "empty.reg", "");
  FileRegistryStore empty("HKEY_CURRENT_USER", dir / "empty.reg");
  EXPECT_TRUE(empty.SubKeyNames("").empty());
}

TEST(RegistryStoreFile, FolderComesFromLumetRegistryDir) {
  const char* old = std::getenv("LUMET_REGISTRY_DIR");
  // Copied into a string because the setenv call below may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("LUMET_REGISTRY_DIR", "/tmp/lumet-reg-test", 1);
  EXPECT_EQ(RegistryDir(), std::filesystem::path("/tmp/lumet-reg-test"));
  ::unsetenv("LUMET_REGISTRY_DIR");
  EXPECT_EQ(RegistryDir().filename(), "registry");
  EXPECT_NE(RegistryDir(), std::filesystem::path("/tmp/lumet-reg-test"));
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (old) ::setenv("LUMET_REGISTRY_DIR", saved.c_str(), 1);
}

// ---------------------------------------------------------------------------------------------

TEST(RegistryText, RejectsWhatItDoesNotExpect) {
  const std::string H = "Windows Registry Editor Version 5.00\n\n";
  const struct {
    const char* why;
    std::string text;
    int line;
  } cases[] = {
      {"no header", "[HKEY_CURRENT_USER]\n", 1},
      {"value before a key", H + "\"a\"=\"b\"\n", 3},
      {"another root", H + "[HKEY_LOCAL_MACHINE\\X]\n", 3},
      {"root name prefix", H + "[HKEY_CURRENT_USERS\\X]\n", 3},
      {"unterminated key", H + "[HKEY_CURRENT_USER\\X\n", 3},
      {"bracket in key", H + "[HKEY_CURRENT_USER\\a]b]\n", 3},
      {"empty component", H + "[HKEY_CURRENT_USER\\a\\\\b]\n", 3},
      {"control in key", H + "[HKEY_CURRENT_USER\\a\tb]\n", 3},
      {"unknown type", H + "[HKEY_CURRENT_USER]\n\"a\"=qword:1\n", 4},
      {"deletion syntax", H + "[HKEY_CURRENT_USER]\n\"a\"=-\n", 4},
      {"bad escape", H + "[HKEY_CURRENT_USER]\n\"a\"=\"\\q\"\n", 4},
      {"short \\x", H + "[HKEY_CURRENT_USER]\n\"a\"=\"\\x4\"\n", 4},
      {"unterminated text", H + "[HKEY_CURRENT_USER]\n\"a\"=\"abc\n", 4},
      {"trailing characters", H + "[HKEY_CURRENT_USER]\n\"a\"=\"b\" x\n", 4},
      {"nine-digit dword", H + "[HKEY_CURRENT_USER]\n\"a\"=dword:000000001\n", 4},
      {"empty dword", H + "[HKEY_CURRENT_USER]\n\"a\"=dword:\n", 4},
      {"odd hex", H + "[HKEY_CURRENT_USER]\n\"a\"=hex:0,1\n", 4},
      {"trailing comma", H + "[HKEY_CURRENT_USER]\n\"a\"=hex:01,\n", 4},
      {"no equals", H + "[HKEY_CURRENT_USER]\n\"a\"\n", 4},
      {"duplicate", H + "[HKEY_CURRENT_USER]\n\"a\"=dword:1\n\"A\"=dword:2\n", 5},
      {"too deep", H + "[HKEY_CURRENT_USER" + Repeat("\\k", 513) + "]\n", 3},
  };
  for (const auto& c : cases) {
    try {
      ParseRegText(c.text, "HKEY_CURRENT_USER");
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.why << ": accepted";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ":", 0), 0u)
          << c.why << ": " << e.what();
    }
  }
}

TEST(RegistryText, AcceptsCommentsCrLfOldHeaderAndImpliedParents) {
  // 512 levels is the deepest path accepted; the rejection test uses 513.
  EXPECT_NO_THROW(ParseRegText("REGEDIT4\n[HKEY_CURRENT_USER" + Repeat("\\k", 512) + "]\n",
                               "HKEY_CURRENT_USER"));
  // One text combines CR LF line ends, a root in lower case, parents A and B without sections of
  // their own, a two-digit dword in capitals and a hex value with no bytes.
  const RegKey root = ParseRegText(
      "REGEDIT4\r\n; a comment\r\n\r\n[hkey_current_user\\A\\B\\C]\r\n@=\"d\"\r\n"
      "\"n\"=dword:FF\r\n\"h\"=hex:\r\n",
      "HKEY_CURRENT_USER");
  // FindSubKey goes down one level at a time and ignores case, so each pointer is checked before
  // the next step uses it.
  const RegKey* c = root.FindSubKey("a");
  ASSERT_TRUE(c);
  c = c->FindSubKey("B");
  ASSERT_TRUE(c);
  c = c->FindSubKey("c");
  ASSERT_TRUE(c);
  // The @ line sets the value whose name is empty.
  EXPECT_EQ(*c->FindValue(""), RegValue::String("d"));
  EXPECT_EQ(*c->FindValue("N"), RegValue::DWord(255));
  EXPECT_EQ(*c->FindValue("h"), RegValue::Binary({}));
}

// ---------------------------------------------------------------------------------------------

TEST(RegistryTypedReads, WrongTypeRaisesAbsentGivesTheDefault) {
  MemoryRegistryStore store;
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Ondrix\\Lumet_01", true));
  reg.WriteString("s", "text");
  reg.WriteExpandString("e", "%x%");
  // Stored as a 32-bit dword, so -5 becomes 0xFFFFFFFB and has to come back signed.
  reg.WriteInteger("d", -5);
  // Four bytes is the size of a dword but not of a float, so both readers have to reject it, one
  // by type and the other by length.
  reg.WriteBinaryData("b4", {1, 2, 3, 4});
  reg.WriteFloat("f", 1.5);

  // name, reader, expectation: 'v' value, 'T' invalid type
  enum Reader { Str, Int, Bool, Float };
  const struct {
    const char* name;
    Reader reader;
    char expect;
  } cases[] = {
      {"s", Str, 'v'},   {"e", Str, 'v'},   {"d", Str, 'T'},   {"b4", Str, 'T'},
      {"s", Int, 'T'},   {"d", Int, 'v'},   {"b4", Int, 'T'},  {"f", Int, 'T'},
      {"s", Bool, 'T'},  {"d", Bool, 'v'},  {"f", Bool, 'T'},  {"e", Bool, 'T'},
      {"f", Float, 'v'}, {"d", Float, 'T'}, {"b4", Float, 'T'}, {"s", Float, 'T'},
  };
  for (const auto& c : cases) {
    // Gives 1 when the stored value was read and 0 when the default came back. That works because
    // no default here equals its stored value; for the bool, -5 counts as true.
    auto read = [&] {
      switch (c.reader) {
        case Str: return RegReadString(reg, c.name, "def") == "def" ? 0 : 1;
        case Int: return RegReadInteger(reg, c.name, 99) == 99 ? 0 : 1;
        case Bool: return RegReadBool(reg, c.name, false) ? 1 : 0;
        case Float: return RegReadFloat(reg, c.name, 99.0) == 99.0 ? 0 : 1;
      }
      return 0;
    };
    // A value of the wrong type throws even though the caller gave a default.
    if (c.expect == 'T') {
      EXPECT_THROW(read(), ERegistryInvalidType) << c.name << " reader " << c.reader;
    } else {
      EXPECT_EQ(read(), 1) << c.name << " reader " << c.reader;
    }
  }
  // The text comes back with %x% unexpanded, and the capital E finds the value written as e.
  EXPECT_EQ(RegReadString(reg, "E", ""), "%x%");
  EXPECT_EQ(RegReadInteger(reg, "D", 0), -5);
  EXPECT_EQ(RegReadFloat(reg, "F", 0), 1.5);
  EXPECT_EQ(RegReadString(reg, "absent", "EN"), "EN");
  EXPECT_EQ(RegReadInteger(reg, "absent", 42), 42);
  EXPECT_TRUE(RegReadBool(reg, "absent", true));
  EXPECT_EQ(RegReadFloat(reg, "absent", 0.9), 0.9);
  // The plain method takes no default, so an absent value is an error here.
  EXPECT_THROW(reg.ReadInteger("absent"), ERegistryException);
}

TEST(RegistryTypedReads, FloatIsAnEightByteLittleEndianDouble) {
  MemoryRegistryStore store;
  TRegistry reg(store);
  // Widening 1.2f to a double keeps the float's rounding, about 1.2000000477, which gives 40 33 33
  // in the middle bytes. The bytes written for g are those of the double 1.2, so the two must not
  // be confused.
  reg.WriteFloat("f", static_cast<double>(1.2f));
  EXPECT_EQ(test::ToHex(reg.ReadBinaryData("f")), test::ToHex(test::FromHex("00 00 00 40 33 33 F3 3F")));
  reg.WriteBinaryData("g", test::FromHex("33 33 33 33 33 33 F3 3F"));
  EXPECT_EQ(reg.ReadFloat("g"), 1.2);
  reg.WriteBool("b", true);
  // No key was opened, so the value lands in the root, whose path is empty.
  EXPECT_EQ(store.GetValue("", "b"), RegValue::DWord(1));
  store.SetValue("", "b7", RegValue::DWord(7));
  // 7 reads as true, so the reader tests for nonzero and not for 1.
  EXPECT_TRUE(reg.ReadBool("b7"));
}

TEST(RegistryOpenKey, RelativeAbsoluteCreateAndReadOnly) {
  MemoryRegistryStore store;
  TRegistry reg(store);
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Ondrix", false));
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Ondrix", true));
  ASSERT_TRUE(reg.OpenKey("Lumet_01", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Ondrix\\Lumet_01");
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE", false));  // from the root
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE");
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Ondrix"});
  // A refused name returns false and does not throw, just like a missing key.
  EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\bad]name", true));
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE");  // a failed open leaves the key as it was

  // With KEY_READ, asking to create a key fails and leaves the store untouched, but an existing
  // key still opens.
  TRegistry ro(store, KEY_READ);
  EXPECT_FALSE(ro.OpenKey("SOFTWARE\\New", true));
  EXPECT_FALSE(store.KeyExists("SOFTWARE\\New"));
  ASSERT_TRUE(ro.OpenKey("SOFTWARE\\Ondrix", false));
  EXPECT_THROW(ro.WriteInteger("x", 1), ERegistryException);
  TRegistry rw(store);
  // Read-only applies to this opening although the object itself was made with its default access.
  ASSERT_TRUE(rw.OpenKeyReadOnly("SOFTWARE"));
  EXPECT_THROW(rw.WriteString("x", "y"), ERegistryException);
  EXPECT_FALSE(store.GetValue("SOFTWARE", "x"));
}

// A second store on the same file shows when the values actually reach the disk.
TEST(RegistryOpenKey, UpdateLandsInOneWrite) {
  test::TempDir dir;
  FileRegistryStore store("HKEY_CURRENT_USER", dir / "hkcu.reg");
  FileRegistryStore other("HKEY_CURRENT_USER", dir / "hkcu.reg");
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKey("Conf", true));
  reg.BeginUpdate();
  reg.WriteString("a", "1");
  reg.WriteInteger("b", 2);
  reg.WriteString("a", "3");
  // The key was written when it was opened, but its values are still held back.
  EXPECT_TRUE(other.ValueNames("Conf").empty());
  reg.EndUpdate();
  // The two writes to a become one value holding "3", and it keeps its place before b.
  EXPECT_EQ(other.ValueNames("Conf"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(other.GetValue("Conf", "a"), RegValue::String("3"));
  reg.BeginUpdate();
  reg.WriteInteger("c", 4);
  reg.CloseKey();  // ends the update in the key it was made for
  EXPECT_EQ(other.GetValue("Conf", "c"), RegValue::DWord(4));
  // If closing dropped the current key before writing the held values, c would end up in the root.
  EXPECT_FALSE(other.GetValue("", "c"));
}

// The stores are declared outside the block so that they outlive the redirection and can be
// inspected after it ends.
TEST(RegistryProgramRoots, ScopedStoreReplacesTheProgramRoot) {
  MemoryRegistryStore hkcu;
  MemoryRegistryStore hklm("HKEY_LOCAL_MACHINE");
  {
    ScopedProgramRegistry a(RegRoot::CurrentUser, hkcu);
    ScopedProgramRegistry b(RegRoot::LocalMachine, hklm);
    // Without arguments TRegistry works on the current user's root, here hkcu.
    TRegistry user;
    ASSERT_TRUE(user.OpenKey("SOFTWARE\\Ondrix\\Lumet_01", true));
    TRegistry machine(RegRoot::LocalMachine);
    ASSERT_TRUE(machine.OpenKey("SOFTWARE\\Ondrix\\odx_drv", true));
    EXPECT_EQ(&ProgramRegistry(RegRoot::CurrentUser), &hkcu);
  }
  EXPECT_TRUE(hkcu.KeyExists("SOFTWARE\\Ondrix\\Lumet_01"));
  EXPECT_FALSE(hkcu.KeyExists("SOFTWARE\\Ondrix\\odx_drv"));
  EXPECT_TRUE(hklm.KeyExists("SOFTWARE\\Ondrix\\odx_drv"));
  // Leaving the block ended the redirection, so the program root is a different store again.
  EXPECT_NE(&ProgramRegistry(RegRoot::CurrentUser), &hkcu);
}

}  // namespace
}  // namespace lumet::test
