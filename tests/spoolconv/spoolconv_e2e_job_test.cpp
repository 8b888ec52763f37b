// Whole jobs through the real spoolconv binary: the command line, the notifications a receiver
// records, the log, the launch and the faults a job meets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image_tools.h"
#include "spoolconv_fixture.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// The key of a job that converts colour pages to PNG, logs, notifies and launches the stub.
fs::path PngJobWithStub(SpoolJob& job) {
  // Both formats are PNG, so a page of any depth used here ends as a .png file. Later SetKey and
  // Set calls change just the values they name: the multipage tests still see load_extapp and
  // extapp from this helper.
  job.SetKey({{"color_format", "png"}, {"color_ext", "png"}, {"bw_format", "png"},
              {"bw_ext", "png"}, {"load_extapp", "true"}});
  job.SetLog();
  // The returned path is also how a test finds what was launched: StubArgs takes it, and the
  // stub's record lies next to it under the same name plus ".args".
  const fs::path stub = job.WriteStubApp();
  job.Set("extapp", stub.string());
  job.StartReceiver();
  return stub;
}

// One conversion has to show in three places: the spool folder, the texts sent and the arguments
// of the launched application. The whole folder is compared, so a leftover page such as "job7_1"
// would fail the test as surely as a missing output.
TEST(SpoolconvJob, QuotedBaseAndCountConvertEveryPage) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  const fs::path base = job.Spool() / "job7";
  job.WritePages(base, {24, 24, 24});
  ASSERT_EQ(job.RunJob(base, 3), 0);
  const std::string b = base.string();
  EXPECT_EQ(FileNames(job.Spool()),
            (std::vector<std::string>{"job7_1.png", "job7_2.png", "job7_3.png"}));
  EXPECT_EQ(job.Texts(), (std::vector<std::string>{"start", b + "_1.png", b + "_2.png",
                                                   b + "_3.png", "end"}));
  EXPECT_EQ(SpoolJob::StubArgs(stub),
            (std::vector<std::string>{b + "_1.png", b + "_2.png", b + "_3.png"}));
}

TEST(SpoolconvJob, CountThatIsNoNumberDoesNothing) {
  const std::vector<std::vector<std::string>> lines = {
      {"JOB", "0"}, {"JOB"}, {"JOB", "3x"}, {"JOB", "-3"}, {"JOB", "4294967297"}, {}};
  // Each line leaves the job as it was, so one job serves them all.
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  const fs::path base = job.Spool() / "job7";
  job.WritePages(base, {24, 24, 24});
  for (const auto& line : lines) {
    std::vector<std::string> args = line;
    // The empty line keeps no arguments at all, so it has no first word to replace.
    if (!args.empty()) args[0] = base.string();
    SCOPED_TRACE(args.size() > 1 ? args[1] : "(no count)");
    ASSERT_EQ(job.Run(args), 0);
    // The pages must still be there under their own names, which is also what lets the next line
    // run on the same job.
    EXPECT_EQ(FileNames(job.Spool()), (std::vector<std::string>{"job7_1", "job7_2", "job7_3"}));
    EXPECT_TRUE(job.Records().empty());
    EXPECT_FALSE(fs::exists(job.LogPath()));
  }
  EXPECT_FALSE(fs::exists(stub.string() + ".args"));
}

