/*
 * Turns the bitmap pages of one print job into the configured format, joins TIFF pages when asked,
 * starts a program on the results and reports progress to a log and a notifier. RunSpoolconv
 * parses the command line, reads the settings and runs one TJob. The list FList ties the steps
 * together: ConvertPage adds to it, JoinPages puts the joined file in place of its pages, and
 * Launch hands over what is left, so they must run in that order. A step that fails is logged and
 * the job still runs to its closing notification.
 */
#include "spoolconv/spool_convert.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <system_error>
#include <vector>

#include "config/driver_key.h"
#include "platform/atomic_file.h"
#include "platform/bmp_file.h"
#include "platform/gif_writer.h"
#include "platform/page_depth.h"
#include "spoolconv/image_kit.h"
#include "spoolconv/jpeg_file.h"
#include "spoolconv/notify_record.h"
#include "spoolconv/png_file.h"
#include "spoolconv/spool_args.h"
#include "spoolconv/tiff_file.h"

namespace lumet {

namespace {

namespace fs = std::filesystem;

enum class TOutputKind { Tiff, Jpeg, Png, Gif, Bmp };

struct TOutputFormat {
  std::string_view Prefix;
  TOutputKind Kind;
  TTiffCompression Compression;  // TIFF only
};

// Matched by their first characters, in this order.
constexpr std::array<TOutputFormat, 10> OUTPUT_FORMATS{{
    {"lzw", TOutputKind::Tiff, TTiffCompression::Lzw},
    {"zip", TOutputKind::Tiff, TTiffCompression::Deflate},
    {"t_jpeg", TOutputKind::Tiff, TTiffCompression::Jpeg},
    {"packbits", TOutputKind::Tiff, TTiffCompression::PackBits},
    {"fax3", TOutputKind::Tiff, TTiffCompression::Fax3},
    {"fax4", TOutputKind::Tiff, TTiffCompression::Fax4},
    {"jpg", TOutputKind::Jpeg, {}},
    {"png", TOutputKind::Png, {}},
    {"gif", TOutputKind::Gif, {}},
    {"bmp", TOutputKind::Bmp, {}},
}};

// Compares case-sensitively and ignores what follows the prefix, so "png8" matches "png". A text
// shorter than the prefix does not match, because substr stops at its end.
const TOutputFormat* MatchFormat(std::string_view text) {
  for (const TOutputFormat& f : OUTPUT_FORMATS) {
    if (text.substr(0, f.Prefix.size()) == f.Prefix) return &f;
  }
  return nullptr;
}

TImageResult SaveOutput(const TPageImage& page, const fs::path& path, const TOutputFormat& f,
                        bool gifOneBit) {
  switch (f.Kind) {
    case TOutputKind::Tiff:
      return SaveTiffFile(page, path, f.Compression);
    case TOutputKind::Jpeg:
      return SaveJpegFile(page, path);
    case TOutputKind::Png:
      return SavePngFile(page, path);
    case TOutputKind::Gif:
      // GIF holds at most 256 colours, so the page is reduced first; the other formats get it at
      // its own depth.
      return SaveGifFile(gifOneBit ? ReduceTo1(page) : ReduceTo8(page), path);
    case TOutputKind::Bmp:
      return SaveBmpFile(page, path);
  }
  return TImageResult::Failure("Unknown output format.");
}

// The driver has finished a page before it starts the converter, so the page file can be mapped
// instead of read: the decoder reads the file's pages in place, and no page-sized buffer has to
// be touched for the first time (which costs more than the conversion's own work on large pages).
// Anything unusual takes the plain read, whose failure says what is wrong.
TImageResult LoadPage(const std::string& path, TPageImage& page) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  // Empty files go this way too, since a mapping of length 0 fails.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    if (fd >= 0) ::close(fd);
    return LoadBmpFile(path, page);
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // The mapping stays valid after its descriptor is closed, so the close can follow at once.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return LoadBmpFile(path, page);
  ::madvise(map, size, MADV_SEQUENTIAL);
  TImageResult r = DecodeBmp(std::string_view(static_cast<const char*>(map), size), page);
  ::munmap(map, size);
  // The decoder was given only the bytes, so the path is added to its message here.
  if (!r) return TImageResult::Failure("\"" + path + "\": " + r.Message());
  return r;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

struct TListEntry {
  std::string Path;
  bool Joined = false;  // a page of the multipage TIFF, written as ".tmp"
};

// Runs one job from "start" to "end". It holds the environment by reference, so the environment
// must outlive it.
class TJob {
 public:
  TJob(TSpoolEnvironment& env, TSpoolArgs args, TDriverKey key)
      : FEnv(env), FArgs(std::move(args)), FKey(std::move(key)) {
    // Reads the member FKey and not the parameter `key`, which has been moved from by now. Without
    // both the switch and a file name FLog stays null, and Log then drops its lines.
    if (FKey.IsLogFile && !FKey.LogFile.empty()) {
      FLog = FEnv.OpenLog ? FEnv.OpenLog(FKey.LogFile)
                          : std::make_unique<TSpoolLogFile>(FKey.LogFile);
    }
  }

