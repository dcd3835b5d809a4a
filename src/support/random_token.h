// One-time tokens: unguessable texts from the system's random source, and
// the one-way form in which they are stored, so that a copy of a state
// file holds no usable token.
#ifndef MAILVANE_SUPPORT_RANDOM_TOKEN_H_
#define MAILVANE_SUPPORT_RANDOM_TOKEN_H_

#include <string>
#include <string_view>

namespace mailvane {

// A new token: 128 bits from the system's random source, as 32 upper-case
// hexadecimal digits. Throws std::runtime_error when the source fails.
std::string RandomToken();

// True when text has the form of a token (32 hexadecimal digits, any case).
bool IsTokenForm(std::string_view text);

// The stored form of a token: a SHA-256 based one-way hash of its upper-case
// form, without separators or quotes. Throws std::runtime_error when hashing
// is unavailable.
std::string TokenHash(std::string_view token);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_RANDOM_TOKEN_H_
