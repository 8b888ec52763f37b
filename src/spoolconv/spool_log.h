// The converter's log: UTF-16LE without a byte-order mark, lines ended by CR LF. The file is
// opened for every entry with O_APPEND, so converters running at once for several jobs keep each
// other's lines, and each entry goes out in one write.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lumet {

class TSpoolLog {
 public:
  virtual ~TSpoolLog() = default;
  // One entry of one or more lines, UTF-8, each line ended by "\r\n" already.
  virtual void Write(std::string_view lines) = 0;
};

class TSpoolLogFile final : public TSpoolLog {
 public:
  explicit TSpoolLogFile(std::filesystem::path path) : FPath(std::move(path)) {}
  // A log that cannot be written costs the job nothing: the failure goes to standard error.
  void Write(std::string_view lines) override;

 private:
  std::filesystem::path FPath;
};

}  // namespace lumet
