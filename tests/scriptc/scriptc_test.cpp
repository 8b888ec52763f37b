// lumet-scriptc as a program: the scripts the build rule compiled, compiling and decompiling on
// the command line, and its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program_classes.h"
#include "engine/object_stream.h"
#include "engine/script_file.h"
#include "engine/script_text.h"
#include "script_vectors.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the compiler with `args`; its standard output and error land in files of `dir`.
struct TRun {
  // The exit code, or -1 when the program did not exit normally, for instance when a signal ended
  // it. Exit codes run from 0 to 255, so the two cannot be confused.
  int Status;
  std::string Out;
  std::string Err;
};
// Both output files are overwritten by the next run in the same directory, but their text is
// copied into the result, so earlier results stay valid.
TRun Scriptc(const TempDir& dir, const std::string& args) {
  const fs::path out = dir / "stdout";
  const fs::path err = dir / "stderr";
  // The shell splits this line and nothing is quoted, so paths in args and dir must be free of
  // spaces and shell characters.
  const std::string cmd = std::string(LUMET_SCRIPTC) + " " + args + " >" + out.string() + " 2>" +
                          err.string();
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
}

TEST(ScriptTextTool, BuildRuleCompiledTheTextScripts) {
  const fs::path compiled = LUMET_COMPILED_SCRIPTS;
  // Both sides go through ToHex, so a mismatch prints readable text and the spelling of the
  // constant does not matter.
  EXPECT_EQ(ToHex(ReadFile(compiled / "Wait.2.scc")), ToHex(test::FromHex(kDelayScriptHex)));
  const std::string nested = ReadFile(compiled / "Nested.1.scc");
  TObjectStream s(nested, ProgramTypeRegistry());
  std::string error;
  const std::unique_ptr<TCommScript> script = ReadScript(s, &error);
  ASSERT_NE(script, nullptr) << error;
  // Stops here on a wrong count, since the lines below index commands 1 and 3.
  ASSERT_EQ(script->Count(), 5);
  EXPECT_STREQ(script->Command(1)->ClassName(), "TCom_Repeat");
  EXPECT_STREQ(script->Command(3)->ClassName(), "TCom_Script");
  // Its text is the source's commands again, and compiles to the same bytes.
  const std::string text = DecompileScriptFile(nested, ProgramTypeRegistry(), "Nested.1.scc");
  EXPECT_THAT(text, HasSubstr("  TCom_Script FileName=Park\n"));
  EXPECT_EQ(ToHex(CompileScriptText(text, ProgramTypeRegistry())), ToHex(nested));
}

TEST(ScriptTextTool, CompilesAndDecompilesOnTheCommandLine) {
  TempDir dir;
  fs::create_directory(dir / "out");
  // The nested script is copied under another name to show that the output, Park.3.scc, is named
  // after the input file.
  WriteFile(dir / "Park.3.txt", ReadFile(fs::path(LUMET_TEXT_SCRIPTS) / "Nested.1.txt"));
  WriteFile(dir / "Wait.2.txt", ReadFile(fs::path(LUMET_TEXT_SCRIPTS) / "Wait.2.txt"));
  TRun r = Scriptc(dir, "-o " + (dir / "out").string() + " " + (dir / "Park.3.txt").string() +
                            " " + (dir / "Wait.2.txt").string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ToHex(ReadFile(dir / "out" / "Wait.2.scc")), ToHex(test::FromHex(kDelayScriptHex)));
  const std::string park = ReadFile(dir / "out" / "Park.3.scc");
  // Guards the later comparison, which would also hold between two empty strings.
  ASSERT_FALSE(park.empty());

  // Without -o the script lands beside its text.
  r = Scriptc(dir, (dir / "Wait.2.txt").string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadFile(dir / "Wait.2.scc"), ReadFile(dir / "out" / "Wait.2.scc"));

  // Decompiling to standard output and to a file give the same text, which compiles back.
  r = Scriptc(dir, "-d " + (dir / "out" / "Park.3.scc").string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ToHex(CompileScriptText(r.Out, ProgramTypeRegistry())), ToHex(park));
  const TRun toFile = Scriptc(dir, "-d " + (dir / "out" / "Park.3.scc").string() + " -o " +
                                       (dir / "Park.txt").string());
  ASSERT_EQ(toFile.Status, 0) << toFile.Err;
  EXPECT_EQ(ReadFile(dir / "Park.txt"), r.Out);
}

TEST(ScriptTextTool, ErrorsNameTheFileAndLineAndFailTheRun) {
  TempDir dir;
  WriteFile(dir / "Bad.1.txt", "LumetScript 1\nTCom_Prn_Do\nTCom_Nothing\n");
  WriteFile(dir / "Good.1.txt", "LumetScript 1\nTCom_Prn_Do\n");
  // The content is only a header; what is tested is the file name, which has no revision number
  // between name and extension.
  WriteFile(dir / "NoRevision.txt", "LumetScript 1\n");
  const std::string bad = (dir / "Bad.1.txt").string();
  TRun r = Scriptc(dir, bad + " " + (dir / "Good.1.txt").string());
  EXPECT_EQ(r.Status, 1);
  EXPECT_THAT(r.Err, HasSubstr(bad + ":3: unknown command class \"TCom_Nothing\""));
  EXPECT_FALSE(fs::exists(dir / "Bad.1.scc"));
  EXPECT_TRUE(fs::exists(dir / "Good.1.scc"));  // the other inputs are still compiled

  r = Scriptc(dir, (dir / "NoRevision.txt").string());
  EXPECT_EQ(r.Status, 1);
  EXPECT_THAT(r.Err, HasSubstr("name.revision.txt"));

  // The first 20 bytes of a script that compiled well, so the cut is the only thing wrong with it.
  WriteFile(dir / "Cut.1.scc", ReadFile(dir / "Good.1.scc").substr(0, 20));
  r = Scriptc(dir, "-d " + (dir / "Cut.1.scc").string());
  EXPECT_EQ(r.Status, 1);
  EXPECT_THAT(r.Err, HasSubstr((dir / "Cut.1.scc").string() + ": not a script file"));

  // No input, an unknown option, two inputs for -d, and -o without a value. Such misuse exits with
  // 2, while an input that cannot be processed exits with 1.
  for (const char* usage : {"", "-x a.1.txt", "-d a.1.scc b.1.scc", "-o"}) {
    EXPECT_EQ(Scriptc(dir, usage).Status, 2) << usage;
  }
}

}  // namespace
}  // namespace lumet::test