// Formats are matched by their first characters, so "jpeg" does not pass for "jpg", and "tiff" is
// not the start of any known format. The job still goes through its usual steps for such a page,
// but no output file appears.
TEST(SpoolconvJob, FormatThatNamesNoOutputAnnouncesTheWouldBeNameAndDeletesThePage) {
  for (const std::string format : {"", "jpeg", "tiff"}) {
    SCOPED_TRACE("color_format \"" + format + "\"");
    SpoolJob job;
    const fs::path stub = PngJobWithStub(job);
    if (format.empty()) {
      job.Set("color_format", "x");
      job.Set("color_format", "");
    } else {
      job.Set("color_format", format);
    }
    const fs::path base = job.Spool() / "job";
    job.WritePages(base, {24, 24});
    ASSERT_EQ(job.RunJob(base, 2), 0);
    const std::string b = base.string();
    // No output was written and the pages are gone as well, so the folder is empty. The names
    // announced below are built from base, page number and color_ext and point to files that do
    // not exist.
    EXPECT_TRUE(FileNames(job.Spool()).empty());
    EXPECT_EQ(job.Texts(),
              (std::vector<std::string>{"start", b + "_1.png", b + "_2.png", "end"}));
    EXPECT_EQ(SpoolJob::StubArgs(stub), (std::vector<std::string>{b + "_1.png", b + "_2.png"}));
  }
}

// Here color_format is never set at all, unlike the test above, which sets it to an empty string.
// The outcome has to match: page deleted, would-be name sent.
TEST(SpoolconvJob, AbsentColourFormatBehavesAsEmpty) {
  SpoolJob job;
  job.SetKey({{"color_ext", "png"}});
  job.StartReceiver();
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {24});
  ASSERT_EQ(job.RunJob(base, 1), 0);
  EXPECT_TRUE(FileNames(job.Spool()).empty());
  EXPECT_EQ(job.Texts(), (std::vector<std::string>{"start", base.string() + "_1.png", "end"}));
}

// The contents follow color_format and the file name follows color_ext, with no check of one
// against the other.
TEST(SpoolconvJob, LzwWithPngExtensionWritesTiffNamedPng) {
  SpoolJob job;
  job.SetKey({{"color_format", "lzw"}, {"color_ext", "png"}});
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {24, 24});
  ASSERT_EQ(job.RunJob(base, 2), 0);
  for (const char* name : {"job_1.png", "job_2.png"}) {
    // tiffdump goes by the file's contents, so the .png ending does not matter to it. Value 5 in
    // tag 259 is LZW.
    const auto [rc, dump] = RunTool("tiffdump", Q(job.Spool() / name));
    EXPECT_EQ(rc, 0);
    EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<5>"), std::string::npos) << dump;
  }
}

// The job has its normal receiver running under its own title as well, so a text sent to either
// title would be noticed: by the counter for the placeholder, by Records for the normal one.
TEST(SpoolconvJob, PlaceholderOrAbsentTitleSendsAndLogsNoNotification) {
  for (const bool absent : {true, false}) {
    SpoolJob job;
    const fs::path stub = PngJobWithStub(job);
    // A receiver listens under the placeholder itself: it must hear nothing either way.
    TNotifyReceiver placeholder;
    int heard = 0;
    ASSERT_TRUE(placeholder.Start("WM_FORM_NAME", [&heard](const TNotifyRecord&) {
      ++heard;
      return 1u;
    }).Ok());
    if (absent) {
      job.Set("WM_FORM_NAME", "");
    } else {
      job.Set("WM_FORM_NAME", "WM_FORM_NAME");
    }
    const fs::path base = job.Spool() / "job";
    job.WritePages(base, {24});
    ASSERT_EQ(job.RunJob(base, 1), 0);
    placeholder.Stop();
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(job.Records().empty());
    const std::string log = job.LogText();
    // Neither the search for the receiver nor the send may leave a line. The "Save File" check
    // after them proves that the log was being written, so their absence means something.
    EXPECT_EQ(log.find("FindWindow"), std::string::npos) << log;
    EXPECT_EQ(log.find("SendMessage"), std::string::npos) << log;
    EXPECT_NE(log.find("Save File = " + base.string() + "_1.png"), std::string::npos) << log;
    // The launch does not depend on a receiver: the stub still gets its one file.
    EXPECT_EQ(SpoolJob::StubArgs(stub).size(), 1u);
  }
}

