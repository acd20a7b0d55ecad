// The skill documents' front-matter reader on any text: the name and the
// description it returns are single trimmed lines.
#include "fuzz.h"
#include "skills/skills.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc = fuzz::asText(data, size);
  auto [name, description] = skills::parseFrontmatter(doc);
  for (const std::string* v : {&name, &description})
    fuzz::check(v->find('\n') == std::string::npos, "a value of more than one line", *v);
  return 0;
}
