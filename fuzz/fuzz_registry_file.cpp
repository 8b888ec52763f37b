// Arbitrary bytes as a registry file: the parser either refuses them with its exception or
// gives a tree that writes back to a text which parses to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry_store.h"
#include "platform/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lumet::RegKey root;
  try {
    root = lumet::ParseRegText(text, "HKEY_CURRENT_USER");
  } catch (const lumet::ERegistryException&) {
    return 0;
  }
  const std::string again = lumet::FormatRegText(root, "HKEY_CURRENT_USER");
  const lumet::RegKey back = lumet::ParseRegText(again, "HKEY_CURRENT_USER");
  if (!(back == root)) std::abort();
  if (lumet::FormatRegText(back, "HKEY_CURRENT_USER") != again) std::abort();
  return 0;
}
