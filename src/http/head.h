#pragma once
// A reply's head as libcurl hands it over, a line at a time, read as
// libcurl reads it: libcurl cuts the body at the last Content-Length it
// met, so every one it met must be seen here. Only the first line of a
// head is its status line, and it must be HTTP's: "HTTP/1.0" or "HTTP/1.1"
// (or "HTTP/2", the line libcurl writes for a reply over HTTP/2), a blank,
// three digits from 100 up, then a blank or the end; libcurl takes many
// another line for a status, "http/1.1 500" for a 200. A line further on
// that begins with "HTTP/" is a field like any other. A new head begins
// only after one has ended (an interim 1xx head, then the final one). A
// line that begins with a blank or a tab continues the field before it
// (HTTP/1.1's obsolete line folding): each fold reads as one blank of that
// field's value, so that a value is read whole, never in part. libcurl
// reads the fields it acts on a line at a time, a fold unseen: a fold of
// one of those (the body's framing and coding, a redirect's target, the
// connection's reuse, authentication) is refused. So is a blank between a
// field's name and its colon, which HTTP forbids and libcurl reads as
// another name, and a head whose Transfer-Encoding fields name anything
// but "chunked", once: libcurl takes a body as chunked only when a coding
// is "chunked" alone, and passes one in any other coding through, framing
// and all.
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"
#include "util/result.h"

namespace http {

class HeadReader {
 public:
  /// One line of a head, its line end included or not. True when it is
  /// the empty line that ends the head; the next line begins another. An
  /// error refuses the reply: a status line that is not HTTP's, a fold of a
  /// field libcurl reads, a blank before a colon, or, at the head's end, a
  /// Transfer-Encoding other than chunked.
  util::Result<bool> read(std::string_view line);
  /// The fields of the head being read, or of the one just ended, in the
  /// order they came; a line without a colon is none, nor is its fold.
  const Headers& fields() const { return fields_; }
  /// The status its status line gives.
  long status() const { return status_; }
  /// The head just ended frames its body in chunks (a Transfer-Encoding
  /// that read has let pass names chunked alone).
  bool chunked() const { return !codings_.empty(); }

 private:
  Headers fields_;
  long status_ = 0;
  bool atStatus_ = true;              // the next line is a status line
  bool inField_ = false;              // the line before was a field: a fold continues it
  std::vector<std::string> codings_;  // this head's Transfer-Encoding values
};

}  // namespace http
