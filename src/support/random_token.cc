/*
 * Draws one-time tokens from the kernel's random bytes, checks whether a text has their form, and
 * turns a token into its stored hash. Either letter case passes the check and hashes alike,
 * because hashing upper-cases first.
 */
#include "support/random_token.h"

#include <crypt.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "support/text.h"

namespace mailvane {
namespace {

constexpr size_t kTokenBytes = 16;
// A fixed setting: the token's own 128 random bits make a salt useless,
// and a fixed one lets a token be found by its hash.
constexpr const char* kHashSetting = "$5$rounds=1000$mailvanetoken$";

void FillRandom(unsigned char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    // getrandom may deliver fewer bytes than asked, so each pass goes on at done; a call
    // interrupted by a signal is repeated.
    const ssize_t got = getrandom(bytes + done, count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    done += static_cast<size_t>(got);
  }
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string RandomToken() {
  unsigned char bytes[kTokenBytes];
  FillRandom(bytes, kTokenBytes);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xF];
  }
  return token;
}

bool IsTokenForm(std::string_view text) {
  if (text.size() != 2 * kTokenBytes) return false;
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::string TokenHash(std::string_view token) {
  auto data = std::make_unique<crypt_data>();
  const std::string text = ToUpper(token);
  const char* hash = crypt_r(text.c_str(), kHashSetting, data.get());
  if (hash == nullptr || hash[0] == '*') throw std::runtime_error("token hashing failed");
  const std::string_view whole(hash);
  // crypt_r repeats the setting in front of the digest, so only what follows the last '$' is kept.
  // The copy is made before data, which holds the result, is freed.
  return std::string(whole.substr(whole.rfind('$') + 1));
}

}  // namespace mailvane