// Multipage joins TIFF pages only, so with PNG the setting changes nothing: two pages give two
// files and two arguments. The capital in "True" is part of the test, since the other multipage
// tests write "true".
TEST(SpoolconvJob, MultipageWithPngWritesOneFilePerPage) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  job.Set("multipage", "True");
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {24, 24});
  ASSERT_EQ(job.RunJob(base, 2), 0);
  EXPECT_EQ(FileNames(job.Spool()), (std::vector<std::string>{"job_1.png", "job_2.png"}));
  EXPECT_EQ(SpoolJob::StubArgs(stub).size(), 2u);
}

TEST(SpoolconvJob, MultipageFax4JoinsThePagesIntoOneFile) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  // The two extensions differ on purpose. The first and last pages are 24-bit and the middle one
  // is 1-bit, and the joined file must end in "tif" from color_ext, not "tiff" from bw_ext.
  job.SetKey({{"multipage", "true"}, {"color_format", "fax4"}, {"color_ext", "tif"},
              {"bw_format", "fax4"}, {"bw_ext", "tiff"}});
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {24, 1, 24});
  ASSERT_EQ(job.RunJob(base, 3), 0);
  const fs::path joined = job.Spool() / "job.tif";
  EXPECT_EQ(FileNames(job.Spool()), (std::vector<std::string>{"job.tif"}));
  const auto [rc, dump] = RunTool("tiffdump", Q(joined));
  EXPECT_EQ(rc, 0);
  // tiffdump prints a "Directory " heading for each image in the file, so the number of headings
  // is the number of pages. Searching on from at + 1 steps past the heading just found; without it
  // the loop would not end.
  size_t directories = 0;
  for (size_t at = dump.find("Directory "); at != std::string::npos;
       at = dump.find("Directory ", at + 1)) {
    ++directories;
  }
  EXPECT_EQ(directories, 3u) << dump;
  EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<4>"), std::string::npos);
  // Receiver and application hear of the joined file once, not once per page.
  EXPECT_EQ(job.Texts(), (std::vector<std::string>{"start", joined.string(), "end"}));
  EXPECT_EQ(SpoolJob::StubArgs(stub), (std::vector<std::string>{joined.string()}));
  const std::string log = job.LogText();
  // The line end straight after the path pins the whole name, and the next check keeps any
  // temporary name out of the log.
  EXPECT_NE(log.find("Save File = " + joined.string() + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(".tmp"), std::string::npos) << log;
}

// Pages 1 and 3 are 24-bit and become PNG files that keep their page numbers; pages 2 and 4 are
// 1-bit and go into one fax4 TIFF named after the base alone.
TEST(SpoolconvJob, MixedJobJoinsItsTiffPagesAndKeepsTheOthers) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  job.SetKey({{"multipage", "true"}, {"color_format", "png"}, {"bw_format", "fax4"},
              {"bw_ext", "tif"}});
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {24, 1, 24, 1});
  ASSERT_EQ(job.RunJob(base, 4), 0);
  const std::string b = base.string();
  EXPECT_EQ(FileNames(job.Spool()),
            (std::vector<std::string>{"job.tif", "job_1.png", "job_3.png"}));
  // The order differs between the two lists. Among the arguments the joined file stands where its
  // first page was, between pages 1 and 3; among the texts below it comes after the single files,
  // just before "end".
  EXPECT_EQ(SpoolJob::StubArgs(stub),
            (std::vector<std::string>{b + "_1.png", b + ".tif", b + "_3.png"}));
  EXPECT_EQ(job.Texts(), (std::vector<std::string>{"start", b + "_1.png", b + "_3.png",
                                                   b + ".tif", "end"}));
}