  void Run() {
    if (FLog) {
      SetImageKitMessages([this](const std::string& text) { Log("Image kit: " + text + "\r\n"); });
    }
    Notify("start");
    bool anyLoaded = false;
    // The |= calls ConvertPage for every page; a short-circuiting || would stop converting after
    // the first page that loads.
    for (int32_t i = 1; i <= FArgs.PageCount; ++i) anyLoaded |= ConvertPage(i);
    // When no page could be loaded, nothing is joined or started, but "end" is still sent.
    if (anyLoaded) {
      if (HasJoinedEntries()) JoinPages();
      if (FKey.LoadExtApp && !FList.empty()) Launch();
    }
    Notify("end");
    // The callback holds `this`, so it has to be taken out before the job is destroyed.
    SetImageKitMessages({});
  }

 private:
  void Log(const std::string& lines) {
    if (FLog) FLog->Write(lines);
  }

  void Notify(const std::string& text) {
    const std::string& title = FKey.WmFormName;
    // A title of one character or none counts as not set: nothing is sent and nothing logged.
    if (title.size() <= 1) return;
    if (FGaveUp) {
      Log("SendMessage SKIPPED = " + text + "\r\n");
      return;
    }
    const TNotifyResult r = FEnv.Notifier->Notify(title, FKey.CurrentJobId, text);
    switch (r.Outcome) {
      case TNotifyOutcome::Sent:
        Log("FindWindow OK = \r\n" + title + "\r\n");
        Log("SendMessage = " + text + "\r\n");
        break;
      // Unlike a time-out this does not set FGaveUp, so a receiver that starts during the job
      // still gets the later texts.
      case TNotifyOutcome::NotFound:
        Log("FindWindow ERROR = \r\n" + title + "\r\nGetLastError = " + r.Reason + "\r\n");
        break;
      case TNotifyOutcome::TimedOut:
        // One hung receiver would otherwise cost the time-out for every text of the job.
        FGaveUp = true;
        Log("FindWindow OK = \r\n" + title + "\r\n");
        Log("SendMessage TIMEOUT = " + text + "\r\nGetLastError = " + r.Reason +
            "; the job's other texts are not sent\r\n");
        break;
      case TNotifyOutcome::Failed:
        Log("FindWindow OK = \r\n" + title + "\r\n");
        Log("SendMessage ERROR = " + text + "\r\nGetLastError = " + r.Reason + "\r\n");
        break;
    }
  }

  // False when the page could not be loaded.
  bool ConvertPage(int32_t i) {
    // Pages are numbered from 1. With the base path "job" and the extension "tif", page 3 is read
    // from "job_3" and written to "job_3.tif", or to "job_3.tmp" when it is to be joined.
    const std::string pagePath = FArgs.BasePath + "_" + std::to_string(i);
    TPageImage page;
    if (TImageResult r = LoadPage(pagePath, page); !r) {
      Log("Load File ERROR = " + pagePath + "\r\nGetLastError = " + r.Message() + "\r\n");
      return false;
    }
    // Only 24 bits count as colour; every other depth takes the black-and-white format and
    // extension.
    const bool colour = page.BitsPerPixel() == 24;
    const std::string& formatText = colour ? FKey.ColorFormat : FKey.BwFormat;
    const std::string& ext = colour ? FKey.ColorExt : FKey.BwExt;
    const TOutputFormat* format = MatchFormat(formatText);
    const bool joined = FKey.Multipage && format != nullptr && format->Kind == TOutputKind::Tiff;
    const std::string out = FArgs.BasePath + "_" + std::to_string(i) + (joined ? ".tmp" : "." + ext);
    if (format != nullptr) {
      if (TImageResult r = SaveOutput(page, out, *format, FKey.Color == "1"); !r) {
        // The page stays for another try; nothing announces a file that is not there.
        Log("Save File ERROR = " + out + "\r\nGetLastError = " + r.Message() + "\r\n");
        // True although the save failed, because the result tells only whether the page loaded.
        return true;
      }
    }
    FList.push_back({out, joined});
    if (joined) {
      // Colour and black-and-white pages may have different extensions; the first page to be
      // joined decides for the joined file. Joined pages are not announced one by one, as
      // JoinPages announces the whole.
      if (!FJoinedExt) FJoinedExt = ext;
    } else {
      Log("Save File = " + out + "\r\n");
      Notify(out);
    }
    RemoveFile(pagePath);
    return true;
  }

  bool HasJoinedEntries() const {
    for (const TListEntry& e : FList) {
      if (e.Joined) return true;
    }
    return false;
  }

  void RemoveFile(const std::string& path) {
    std::error_code ec;
    // remove returns false without an error when the file is already gone, so only real failures
    // are logged.
    if (!fs::remove(path, ec) && ec) {
      Log("Delete File ERROR = " + path + "\r\nGetLastError = " + ec.message() + "\r\n");
    }
  }

