// The converter's parts in-process: the command-line rule, the driver key's rules, the record
// against Python's struct and codecs, the frame reader, the receiver and the socket folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/driver_key.h"
#include "platform/registry_store.h"
#include "spoolconv/notify_record.h"
#include "spoolconv/notify_socket.h"
#include "spoolconv/spool_args.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Exercises the command-line parser, the driver key reader, the record and frame code and the
// socket transport by direct calls, without starting the binary. The tables run each row under
// SCOPED_TRACE, so a failure names its input. The socket tests create a RuntimeScope first: the
// notification folder is found through XDG_RUNTIME_DIR, which has to point to a private directory
// before a receiver starts or a path is asked for. That variable belongs to the whole process, so
// these tests must not run side by side in threads.
TEST(SpoolconvArgs, RuleOnTheRawText) {
  struct Case {
    std::string Raw;
    std::string Base;
    int32_t Count;
  };
  // The path runs from the second character to the next quote. What follows counts only if, with
  // its blanks removed, it is all digits and fits an int32_t: "   1 2" becomes "12" and gives 12,
  // while 2147483648 is one too large and gives 0. Signs and trailing letters also give 0, never
  // an error.
  const std::vector<Case> cases = {
      {"\"C:\\spool\\job7\" 3", "C:\\spool\\job7", 3},
      {"\"/s/job7\"   1 2", "/s/job7", 12},  // every non-blank after the quote counts
      {"\"/s/job7\" 0", "/s/job7", 0},
      {"\"/s/job7\" ", "/s/job7", 0},
      {"\"/s/job7\"", "/s/job7", 0},
      {"\"/s/job7\" 3x", "/s/job7", 0},
      {"\"/s/job7\" -3", "/s/job7", 0},
      {"\"/s/job7\" +3", "/s/job7", 0},
      {"\"/s/job7\" 2147483647", "/s/job7", 2147483647},
      {"\"/s/job7\" 2147483648", "/s/job7", 0},
      {"\"/s/job7\" 0003", "/s/job7", 3},
      {"X/s/job7\" 2", "/s/job7", 2},  // the first character is skipped whatever it is
      {"\"/s/job7 2", "/s/job7 2", 0},  // no closing quote: no count
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Raw);
    const TSpoolArgs a = ParseSpoolCommandLine(c.Raw);
    EXPECT_EQ(a.BasePath, c.Base);
    EXPECT_EQ(a.PageCount, c.Count);
  }
}

// Only the first argument is quoted; the others follow, parted by single blanks. A lone path keeps
// its trailing blank, and an empty list gives an empty text.
TEST(SpoolconvArgs, SplitArgumentsAreJoinedAsTheDriverWritesThem) {
  EXPECT_EQ(JoinSpoolArguments({"/s/job 7", "3"}), "\"/s/job 7\" 3");
  EXPECT_EQ(JoinSpoolArguments({"/s/job7", "1", "2"}), "\"/s/job7\" 1 2");
  EXPECT_EQ(JoinSpoolArguments({"/s/job7"}), "\"/s/job7\" ");
  EXPECT_EQ(JoinSpoolArguments({}), "");
  // Joining and parsing must be inverse for a path with blanks, an apostrophe and shell
  // characters: they are plain text here and nothing escapes them.
  const TSpoolArgs a = ParseSpoolCommandLine(JoinSpoolArguments({"/s/it's; $(x) job", "3"}));
  EXPECT_EQ(a.BasePath, "/s/it's; $(x) job");
  EXPECT_EQ(a.PageCount, 3);
}