// The records as Python's struct builds them: dwData 0 and cbData 2084 stay on the wire; the
// receiver hands over the identifier and the text.
std::string PythonRecords(uint32_t id, const std::vector<std::string>& texts) {
  // A record is 2092 bytes: 8 for dwData and cbData, 4 for the identifier and 2080 for the text.
  // cbData counts the last two, 4 + 2080 = 2084. The text is cut to 1039 UTF-16 units so that a
  // terminating zero always fits into the 1040, and zeros fill the rest. The result travels as hex
  // because it is printed as text.
  static const char* const BUILD = R"(
import struct, sys
jid = int(sys.argv[1])
out = b''
for t in sys.argv[2:]:
    u = t.encode('utf-16-le')[:1039 * 2] + b'\0\0'
    out += struct.pack('<II', 0, 2084) + struct.pack('<I', jid) + u + bytes(2080 - len(u))
sys.stdout.write(out.hex())
)";
  std::vector<std::string> args{std::to_string(id)};
  args.insert(args.end(), texts.begin(), texts.end());
  return RunPython(BUILD, args);
}

TEST(SpoolconvJob, RecordsCarryTheJobIdentifier) {
  // Only a whole number above zero is taken as the identifier. Zero, text, and digits followed by
  // text all fall back to 1, as does a value that is not set.
  const std::vector<std::pair<std::string, uint32_t>> ids = {
      {"", 1}, {"0", 1}, {"x", 1}, {"7", 7}, {"7x", 1}};
  for (const auto& [value, expected] : ids) {
    SCOPED_TRACE("current_jobid \"" + value + "\"");
    SpoolJob job;
    const fs::path stub = PngJobWithStub(job);
    if (!value.empty()) job.Set("current_jobid", value);
    // The blank and the non-ASCII letter take the path through the conversion to UTF-16, where a
    // bytewise copy would give a different record.
    const fs::path base = job.Spool() / "jöb 7";
    job.WritePages(base, {24, 1});
    ASSERT_EQ(job.RunJob(base, 2), 0);
    std::string got;
    for (const TNotifyRecord& r : job.Records()) {
      EXPECT_EQ(r.DwData, 0u);
      // The frame is built again from the received identifier and text, so the comparison below
      // covers both what arrived and the layout BuildNotifyFrame gives it. DwData is not passed
      // in, hence its own check.
      got += BuildNotifyFrame(r.JobId, Utf16ToUtf8(r.Text));
    }
    const std::string b = base.string();
    EXPECT_EQ(ToHex(got), ToHex(HexBytes(PythonRecords(
                              expected, {"start", b + "_1.png", b + "_2.png", "end"}))));
    EXPECT_EQ(SpoolJob::StubArgs(stub).size(), 2u);
  }
}

TEST(SpoolconvJob, LogOfTwoRunsAppendsTheExpectedBytes) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  const fs::path base = job.Spool() / "job";
  for (int run = 0; run < 2; ++run) {
    // A run deletes the pages it converts, so they are written again for the second one. The
    // stub's record is removed at the end of each round for the same reason: the next StubArgs
    // must read the new launch.
    job.WritePages(base, {24});
    ASSERT_EQ(job.RunJob(base, 1), 0);
    EXPECT_EQ(SpoolJob::StubArgs(stub).size(), 1u);
    fs::remove(stub.string() + ".args");
  }
  // This fixes the order of a job's steps: send "start", save, send the file name, launch, send
  // "end". Each send logs the window search first. The text is UTF-16LE without a byte order mark,
  // and the second run must add its lines without disturbing the first.
  static const char* const EXPECT = R"(
import sys
base, title, app = sys.argv[1:4]
out = base + '_1.png'
lines = ''
for run in range(2):
    sent = lambda t: 'FindWindow OK = \r\n' + title + '\r\nSendMessage = ' + t + '\r\n'
    lines += sent('start') + 'Save File = ' + out + '\r\n' + sent(out)
    lines += 'ShellExecute = "' + app + '"\r\narguments = "' + out + '" \r\n' + sent('end')
sys.stdout.write(lines.encode('utf-16-le').hex())
)";
  const std::string expected =
      RunPython(EXPECT, {base.string(), RECEIVER_TITLE, stub.string()});
  EXPECT_EQ(ToHex(ReadFile(job.LogPath())), ToHex(HexBytes(expected)));
}

