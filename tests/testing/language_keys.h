// The language keys the program's sources look up, found by reading the
// sources (MAILVANE_SOURCE_DIR/src) at test time, so that no hand-kept
// list of keys can fall behind the code.
#ifndef MAILVANE_TESTS_TESTING_LANGUAGE_KEYS_H_
#define MAILVANE_TESTS_TESTING_LANGUAGE_KEYS_H_

#include <set>
#include <string>

namespace mailvane::testing {

struct SourceKeys {
  // Keys given to ResOut or Reply without a parameter: the block form
  // (key + ":").
  std::set<std::string> blocks;
  // Keys given to ResStr, or to ResOut or Reply with a parameter: the
  // one-line form (key + "=").
  std::set<std::string> lines;
  // Every other key-shaped literal (letters, then digits, six characters
  // in all), passed on through helpers: at least one form.
  std::set<std::string> others;

  // All keys of the three sets.
  std::set<std::string> All() const;
};

// Reads every .cc and .h file under MAILVANE_SOURCE_DIR/src.
SourceKeys KeysInSources();

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_LANGUAGE_KEYS_H_
