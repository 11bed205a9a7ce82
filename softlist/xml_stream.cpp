/*
 * Feeds a document to expat block by block and hands its callbacks on to the XmlEvents given at
 * construction. The caller fills the memory from buffer(), then passes the byte count to
 * parse_buffer(), inside which the events run. A stop or a syntax error is remembered, so later
 * calls to parse_buffer() return at once.
 */
#include "softlist/xml_stream.h"

#include <expat.h>

#include <climits>
#include <new>

namespace mess2rc {

struct XmlStream::Parser {
  XML_Parser handle;
};

namespace {

XmlEvents& events_of(void* user_data) { return *static_cast<XmlEvents*>(user_data); }

void on_start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
  events_of(user_data).start_element(name, attributes);
}

void on_end(void* user_data, const XML_Char*) { events_of(user_data).end_element(); }

void on_text(void* user_data, const XML_Char* text, int length) {
  events_of(user_data).text(std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace

XmlStream::XmlStream(XmlEvents& events) : parser_(new Parser{XML_ParserCreate(nullptr)}) {
  if (!parser_->handle) throw std::bad_alloc();
  XML_SetUserData(parser_->handle, &events);
  XML_SetElementHandler(parser_->handle, on_start, on_end);
  XML_SetCharacterDataHandler(parser_->handle, on_text);
  // The document type names a file beside the list; nothing outside the
  // document is ever read.
  XML_SetParamEntityParsing(parser_->handle, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_->handle); }

char* XmlStream::buffer(std::size_t size) {
  // expat counts in int, so a larger size is cut to INT_MAX.
  void* buffer = XML_GetBuffer(parser_->handle, static_cast<int>(size < INT_MAX ? size : INT_MAX));
  if (!buffer) throw std::bad_alloc();
  return static_cast<char*>(buffer);
}

bool XmlStream::parse_buffer(std::size_t size, bool last) {
  if (stopped_) return true;
  if (!syntax_.reason.empty()) return false;
  fed_ += size;
  return succeeded(XML_ParseBuffer(parser_->handle, static_cast<int>(size), last) !=
                   XML_STATUS_ERROR);
}

bool XmlStream::succeeded(bool parsed) {
  if (parsed) return true;
  const XML_Error code = XML_GetErrorCode(parser_->handle);
  // expat reports a stop as an error of its own kind; with stopped_ set it counts as success.
  if (code == XML_ERROR_ABORTED && stopped_) return true;
  if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
  syntax_.reason = XML_ErrorString(code);
  syntax_.line = XML_GetCurrentLineNumber(parser_->handle);
  return false;
}

std::uint64_t XmlStream::pending_bytes() const {
  const XML_Index parsed = XML_GetCurrentByteIndex(parser_->handle);
  // With 1000 bytes fed and parsing at byte 940, 60 are pending. A negative index means expat has
  // no position to give, so everything fed counts.
  return parsed < 0 ? fed_ : fed_ - static_cast<std::uint64_t>(parsed);
}

std::uint64_t XmlStream::current_line() const { return XML_GetCurrentLineNumber(parser_->handle); }

void XmlStream::want_text(bool wanted) {
  XML_SetCharacterDataHandler(parser_->handle, wanted ? on_text : nullptr);
}

void XmlStream::stop() {
  // Set first, so that succeeded() can tell this abort from a real error.
  stopped_ = true;
  XML_StopParser(parser_->handle, XML_FALSE);
}

}  // namespace mess2rc