TEST(SpoolconvDriverKey, PlaceholdersBooleansAndJobId) {
  struct Case {
    std::string Name, Value;
    std::function<bool(const TDriverKey&)> Holds;
  };
  // Three rules differ in small ways. Booleans look at the start of the value, so "TRUEish" holds,
  // but the case "tRUE" and a leading blank do not. For extapp a value that merely begins like the
  // placeholder is dropped, as "extap/bin/x" shows, whereas "extapp_params" survives because
  // extapp_param needs the whole placeholder. A job id that is zero, empty, not a number or too
  // large becomes 1.
  const std::vector<Case> cases = {
      {"multipage", "true", [](const TDriverKey& k) { return k.Multipage; }},
      {"multipage", "TRUEish", [](const TDriverKey& k) { return k.Multipage; }},
      {"multipage", "True", [](const TDriverKey& k) { return k.Multipage; }},
      {"multipage", "tRUE", [](const TDriverKey& k) { return !k.Multipage; }},
      {"multipage", "1", [](const TDriverKey& k) { return !k.Multipage; }},
      {"load_extapp", " true", [](const TDriverKey& k) { return !k.LoadExtApp; }},
      {"extapp", "extapp", [](const TDriverKey& k) { return k.ExtApp.empty(); }},
      {"extapp", "extap/bin/x", [](const TDriverKey& k) { return k.ExtApp.empty(); }},
      {"extapp", "/bin/extapp", [](const TDriverKey& k) { return k.ExtApp == "/bin/extapp"; }},
      {"extapp_param", "extapp_param", [](const TDriverKey& k) { return k.ExtAppParam.empty(); }},
      {"extapp_param", "extapp_params",
       [](const TDriverKey& k) { return k.ExtAppParam == "extapp_params"; }},
      {"WM_FORM_NAME", "WM_FORM_NAME", [](const TDriverKey& k) { return k.WmFormName.empty(); }},
      {"WM_FORM_NAME", "Korvel", [](const TDriverKey& k) { return k.WmFormName == "Korvel"; }},
      {"current_jobid", "0", [](const TDriverKey& k) { return k.CurrentJobId == 1; }},
      {"current_jobid", "x", [](const TDriverKey& k) { return k.CurrentJobId == 1; }},
      {"current_jobid", "7", [](const TDriverKey& k) { return k.CurrentJobId == 7; }},
      {"current_jobid", "99999999999", [](const TDriverKey& k) { return k.CurrentJobId == 1; }},
      {"current_jobid", "", [](const TDriverKey& k) { return k.CurrentJobId == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + " = \"" + c.Value + "\"");
    // A new store for each row keeps a value set by an earlier row from deciding this one.
    MemoryRegistryStore store("HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(store.CreateKey(DRIVER_KEY_PATH));
    store.SetValue(DRIVER_KEY_PATH, c.Name, RegValue::String(c.Value));
    EXPECT_TRUE(c.Holds(ReadDriverKey(store)));
  }
}

TEST(SpoolconvDriverKey, LongValuesAreReadWholeAndOtherTypesReadAsAbsent) {
  MemoryRegistryStore store("HKEY_LOCAL_MACHINE");
  ASSERT_TRUE(store.CreateKey(DRIVER_KEY_PATH));
  // 1 + 400 + 4 = 405 characters, so a reader with a short fixed buffer would cut the value and
  // fail the comparison.
  const std::string longPath = "/" + std::string(400, 'a') + "/app";
  store.SetValue(DRIVER_KEY_PATH, "extapp", RegValue::String(longPath));
  store.SetValue(DRIVER_KEY_PATH, "log_file", RegValue::String(longPath + ".log"));
  // Each value would be meaningful if its type were converted, so the expected defaults prove that
  // only plain strings are accepted: DWORD 9 as the job id still reads as 1.
  store.SetValue(DRIVER_KEY_PATH, "multipage", RegValue::DWord(1));
  store.SetValue(DRIVER_KEY_PATH, "color_format", RegValue::ExpandString("png"));
  store.SetValue(DRIVER_KEY_PATH, "current_jobid", RegValue::DWord(9));
  const TDriverKey k = ReadDriverKey(store);
  EXPECT_EQ(k.ExtApp, longPath);
  EXPECT_EQ(k.LogFile, longPath + ".log");
  EXPECT_FALSE(k.Multipage);
  EXPECT_EQ(k.ColorFormat, "");
  EXPECT_EQ(k.CurrentJobId, 1u);
}

// The key is deliberately not created: reading must yield the defaults, not fail.
TEST(SpoolconvDriverKey, MissingKeyReadsEveryValueAsAbsent) {
  MemoryRegistryStore store("HKEY_LOCAL_MACHINE");
  const TDriverKey k = ReadDriverKey(store);
  EXPECT_EQ(k.ColorFormat, "");
  EXPECT_FALSE(k.LoadExtApp);
  EXPECT_FALSE(k.IsLogFile);
  EXPECT_EQ(k.CurrentJobId, 1u);
}

// The record as Python builds it from the same text: UTF-16LE through Python's codec, cut to
// 1039 units without splitting a pair, a zero and zeros to 2084 bytes.
std::string PythonRecord(uint32_t id, const std::string& hexUtf8) {
  // Text goes in and the record comes out as hex, so no argument or output encoding can alter a
  // byte. The cut text and its zero take at most 1039 * 2 + 2 = 2080 bytes, so the padding length
  // cannot go negative; with the 4-byte id the total is 2084.
  static const char* const BUILD = R"(
import struct, sys
t = bytes.fromhex(sys.argv[2]).decode('utf-8', errors='replace')
u = t.encode('utf-16-le', errors='surrogatepass')
u = u[:1039 * 2]
if len(u) == 1039 * 2 and 0xD800 <= struct.unpack_from('<H', u, len(u) - 2)[0] <= 0xDBFF:
    u = u[:-2]
u += b'\0\0'
sys.stdout.write((struct.pack('<I', int(sys.argv[1])) + u + bytes(2080 - len(u))).hex())
)";
  return RunPython(BUILD, {std::to_string(id), hexUtf8});
}

TEST(SpoolconvRecord, EqualsPythonBuildForLengthsAroundTheField) {
  const std::string pair = "\xF0\x9F\x96\xA8";  // U+1F5A8, two units
  // The last two long texts differ by one unit. 1037 + 2 = 1039 fits; 1038 + 2 = 1040 would leave
  // half a pair at the cut, so that half goes too and 1038 units remain.
  const std::vector<std::string> texts = {
      "start",
      "/spool/jöb 7_1.png",
      std::string(1038, 'a'),
      std::string(1039, 'b'),  // fills the field: the zero is the 1040th unit
      std::string(1040, 'c'),  // one unit too many: cut
      std::string(1037, 'd') + pair,  // the pair ends exactly at 1039
      std::string(1038, 'e') + pair,  // the pair would straddle the cut: it goes whole
      "",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(std::to_string(t.size()) + " bytes");
    const std::string record = BuildNotifyRecord(42, t);
    ASSERT_EQ(record.size(), NOTIFY_RECORD_SIZE);
    EXPECT_EQ(ToHex(record), ToHex(HexBytes(PythonRecord(42, ToHex(t)))));
    // The last unit is zero even when the text fills the field, so a receiver can rely on a
    // terminator.
    EXPECT_EQ(record.substr(record.size() - 2), std::string(2, '\0'));
  }
}

TEST(SpoolconvRecord, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct Case {
    std::string In;
    std::u16string Out;
  };
  // Each rejected byte yields its own U+FFFD, so the cut-short "\xE2\x82" gives two. Python's
  // decoder gives one for that input, so malformed bytes do not belong in the comparison with
  // PythonRecord.
  const std::vector<Case> cases = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82", u"\uFFFD\uFFFD"},              // cut short
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x96\xA8", u"\U0001F5A8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToHex(c.In));
    EXPECT_EQ(Utf8ToUtf16(c.In), c.Out);
  }
  EXPECT_EQ(Utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");
}