  // The ".tmp" pages become one file, built under a hidden name and renamed into place once the
  // last page is in, so nothing that looks for the joined file sees it half made.
  void JoinPages() {
    const fs::path target = FArgs.BasePath + "." + FJoinedExt.value_or("");
    // For "job.tif" this is ".job.tif.joining" in the same folder, which keeps the rename within
    // one directory.
    const fs::path building =
        target.parent_path() / ("." + target.filename().string() + ".joining");
    std::error_code ec;
    // Every page is appended to this one path, so a file left by an interrupted run must go first.
    fs::remove(building, ec);
    std::vector<std::string> appended;
    for (const TListEntry& e : FList) {
      if (!e.Joined) continue;
      // A page that cannot be appended is left out and the others are still joined. Its ".tmp"
      // file stays on disk, since only the pages in `appended` are deleted below.
      if (TImageResult r = AppendTiffPage(e.Path, building); !r) {
        Log("Join File ERROR = " + e.Path + "\r\nGetLastError = " + r.Message() + "\r\n");
        continue;
      }
      appended.push_back(e.Path);
    }
    bool placed = false;
    if (!appended.empty()) {
      fs::rename(building, target, ec);
      if (ec) {
        Log("Save File ERROR = " + target.string() + "\r\nGetLastError = " + ec.message() + "\r\n");
      } else {
        placed = true;
      }
    }
    if (!placed) fs::remove(building, ec);

    // The joined file takes the place of the first of its pages in the list.
    std::vector<TListEntry> list;
    bool listed = false;
    // For example "job_1.tmp", "job_2.png", "job_3.tmp" becomes "job.tif", "job_2.png". When the
    // joined file was not placed, its pages drop out of the list, so Launch does not pass them on.
    for (TListEntry& e : FList) {
      if (!e.Joined) {
        list.push_back(std::move(e));
      } else if (placed && !listed) {
        list.push_back({target.string(), false});
        listed = true;
      }
    }
    FList = std::move(list);
    if (!placed) return;
    // The pages are deleted only now that the joined file stands under its final name; after a
    // failed rename they are all kept.
    for (const std::string& p : appended) RemoveFile(p);
    Log("Save File = " + target.string() + "\r\n");
    Notify(target.string());
  }

  std::string ListText() const {
    std::string text;
    for (const TListEntry& e : FList) text += Quoted(e.Path) + " ";
    return text;
  }

  // Without a configured program, the opener is started once for each file. Otherwise the program
  // is started once, with its optional parameter first and then either the paths or the name of a
  // file that lists them. The quotes belong to the log and the list file; the arguments themselves
  // are passed unquoted, one element each.
  void Launch() {
    const std::string listText = ListText();
    if (FKey.ExtApp.empty()) {
      Log("ShellExecute = " + listText + "\r\narguments = \r\n");
      for (const TListEntry& e : FList) SpawnLogged({FEnv.Opener, e.Path});
      return;
    }
    std::vector<std::string> argv{FKey.ExtApp};
    std::string argText;
    if (!FKey.ExtAppParam.empty()) {
      argv.push_back(FKey.ExtAppParam);
      argText = Quoted(FKey.ExtAppParam) + " ";
    }
    if (FKey.ExtAppParamFile) {
      const std::string paramFile =
          FArgs.BasePath + "_print_txt_" + std::to_string(FKey.CurrentJobId);
      // Written whole under a temporary name: a shorter list must not keep an older one's tail.
      if (TFileResult r = WriteFileAtomic(paramFile, Utf16LeBytes(Utf8ToUtf16(listText))); !r) {
        Log("Save File ERROR = " + paramFile + "\r\nGetLastError = " + r.Message() + "\r\n");
        // The program is not started without its list.
        return;
      }
      argv.push_back(paramFile);
      Log("ShellExecute = " + Quoted(FKey.ExtApp) + "\r\narguments extapp_param_file = " +
          Quoted(paramFile) + "\r\n");
    } else {
      for (const TListEntry& e : FList) argv.push_back(e.Path);
      Log("ShellExecute = " + Quoted(FKey.ExtApp) + "\r\narguments = " + argText + listText +
          "\r\n");
    }
    SpawnLogged(argv);
  }

  void SpawnLogged(const std::vector<std::string>& argv) {
    // `argv` must not be empty: the log line reads its first element, which the callers fill with
    // the program.
    if (TResult r = FEnv.Launcher->Spawn(argv); !r) {
      Log("ShellExecute ERROR = " + argv.front() + "\r\nGetLastError = " + r.Message() + "\r\n");
    }
  }

  TSpoolEnvironment& FEnv;
  TSpoolArgs FArgs;
  TDriverKey FKey;
  std::unique_ptr<TSpoolLog> FLog;
  std::vector<TListEntry> FList;
  std::optional<std::string> FJoinedExt;  // the extension of the first page joined
  bool FGaveUp = false;
};

}  // namespace

void RunSpoolconv(std::string_view commandLine, TSpoolEnvironment& env) {
  TSpoolArgs args = ParseSpoolCommandLine(commandLine);
  // A count that is missing or unreadable arrives here as 0. The return comes before the settings
  // are read, so such a call opens no log and sends no "start" or "end".
  if (args.PageCount <= 0) return;
  TJob job(env, std::move(args), ReadDriverKey(*env.Registry));
  job.Run();
}

}  // namespace lumet
