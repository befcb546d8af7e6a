// Kept apart from the data module's objects: the label and filter readers use it with no
// database linked in.
#include "dm/dm.h"

namespace orv {

std::string QuotedStr(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

}  // namespace orv
