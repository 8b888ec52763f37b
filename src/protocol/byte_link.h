// The one thing the core knows of a transport: bytes go out in order, bytes come in on the main
// thread in arrival order, and a link that ends by itself says so once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumet {

// A line of the log the main form keeps; transports and discovery write their texts through it.
using TLogFunc = std::function<void(const std::string& line)>;

class TByteLink {
 public:
  using TOnData = std::function<void(TByteLink* link, std::string_view data)>;
  using TOnLinkLost = std::function<void(TByteLink* link)>;

  TByteLink() = default;
  TByteLink(const TByteLink&) = delete;
  TByteLink& operator=(const TByteLink&) = delete;
  virtual ~TByteLink() = default;

  virtual bool IsOpen() const = 0;
  // Queues bytes for sending; they leave in the order they were written. Bytes written to a
  // link that has ended are dropped.
  virtual void WriteData(std::string_view data) = 0;
  // Ends the link on the owner's request: no loss is reported for it.
  virtual void Close() = 0;

  // Received bytes, on the main thread, in arrival order, in blocks of any size.
  TOnData FOnData;
  // The link ended by itself (peer closed, device gone, error, failed connect): raised once.
  TOnLinkLost FOnLinkLost;
};

}  // namespace lumet