TEST(SpoolconvJob, ParameterFileHoldsExactlyTheLatestList) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  job.SetKey({{"extapp_param_file", "true"}, {"extapp_param", "/p"}, {"current_jobid", "12"}});
  const fs::path base = job.Spool() / "job";
  // The name is the base path, "_print_txt_" and the job identifier, here "job_print_txt_12".
  const fs::path paramFile = base.string() + "_print_txt_12";
  job.WritePages(base, {24, 24, 24});
  ASSERT_EQ(job.RunJob(base, 3), 0);
  // The application gets extapp_param and then the path of the list, in place of the page names
  // themselves.
  EXPECT_EQ(SpoolJob::StubArgs(stub), (std::vector<std::string>{"/p", paramFile.string()}));
  fs::remove(stub.string() + ".args");
  job.WritePages(base, {24});
  ASSERT_EQ(job.RunJob(base, 1), 0);
  EXPECT_EQ(SpoolJob::StubArgs(stub), (std::vector<std::string>{"/p", paramFile.string()}));
  // Each name in the list stands in double quotes with a blank after it. The second job has one
  // page against three before, so names left over from the first list would make the bytes differ.
  const std::string expected =
      RunPython("import sys; sys.stdout.write(('\"' + sys.argv[1] + '_1.png\" ')"
                ".encode('utf-16-le').hex())",
                {base.string()});
  EXPECT_EQ(ToHex(ReadFile(paramFile)), ToHex(HexBytes(expected)));
  const std::string log = job.LogText();
  EXPECT_NE(log.find("arguments extapp_param_file = \"" + paramFile.string() + "\"\r\n"),
            std::string::npos)
      << log;
}

TEST(SpoolconvJob, HostilePathsReachTheApplicationAsExactArguments) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  // The quotes, blanks and semicolon must arrive as one argument, unsplit. If a shell ever read
  // this value or the paths below, "touch pwned" would leave a file behind.
  job.Set("extapp_param", "a \"b\"; $(touch pwned)");
  // No double quote: the driver's command line ends the base path at one.
  const fs::path folder = job.Spool() / "it's; $(touch pwned) `touch pwned`";
  fs::create_directories(folder);
  const fs::path base = folder / "job 7; $(touch pwned)";
  job.WritePages(base, {24, 24});
  ASSERT_EQ(job.RunJob(base, 2), 0);
  const std::string b = base.string();
  EXPECT_EQ(SpoolJob::StubArgs(stub),
            (std::vector<std::string>{"a \"b\"; $(touch pwned)", b + "_1.png", b + "_2.png"}));
  // A stray command would create its file in the current folder of the process that ran it, so the
  // likely ones are all searched.
  for (const fs::path& dir : {job.Dir(), job.Spool(), folder, fs::current_path()}) {
    EXPECT_FALSE(fs::exists(dir / "pwned")) << dir;
  }
}

TEST(SpoolconvJob, EmptyApplicationOpensEachFileWithTheOpener) {
  SpoolJob job;
  PngJobWithStub(job);
  job.Set("extapp", "extapp");  // the placeholder reads as empty
  const fs::path opener = job.WriteStubApp("opener");
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {24});
  // Run is used in place of RunJob because the opener is named through an environment variable.
  ASSERT_EQ(job.Run({base.string(), "1"}, {{"LUMET_SPOOLCONV_OPENER", opener.string()}}), 0);
  const std::string out = base.string() + "_1.png";
  EXPECT_EQ(SpoolJob::StubArgs(opener), (std::vector<std::string>{out}));
  const std::string log = job.LogText();
  // Without an application the file itself is what gets opened, so it stands in the ShellExecute
  // line and the arguments stay empty.
  EXPECT_NE(log.find("ShellExecute = \"" + out + "\" \r\narguments = \r\n"), std::string::npos)
      << log;
}

