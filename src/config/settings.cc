#include "config/settings.h"

#include "support/text.h"

namespace mailvane {

void Settings::BuildHighlightCodes() {
  RfcHighlight = "^C" + RFCHilite;
  QuoteHighlight = "^C" + QuoteHilite;
  NormalHighlight = "^C" + NormColor;
}

void ListEntry::TakeGlobalDefaults(const Settings& settings) {
  DenyReceipt = settings.DenyReceipt;
  MaxLines = RoundToInt16(settings.MaxLines);
  Acknowledge = settings.Acknowledge;
  CopyMethod = settings.CopyMethod;
  ForwardPrefix = settings.ForwardPrefix;
  EmptyDigest = settings.EmptyDigest;
  ForcePriority = settings.ForcePriority;
}

char ListLayout(const Settings& settings) {
  if (settings.INIFormat == "O") return 'O';
  if (settings.INIFormat == "B") return 'B';
  return 'N';
}

}  // namespace mailvane
