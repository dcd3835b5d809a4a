// Proxies.ini: the other list servers (or bulletin boards) lists of this
// server are fed from; one record of five items per line (list, proxy
// address, list again, proxy type, flag).
#ifndef MAILVANE_GATEWAY_PROXY_FILE_H_
#define MAILVANE_GATEWAY_PROXY_FILE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"

namespace mailvane {

inline constexpr std::string_view kProxyFileName = "Proxies.ini";
inline constexpr std::string_view kProxyCreateName = "Proxies.INI";
inline constexpr std::string_view kProxyBackupName = "proxies.BAK";
// A record of this type names a bulletin board, not a proxy address.
inline constexpr std::string_view kBulletinBoardType = "cc:mail BBS";

// The proxy address of a list (the last record's), "" when there is none.
std::string GetProxyAddress(Run& run, std::string_view list_name);
// The proxy type of a list (the last record's), "Unknown" when none.
std::string GetProxyType(Run& run, std::string_view list_name);

// Rewrites Proxies.ini through its backup: change sees each record and
// returns false to drop it; add may append records.
void RewriteProxyFile(Run& run, const std::function<bool(std::vector<std::string>&)>& change,
                      const std::function<void(std::vector<std::vector<std::string>>&)>& add);

}  // namespace mailvane

#endif  // MAILVANE_GATEWAY_PROXY_FILE_H_