TEST(SpoolconvJob, OutputThatCannotBeWrittenKeepsItsPage) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  const fs::path base = job.Spool() / "job7";
  job.WritePages(base, {24, 24, 24});
  // A folder already holding the output's name makes the write of page 2 fail while pages 1 and 3
  // can go on.
  fs::create_directory(job.Spool() / "job7_2.png");
  ASSERT_EQ(job.RunJob(base, 3), 0);
  const std::string b = base.string();
  // The page "job7_2" survives because its output does not exist, so nothing printed is lost. The
  // failed name is also kept from the receiver and the application.
  EXPECT_EQ(FileNames(job.Spool()),
            (std::vector<std::string>{"job7_1.png", "job7_2", "job7_2.png", "job7_3.png"}));
  EXPECT_TRUE(fs::is_directory(job.Spool() / "job7_2.png"));
  EXPECT_EQ(job.Texts(),
            (std::vector<std::string>{"start", b + "_1.png", b + "_3.png", "end"}));
  EXPECT_EQ(SpoolJob::StubArgs(stub), (std::vector<std::string>{b + "_1.png", b + "_3.png"}));
  const std::string log = job.LogText();
  EXPECT_NE(log.find("Save File ERROR = " + b + "_2.png\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Save File = " + b + "_2.png"), std::string::npos) << log;
}

TEST(SpoolconvJob, PageThatCannotBeLoadedIsSkippedAndStays) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {24, 24});
  // The first two bytes are a bitmap's signature but no valid header follows, so the page fails on
  // loading, not on being absent. Page 3 covers the absent case.
  WriteFile(base.string() + "_1", "BM not a page");
  ASSERT_EQ(job.RunJob(base, 3), 0);  // page 3 is missing altogether
  EXPECT_EQ(FileNames(job.Spool()), (std::vector<std::string>{"job_1", "job_2.png"}));
  EXPECT_EQ(job.Texts(),
            (std::vector<std::string>{"start", base.string() + "_2.png", "end"}));
  EXPECT_EQ(SpoolJob::StubArgs(stub), (std::vector<std::string>{base.string() + "_2.png"}));
}

// Page 1 is an empty file and page 2 does not exist, so there is no output to announce or to open.
// The receiver is still told that the job began and ended.
TEST(SpoolconvJob, NoPageLoadsSendsOnlyStartAndEndAndLaunchesNothing) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  const fs::path base = job.Spool() / "job";
  WriteFile(base.string() + "_1", "");
  ASSERT_EQ(job.RunJob(base, 2), 0);
  EXPECT_EQ(job.Texts(), (std::vector<std::string>{"start", "end"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a launch would show by now
  EXPECT_FALSE(fs::exists(stub.string() + ".args"));
  EXPECT_EQ(FileNames(job.Spool()), (std::vector<std::string>{"job_1"}));
}

TEST(SpoolconvJob, ReceiverThatNeverAnswersCostsOneTimeOut) {
  SpoolJob job;
  const fs::path stub = PngJobWithStub(job);
  job.Set("WM_FORM_NAME", "Hung receiver");
  // A listener that accepts nothing and answers nothing.
  fs::path path;
  ASSERT_TRUE(NotifySocketPath("Hung receiver", path).Ok());
  // The socket listens but never accepts. The system completes the connection from the backlog, so
  // the sender gets through and then waits for an answer that does not come, which is the slow
  // case, unlike a missing receiver.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address starts out as zeros and the copy stops one byte short of the field, so the path
  // stays terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {24, 24});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(job.RunJob(base, 2), 0);
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(fd);
  // Without giving up after the first time-out it would cost one per text, four in all.
  EXPECT_LT(took, 3 * NOTIFY_TIMEOUT);
  EXPECT_EQ(FileNames(job.Spool()), (std::vector<std::string>{"job_1.png", "job_2.png"}));
  EXPECT_EQ(SpoolJob::StubArgs(stub).size(), 2u);
  const std::string log = job.LogText();
  // "start" uses up the one time-out, and the texts after it are logged as skipped without
  // waiting. Conversion and launch carry on regardless.
  EXPECT_NE(log.find("SendMessage TIMEOUT = start\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SendMessage SKIPPED = end\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace lumet::test
