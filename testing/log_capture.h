// Capture of the process logger's lines for tests. While a LogCapture lives,
// qxlog::Default() writes both kinds of lines into the capture's buffer at
// the level given; its streams and level are restored when the capture is
// destroyed.
//
// The logger may write from any thread while the test reads the capture.
// One capture at a time; it must outlive every thread that logs while it
// lives.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "qxlog/qxlog.h"

namespace testing_support {

class LogCapture {
 public:
  explicit LogCapture(qxlog::Level level);
  ~LogCapture();

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void SetLevel(qxlog::Level level);

  // Everything written so far.
  std::string Text() const;
  // The lines written so far, each without the source position object
  // (" {"src":"file:line"}") that ends it.
  std::vector<std::string> Messages() const;
  // Forgets what was written so far.
  void Clear();

 private:
  class Buffer;

  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
  std::ostream* saved_out_;
  std::ostream* saved_error_out_;
  qxlog::Level saved_level_;
};

}  // namespace testing_support
