// A streaming XML parser (libxml2's push parser) behind the few events the
// software lists need: the document is read in blocks and never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mess2rc {

// What the parser reports, in document order. Names and texts are decoded
// UTF-8 (references replaced, line ends normalized); comments, processing
// instructions and the document type give no event.
class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // attributes: name, value, name, value, ..., then nullptr.
  virtual void start_element(std::string_view name, const char* const* attributes) = 0;
  virtual void end_element() = 0;
  // A piece of an element's text; one text may come in several pieces.
  virtual void text(std::string_view piece) = 0;
};

// A document that is not well-formed: the parser's reason and where.
struct XmlSyntax {
  std::string reason;
  std::uint64_t line = 0;
};

class XmlStream {
 public:
  explicit XmlStream(XmlEvents& events);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // A buffer of size bytes (at most INT_MAX), to read the next block of
  // the document into; then parse_buffer with the bytes read,
  // last true for the final block (which may be empty). False when the
  // document is not well-formed: then syntax() tells why, and the stream
  // takes no more.
  char* buffer(std::size_t size);
  bool parse_buffer(std::size_t size, bool last);
  const XmlSyntax& syntax() const { return syntax_; }

  // Bytes fed that the parser holds unparsed: the start of a tag, a comment
  // or a reference that the next block must complete.
  std::uint64_t pending_bytes() const;
  // The line where parsing stands: that of the pending bytes' start.
  std::uint64_t current_line() const;

  // Text events cost a call for every run of white space between elements:
  // they come only while wanted (from the start, or from inside an event).
  void want_text(bool wanted);

  // From inside an event: no more events; parse_buffer returns true.
  void stop();
  bool stopped() const { return stopped_; }

 private:
  // Records the reason when parsed is false; true for a stop().
  bool succeeded(bool parsed);
  struct Parser;
  std::unique_ptr<Parser> parser_;
  XmlSyntax syntax_;
  bool stopped_ = false;
  bool at_end_ = false;  // the last parse_buffer was the empty last one
};

}  // namespace mess2rc
