// Command resolution and flag parsing on the program's command tree, with
// the words of the command line split from the input at NUL bytes. No hook
// or handler runs, except the completion request, whose answer only prints.
#include <cstdio>

#include "cli/cli.h"
#include "cli/values.h"
#include "cmd/cmd.h"
#include "fuzz.h"
#include "text/text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Help texts and completion answers are produced, not read.
  return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> words = text::split(fuzz::asText(data, size), std::string_view("\0", 1));
  auto root = cmd::buildRoot();
  if (words[0] == "__complete" || words[0] == "__completeNoDesc") {
    cli::execute(*root, words);
    return 0;
  }
  cli::Resolution r = cli::resolve(*root, words);
  if (r.error) {
    fuzz::check(!r.error->empty(), "an error without a message", fuzz::asText(data, size));
    r.cmd->usageText();
  } else if (r.cmd->getBool("help") || !r.cmd->hasHandler()) {
    r.cmd->helpText();
  }
  for (const std::string& w : words) {
    int64_t n;
    bool b;
    std::vector<std::string> items;
    cli::parseInt(w, n);
    cli::parseBool(w, b);
    cli::parseCSVRecord(w, items);
  }
  return 0;
}
