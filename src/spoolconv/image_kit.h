// What the image kit's outside libraries (libpng, libjpeg, libtiff) have to say: their warnings
// and errors go to the sink the program sets (the converter logs them), never to standard error.
// A failed save also carries the library's last error in its message.
#pragma once

#include <functional>
#include <string>

namespace lumet {

using TImageKitMessages = std::function<void(const std::string& text)>;

// Replaces the sink for the whole process; an empty one drops the messages.
void SetImageKitMessages(TImageKitMessages sink);
// Hands one message to the sink.
void ImageKitMessage(const std::string& text);

}  // namespace lumet