TEST(SpoolconvFrame, ReaderTakesWholeFramesAndRejectsOtherSizes) {
  const std::string frame = BuildNotifyFrame(7, "end");
  TNotifyRecord r;
  size_t used = 99;
  // Nothing, one byte short of the 8-byte header, the header alone, and one byte short of the
  // whole frame.
  for (size_t n : {size_t{0}, size_t{7}, size_t{8}, frame.size() - 1}) {
    EXPECT_EQ(ReadNotifyFrame(std::string_view(frame).substr(0, n), r, used),
              TFrameStatus::NeedMore)
        << n;
  }
  ASSERT_EQ(ReadNotifyFrame(frame + "trailing", r, used), TFrameStatus::Record);
  // The trailing bytes are not consumed, so a caller can go on reading from this offset.
  EXPECT_EQ(used, frame.size());
  EXPECT_EQ(r.JobId, 7u);
  EXPECT_EQ(r.Text, u"end");
  std::string other = frame;
  other[4] = 0x23;  // cbData 2083
  // The header alone is enough to reject; the reader must not wait for a body it would refuse
  // anyway.
  EXPECT_EQ(ReadNotifyFrame(other.substr(0, 8), r, used), TFrameStatus::Rejected);
  // A record without its zero stops at the end of the field.
  std::string full = frame;
  // Text starts at byte 12, after the 8-byte header and the 4-byte id. Each unit becomes a
  // little-endian 'z', leaving no zero to stop at.
  for (size_t i = 12; i < full.size(); i += 2) full[i] = 'z', full[i + 1] = 0;
  ASSERT_EQ(ReadNotifyFrame(full, r, used), TFrameStatus::Record);
  EXPECT_EQ(r.Text.size(), NOTIFY_TEXT_UNITS);
}

// A private notification folder for one test.
class RuntimeScope {
 public:
  RuntimeScope() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    FOld = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", FDir.path().c_str(), 1);
  }
  // The body runs before the members are destroyed, so the variable is restored while the folder
  // still exists. An empty old value is treated as unset.
  ~RuntimeScope() {
    if (FOld.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", FOld.c_str(), 1);
    }
  }
  const fs::path& Dir() const { return FDir.path(); }

 private:
  TempDir FDir;
  std::string FOld;
};

