// The program's name, version and banner texts.
#ifndef MAILVANE_RUN_PRODUCT_H_
#define MAILVANE_RUN_PRODUCT_H_

#include <string_view>

namespace mailvane {

inline constexpr std::string_view kVersion = "v3.1.4";
inline constexpr std::string_view kCopyrightLine =
    "Copyright (c) The Mailvane developers. All rights reserved.";

}  // namespace mailvane

#endif  // MAILVANE_RUN_PRODUCT_H_
