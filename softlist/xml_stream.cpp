#include "softlist/xml_stream.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>
#include <new>
#include <vector>

namespace mess2rc {

struct XmlStream::Parser {
  xmlParserCtxtPtr context = nullptr;  // with its own copy of the handlers
  std::vector<char> buffer;
};

namespace {

XmlEvents& events_of(void* context) {
  return *static_cast<XmlEvents*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

const char* as_text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

void on_start(void* context, const xmlChar* name, const xmlChar** attributes) {
  static const char* const none[] = {nullptr};
  events_of(context).start_element(
      as_text(name), attributes ? reinterpret_cast<const char* const*>(attributes) : none);
}

void on_end(void* context, const xmlChar*) { events_of(context).end_element(); }

void on_text(void* context, const xmlChar* text, int length) {
  events_of(context).text(std::string_view(as_text(text), static_cast<std::size_t>(length)));
}

// The parser's messages are taken from the context once it fails, never
// printed: the program says them in its own words.
void silent(void*, const char*, ...) {}

// Nothing outside the document is ever read, whatever it names.
xmlParserInputPtr refuse_outside(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

}  // namespace

XmlStream::XmlStream(XmlEvents& events) : parser_(std::make_unique<Parser>()) {
  // Once per process, before any thread makes a parser.
  static std::once_flag initialised;
  std::call_once(initialised, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_outside);
  });
  // Errors outside a parser's context (a buffer that cannot grow) go to a
  // handler of each thread's own, which would print them.
  xmlSetGenericErrorFunc(nullptr, silent);
  xmlSAXHandler handlers{};
  // The first interface: each element's attributes come as name and value
  // pairs, decoded and ended by a null, as the events take them.
  handlers.startElement = on_start;
  handlers.endElement = on_end;
  handlers.characters = on_text;
  handlers.cdataBlock = on_text;
  handlers.warning = silent;
  handlers.error = silent;
  handlers.fatalError = silent;
  parser_->context = xmlCreatePushParserCtxt(&handlers, nullptr, nullptr, 0, nullptr);
  if (!parser_->context) throw std::bad_alloc();
  parser_->context->_private = &events;
  // References are replaced by what they stand for: the predefined ones and
  // characters. No entity is ever declared (the handlers take no
  // declaration) and nothing outside the document is read: the document
  // type names a file beside the list, which is left alone.
  xmlCtxtUseOptions(parser_->context,
                    XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
}

XmlStream::~XmlStream() {
  if (parser_->context->myDoc) xmlFreeDoc(parser_->context->myDoc);
  xmlFreeParserCtxt(parser_->context);
}

char* XmlStream::buffer(std::size_t size) {
  if (size > INT_MAX) size = INT_MAX;
  if (parser_->buffer.size() < size) parser_->buffer.resize(size);
  return parser_->buffer.data();
}

bool XmlStream::parse_buffer(std::size_t size, bool last) {
  if (stopped_) return true;
  if (!syntax_.reason.empty()) return false;
  xmlResetLastError();
  const int code =
      xmlParseChunk(parser_->context, parser_->buffer.data(), static_cast<int>(size), last ? 1 : 0);
  // What the parser finds wrong only once told that nothing more comes, with
  // every byte fed before, is in what it held back at the end: the document
  // stops inside an element.
  at_end_ = last && size == 0;
  return succeeded(code == XML_ERR_OK && parser_->context->wellFormed);
}

bool XmlStream::succeeded(bool parsed) {
  if (parsed) return true;
  if (stopped_) return true;
  // Memory that could not be had is told outside the context as often as in
  // it (by the input's buffer).
  const xmlError* outside = xmlGetLastError();
  const xmlError* error = xmlCtxtGetLastError(parser_->context);
  if ((error && error->code == XML_ERR_NO_MEMORY) ||
      (outside && outside->code == XML_ERR_NO_MEMORY))
    throw std::bad_alloc();
  const xmlParserCtxtPtr context = parser_->context;
  std::string reason = error && error->message ? error->message : "the parser failed";
  // One line, without the parser's own full stop, line end or " !".
  reason = reason.substr(0, reason.find('\n'));
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.' || reason.back() == '!'))
    reason.pop_back();
  // The line of an element's start tag is not kept: "line 0" says nothing.
  if (const std::size_t at = reason.find(" line 0 "); at != std::string::npos) reason.erase(at, 7);
  if (at_end_ && context->nameNr > 0 && context->name)
    reason = std::string("the document ends inside the element ") + as_text(context->name) +
             ": it is cut short";
  syntax_.reason = reason.empty() ? "the parser failed" : reason;
  syntax_.line =
      error && error->line > 0 ? static_cast<std::uint64_t>(error->line) : current_line();
  return false;
}

std::uint64_t XmlStream::pending_bytes() const {
  const xmlParserInputPtr input = parser_->context->input;
  if (!input || !input->cur || !input->end) return 0;
  return static_cast<std::uint64_t>(input->end - input->cur);
}

std::uint64_t XmlStream::current_line() const {
  const xmlParserInputPtr input = parser_->context->input;
  return input && input->line > 0 ? static_cast<std::uint64_t>(input->line) : 1;
}

void XmlStream::want_text(bool wanted) {
  parser_->context->sax->characters = wanted ? on_text : nullptr;
  parser_->context->sax->cdataBlock = wanted ? on_text : nullptr;
}

void XmlStream::stop() {
  stopped_ = true;
  xmlStopParser(parser_->context);
}

}  // namespace mess2rc