// Returns a connected descriptor that the caller closes, or -1. The zeroed address and the copy
// limit of one less than the field keep the path terminated.
int ConnectTo(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SpoolconvReceiver, AnswersRecordsAndDropsOtherFrames) {
  RuntimeScope runtime;
  TNotifyReceiver receiver;
  std::vector<std::string> texts;
  ASSERT_TRUE(receiver
                  .Start("Korvel",
                         [&texts](const TNotifyRecord& r) {
                           texts.push_back(Utf16ToUtf8(r.Text));
                           return 0x01020304u;
                         })
                  .Ok());
  fs::path path;
  ASSERT_TRUE(NotifySocketPath("Korvel", path).Ok());
  EXPECT_EQ(path.parent_path(), runtime.Dir() / "lumet-notify");
  EXPECT_EQ(path.filename().string().size(), 16u);

  // A frame of another size: no answer, the connection closes.
  {
    const int fd = ConnectTo(path);
    ASSERT_GE(fd, 0);
    std::string bad = BuildNotifyFrame(1, "ignored");
    // Lowers the size from 2084 (0x0824) to 2064 (0x0810).
    bad[4] = 0x10;
    ASSERT_EQ(::send(fd, bad.data(), bad.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.size()));
    char c;
    // 0 is an orderly close and -1 a reset; both mean no answer, which would have returned 1.
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  }
  TSocketNotifier notifier;
  EXPECT_EQ(notifier.Notify("Korvel", 5, "start").Outcome, TNotifyOutcome::Sent);
  EXPECT_EQ(notifier.Notify("Korvel", 5, "/s/a b.png").Outcome, TNotifyOutcome::Sent);
  // The handler fills texts from the receiver's side without a lock, so texts is read only after
  // the stop.
  receiver.Stop();
  EXPECT_EQ(texts, (std::vector<std::string>{"start", "/s/a b.png"}));
  EXPECT_FALSE(fs::exists(path));
  // With the socket file removed, the connect fails with ENOENT, which is reported as NotFound
  // with the system's text.
  const TNotifyResult gone = notifier.Notify("Korvel", 5, "end");
  EXPECT_EQ(gone.Outcome, TNotifyOutcome::NotFound);
  EXPECT_EQ(gone.Reason, std::strerror(ENOENT));
}

TEST(SpoolconvReceiver, SecondReceiverUnderTheSameTitleIsRefused) {
  RuntimeScope runtime;
  TNotifyReceiver a, b;
  ASSERT_TRUE(a.Start("Korvel", {}).Ok());
  EXPECT_FALSE(b.Start("Korvel", {}).Ok());
  a.Stop();
  EXPECT_TRUE(b.Start("Korvel", {}).Ok());  // and a socket left behind is taken over
}

TEST(SpoolconvReceiver, TitlesNeverBecomePaths) {
  RuntimeScope runtime;
  fs::path path;
  // The file name is a hash of the title, so its slashes and dots never reach the path.
  ASSERT_TRUE(NotifySocketPath("../../etc/x", path).Ok());
  EXPECT_EQ(path.parent_path(), runtime.Dir() / "lumet-notify");
  // FNV-1a 64 of "a", as published for the algorithm.
  EXPECT_EQ(NotifySocketName("a"), "af63dc4c8601ec8c");
  // With no bytes to mix in, the hash stays at its starting value.
  EXPECT_EQ(NotifySocketName(""), "cbf29ce484222325");
}

TEST(SpoolconvReceiver, UnsafeFolderWithoutRuntimeDirIsRefused) {
  RuntimeScope runtime;
  ::unsetenv("XDG_RUNTIME_DIR");
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer from getenv.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", runtime.Dir().c_str(), 1);
  const fs::path own = runtime.Dir() / ("lumet-notify-" + std::to_string(::getuid()));
  fs::path folder;
  ASSERT_TRUE(NotifyFolder(folder).Ok());
  EXPECT_EQ(folder, own);
  struct stat st{};
  // lstat looks at the entry itself, where stat would follow a link.
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(own.c_str(), 0755);
  EXPECT_FALSE(NotifyFolder(folder).Ok()) << "a folder others may read";
  fs::remove(own);
  fs::create_directory(runtime.Dir() / "elsewhere");
  ::chmod((runtime.Dir() / "elsewhere").c_str(), 0700);
  // The target is a folder of this user with mode 0700, so only the link itself can cause the
  // refusal.
  fs::create_directory_symlink(runtime.Dir() / "elsewhere", own);
  EXPECT_FALSE(NotifyFolder(folder).Ok()) << "a link";
  TSocketNotifier notifier;
  // The sender meets the same refusal and reports it as NotFound.
  EXPECT_EQ(notifier.Notify("Korvel", 1, "start").Outcome, TNotifyOutcome::NotFound);
  if (savedTmp.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  }
}

}  // namespace
}  // namespace lumet::test
