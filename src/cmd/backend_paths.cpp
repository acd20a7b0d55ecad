#include "cmd/backend_paths.h"

#include "text/text.h"
#include "util/atomic_file.h"

namespace cmd {

namespace {

// Code points HFS+ leaves out when it compares names, so that ".g\u200cit"
// is the folder ".git" there.
bool hfsIgnorable(char32_t r) {
  return (r >= 0x200c && r <= 0x200f) || (r >= 0x202a && r <= 0x202e) || (r >= 0x206a && r <= 0x206f) ||
         r == 0xfeff;
}

// The name as a case-folding file system compares it: ASCII letters in
// lower case, the ignorable code points left out.
std::string foldedName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const size_t from = i;
    bool ok = true;
    char32_t r = text::decodeRune(name, i, &ok);
    if (ok && hfsIgnorable(r)) continue;
    out.append(name.substr(from, i - from));
  }
  return text::lower(out);
}

}  // namespace

bool reachesRepoMachinery(std::string_view path) {
  for (const std::string& name : text::split(path, "/")) {
    std::string folded = foldedName(name);
    if (folded == ".git" || folded == ".brixvale") return true;
  }
  return false;
}

bool namesFolderItself(std::string_view path) { return util::cleanPath(path) == "."; }

}  // namespace cmd
