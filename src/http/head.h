#pragma once
// A reply's head as libcurl hands it over, a line at a time, read as
// libcurl reads it: libcurl cuts the body at the last Content-Length it
// met, so every one it met must be seen here. Only the first line of a
// head is its status line; a line further on that begins with "HTTP/" is
// a field like any other. A new head begins only after one has ended (an
// interim 1xx head, then the final one). A line that begins with a blank
// or a tab continues the field before it (HTTP/1.1's obsolete line
// folding): each fold reads as one blank of that field's value, so that a
// value is read whole, never in part.
#include <string_view>

#include "http/http.h"

namespace http {

class HeadReader {
 public:
  /// One line of a head, its line end included or not. True when it is
  /// the empty line that ends the head; the next line begins another.
  bool read(std::string_view line);
  /// The fields of the head being read, or of the one just ended, in the
  /// order they came; a line without a colon is none, nor is its fold.
  const Headers& fields() const { return fields_; }

 private:
  Headers fields_;
  bool atStatus_ = true;  // the next line is a status line
  bool inField_ = false;  // the line before was a field: a fold continues it
};

}  // namespace http
