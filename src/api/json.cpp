/*
 * Implements the JSON types declared in api/json.h in three parts: an owned Value tree, a compact
 * read-only Document, and writers. The Value tree keeps its data in a variant of bool, text, items
 * or members. A Document is parsed in place: Prescan reserves the node list and masks numbers that
 * may overflow, then rapidjson's reader drives DocumentBuilder, which appends one flat Item per
 * value, and finally the masked number text is restored. Node and Cursor walk those Items by
 * following each one's `next` index, and ToValue turns a Node into a Value. Write and TextForm
 * serialize a Value; WriteString escapes strings and repairs bad UTF-8. Numbers stay as text on
 * every path.
 */
#include "api/json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "common/numero.h"
#include "common/texto.h"

namespace orv::json {

namespace {

// Returned by reference when a Value has the wrong kind, so text(), items() and members() never
// throw and never allocate.
const std::string kEmptyText;
const Items kEmptyItems;
const Members kEmptyMembers;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Accepts exactly the JSON number grammar and must consume the whole view. For example, "-" fails
// at the first length check, "1." fails because the point needs a digit after it, and "1e+" fails
// because the exponent needs a digit.
bool IsJsonNumber(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i == n) return false;
  // A leading zero takes only one digit, so "012" stops at index 1 and fails the final `i == n`
  // check.
  if (s[i] == '0') {
    ++i;
  } else if (IsDigit(s[i])) {
    while (i < n && IsDigit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    if (++i == n || !IsDigit(s[i])) return false;
    while (i < n && IsDigit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == n || !IsDigit(s[i])) return false;
    while (i < n && IsDigit(s[i])) ++i;
  }
  return i == n;
}

// Length of the UTF-8 sequence at p when it is valid; otherwise 0, with `bad` set to the
// length of its maximal invalid part (at least 1).
size_t Utf8Sequence(const unsigned char* p, const unsigned char* end, size_t& bad) {
  // The lead byte fixes how many continuation bytes follow and the allowed range of the first one.
  // Lone continuation bytes, C0, C1 and F5..FF fall to the else branch as one bad byte.
  unsigned char c = *p;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  // On the first byte that breaks the pattern, `i` counts the lead plus its valid continuations,
  // and that count is the maximal invalid part. For example, E2 82 41 gives bad = 2, so the 41 is
  // kept. E2 82 AC passes all checks and returns 3.
  size_t i = 1;
  for (; i <= need; ++i) {
    if (p + i >= end) break;
    unsigned char b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  if (i > need) return need + 1;
  bad = i;
  return 0;
}

// U+FFFD in UTF-8, appended once for each maximal invalid part.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Byte classes for string escaping: 0 copied as is, 1 escaped, 2 start of a non-ASCII
// sequence that must be checked.
constexpr auto kEscapeClass = [] {
  // Built at compile time. DEL (0x7F) stays in class 0 and is copied unescaped.
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

// Copies each run of class-0 bytes with a single append. Non-ASCII bytes are validated sequence by
// sequence and either copied whole or replaced. Class-1 bytes get a backslash escape.
void WriteString(std::string_view s, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && kEscapeClass[*p] == 0) ++p;
    out.append(reinterpret_cast<const char*>(run), p - run);
    if (p == end) break;
    unsigned char c = *p;
    if (kEscapeClass[c] == 2) {
      size_t bad = 0;
      if (size_t len = Utf8Sequence(p, end, bad)) {
        out.append(reinterpret_cast<const char*>(p), len);
        p += len;
      } else {
        out.append(kReplacement);
        p += bad;
      }
      continue;
    }
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      default:
        out.append("u00", 3);
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    ++p;
  }
  out.push_back('"');
}

// Recursive, with no whitespace. Number and Written text is appended verbatim, so its validity
// depends on how the Value was built; only RawNumber checks its text. Duplicate object keys are
// written as many times as they occur.
void WriteValue(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null:
      out.append("null", 4);
      break;
    case Kind::Bool:
      v.AsBool() ? out.append("true", 4) : out.append("false", 5);
      break;
    case Kind::Number:
    case Kind::Written:
      out.append(v.text());
      break;
    case Kind::String:
      WriteString(v.text(), out);
      break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        WriteValue(e, out);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : v.members()) {
        if (!first) out.push_back(',');
        first = false;
        WriteString(key, out);
        out.push_back(':');
        WriteValue(value, out);
      }
      out.push_back('}');
      break;
    }
  }
}

// A size guess from the first element of each level only, so that answers of many alike
// rows are written into one allocation without a second walk over the whole tree.
size_t EstimateSize(const Value& v, int depth) {
  switch (v.kind()) {
    case Kind::Null:
      return 4;
    case Kind::Bool:
      return 5;
    case Kind::Number:
    case Kind::Written:
      return v.text().size();
    case Kind::String:
      return v.text().size() + 2;
    case Kind::Array:
      if (v.size() == 0) return 2;
      if (depth > 3) return 16 * v.size();
      return 2 + v.size() * (EstimateSize(v.items().front(), depth + 1) + 1);
    case Kind::Object: {
      size_t n = 2;
      for (const auto& [key, value] : v.members())
        n += key.size() + 4 + (depth > 3 ? 16 : EstimateSize(value, depth + 1));
      return n;
    }
  }
  return 16;
}

// Only '"' is escaped. Backslashes, control bytes and non-ASCII bytes are copied as they are, so
// a"b gives "a\"b" and a\b stays a\b inside the quotes.
void TextFormString(std::string_view s, std::string& out) {
  out.push_back('"');
  for (char c : s) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// Strings and keys use the quote-only form at every depth. Null, Bool, Number and Written use
// WriteValue, which writes their stored text or word.
void TextFormTo(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::String:
      TextFormString(v.text(), out);
      break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        TextFormTo(e, out);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : v.members()) {
        if (!first) out.push_back(',');
        first = false;
        TextFormString(key, out);
        out.push_back(':');
        TextFormTo(value, out);
      }
      out.push_back('}');
      break;
    }
    default:
      WriteValue(v, out);
  }
}

}  // namespace

// ---- Value ----

Value Value::Bool(bool b) {
  // Assigning the bool selects the variant's bool alternative, which AsBool reads.
  Value v;
  v.kind_ = Kind::Bool;
  v.data_ = b;
  return v;
}

Value Value::Int(std::int64_t n) {
  return Value(Kind::Number, FormatInt(n), Unchecked{});
}

Value Value::Double(double d) {
  // Replacing non-finite values with 0 keeps FormatDouble's NAN and INF text out of stored
  // numbers.
  if (!std::isfinite(d)) d = 0;
  return Value(Kind::Number, FormatDouble(d), Unchecked{});
}

Value Value::RawNumber(std::string text) {
  // Only RawNumber validates; Int and Double go straight to the unchecked constructor.
  if (!IsJsonNumber(text)) throw std::invalid_argument("not a JSON number: " + text);
  return Value(Kind::Number, std::move(text), Unchecked{});
}

Value Value::String(std::string s) {
  return Value(Kind::String, std::move(s), Unchecked{});
}

Value Value::Written(std::string json) {
  return Value(Kind::Written, std::move(json), Unchecked{});
}

Value Value::Array() {
  Value v;
  v.kind_ = Kind::Array;
  v.data_.emplace<Items>();
  return v;
}

Value Value::Object() {
  Value v;
  v.kind_ = Kind::Object;
  v.data_.emplace<Members>();
  return v;
}

// The kind test guards std::get, so no kind ever makes this throw.
bool Value::AsBool() const {
  return kind_ == Kind::Bool && std::get<bool>(data_);
}

const std::string& Value::text() const {
  if (kind_ == Kind::String || kind_ == Kind::Number || kind_ == Kind::Written)
    return std::get<std::string>(data_);
  return kEmptyText;
}

// A String comes back without quotes (a"b stays a"b), but inside an array or object it goes
// through TextForm: ["a\"b"].
std::string Value::AsText() const {
  switch (kind_) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return AsBool() ? "true" : "false";
    case Kind::Number:
    case Kind::String:
    case Kind::Written:
      return std::get<std::string>(data_);
    default:
      return TextForm(*this);
  }
}

std::size_t Value::size() const {
  if (kind_ == Kind::Array) return std::get<Items>(data_).size();
  if (kind_ == Kind::Object) return std::get<Members>(data_).size();
  return 0;
}

const Items& Value::items() const {
  return kind_ == Kind::Array ? std::get<Items>(data_) : kEmptyItems;
}

// Unlike items(), which gives an empty list, this throws for any kind other than Array.
Items& Value::mutable_items() {
  if (kind_ != Kind::Array) throw std::logic_error("JSON value is not an array");
  return std::get<Items>(data_);
}

// On a non-array this indexes the shared empty list, so it throws std::out_of_range. The non-const
// overload throws std::logic_error first.
const Value& Value::operator[](std::size_t i) const {
  return items().at(i);
}
Value& Value::operator[](std::size_t i) {
  return mutable_items().at(i);
}

// The returned reference is to the vector element, so a later Push that reallocates invalidates
// it.
Value& Value::Push(Value v) {
  return mutable_items().emplace_back(std::move(v));
}

void Value::Reserve(size_t n) {
  if (kind_ == Kind::Array) std::get<Items>(data_).reserve(n);
  if (kind_ == Kind::Object) std::get<Members>(data_).reserve(n);
}

const Members& Value::members() const {
  return kind_ == Kind::Object ? std::get<Members>(data_) : kEmptyMembers;
}

Members& Value::mutable_members() {
  if (kind_ != Kind::Object) throw std::logic_error("JSON value is not an object");
  return std::get<Members>(data_);
}

// Linear scan. Only the first member named `key` is replaced; later duplicates keep their values.
Value& Value::Set(std::string_view key, Value v) {
  Members& m = mutable_members();
  for (auto& [k, value] : m)
    if (k == key) return value = std::move(v);
  return m.emplace_back(std::string(key), std::move(v)).second;
}

// Never checks for an existing key, so calling it twice with the same key leaves two members.
Value& Value::Add(std::string key, Value v) {
  return mutable_members().emplace_back(std::move(key), std::move(v)).second;
}

// Linear scan in insertion order. Non-objects expose no members and so give nullptr.
const Value* Value::Find(std::string_view key) const {
  for (const auto& [k, value] : members())
    if (k == key) return &value;
  return nullptr;
}

Value* Value::Find(std::string_view key) {
  // The const_cast is sound because this overload is reached only through a non-const *this.
  return const_cast<Value*>(static_cast<const Value&>(*this).Find(key));
}

const Value* Value::FindNoCase(std::string_view key) const {
  for (const auto& [k, value] : members())
    if (IguaisSemCaixaAscii(k, key)) return &value;
  return nullptr;
}

Value* Value::FindNoCase(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).FindNoCase(key));
}

// The variant comparison recurses into items and members, so member order and duplicate keys
// matter. Numbers compare as text: 1.0 and 1 are not equal.
bool operator==(const Value& a, const Value& b) {
  return a.kind_ == b.kind_ && a.data_ == b.data_;
}

// ---- Parsing ----

// Builds a Document's nodes over its own text, parsed in place: strings are decoded where
// they stand and numbers keep their written text there.
class DocumentBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DocumentBuilder> {
 public:
  // Starts are stored as offsets from `base`, the document's own text, and nodes are appended
  // straight into the Document's list.
  DocumentBuilder(const char* base, std::vector<Document::Item>& items) : base_(base), items_(items) {}
  bool Null() { return Leaf(Kind::Null, nullptr, 0); }
  bool Bool(bool b) {
    Leaf(Kind::Bool, nullptr, 0);
    items_.back().flag = b;
    return true;
  }
  // With the numbers-as-strings flag the reader passes a number's written text, which lies inside
  // the in-situ buffer.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return Leaf(Kind::Number, s, n); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (!CheckSurrogates(s, n)) return false;
    return Leaf(Kind::String, s, n);
  }
  // Keys become String nodes, so each member takes a key item immediately followed by its value's
  // items.
  bool Key(const char* s, rapidjson::SizeType n, bool c) { return String(s, n, c); }
  bool StartObject() { return Open(Kind::Object); }
  bool StartArray() { return Open(Kind::Array); }
  bool EndObject(rapidjson::SizeType n) { return Close(n); }
  bool EndArray(rapidjson::SizeType n) { return Close(n); }
  const std::string& refusal() const { return refusal_; }

 private:
  // A scalar spans one item, so `next` is its own index + 1. A null pointer stores start 0.
  bool Leaf(Kind k, const char* s, size_t n) {
    auto at = static_cast<std::uint32_t>(items_.size());
    items_.push_back({at + 1, static_cast<std::uint32_t>(n),
                      s ? static_cast<std::uint32_t>(s - base_) : 0, k, false});
    return true;
  }
  // Refusing returns false, which stops the reader with kParseErrorTermination; ParseError then
  // reports `refusal_`. A container's count and next are filled in by Close.
  bool Open(Kind k) {
    if (open_.size() >= static_cast<size_t>(kMaxDepth)) {
      refusal_ = "nesting deeper than " + std::to_string(kMaxDepth);
      return false;
    }
    open_.push_back(static_cast<std::uint32_t>(items_.size()));
    return Leaf(k, nullptr, 0);
  }
  // `n` is the element or member count from the reader. `next` becomes the current list size,
  // which is past every descendant. For [1,[2,3],4], the inner array at index 2 gets next = 5 and
  // the outer array gets next = 6.
  bool Close(rapidjson::SizeType n) {
    Document::Item& c = items_[open_.back()];
    open_.pop_back();
    c.count = n;
    c.next = static_cast<std::uint32_t>(items_.size());
    return true;
  }
  // 0xED followed by a byte of 0xA0 or above is the UTF-8 form of a surrogate code point
  // (U+D800–U+DFFF), which an escape can leave in the decoded string.
  bool CheckSurrogates(const char* s, size_t n) {
    const char* end = s + n;
    for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '\xED', end - p))); ++p) {
      if (p + 1 < end && static_cast<unsigned char>(p[1]) >= 0xA0) {
        refusal_ = "lone surrogate escape";
        return false;
      }
    }
    return true;
  }

  const char* base_;
  std::vector<Document::Item>& items_;
  std::vector<std::uint32_t> open_;
  std::string refusal_;
};

namespace {

// The builder's own reason is used only when the reader stopped because a handler returned false.
// Example: "lone surrogate escape (offset 17)".
template <class Handler>
std::string ParseError(const rapidjson::ParseResult& r, const Handler& h) {
  std::string reason = r.Code() == rapidjson::kParseErrorTermination && !h.refusal().empty()
                           ? h.refusal()
                           : rapidjson::GetParseError_En(r.Code());
  return reason + " (offset " + std::to_string(r.Offset()) + ")";
}

// A number the reader cannot hold in a double (1e400, 400 digits) is still JSON and is kept
// as written: before the parse it is masked with a number of the same length, and its text is
// put back afterwards (numbers are not moved by an in-place parse).
struct Masked {
  // The byte offset in the document text and the number's original text.
  size_t at;
  std::string text;
};

// A conservative test. It flags 300 or more mantissa digits, or an exponent with 3 or more
// significant digits after the sign and leading zeros are dropped. "1e400" and "1e100" are
// flagged; "1e099" is not. Flagging a number that would fit is harmless.
bool MayOverflow(std::string_view n) {
  size_t e = n.find_first_of("eE");
  size_t digits = 0;
  for (size_t i = 0; i < std::min(e, n.size()); ++i) digits += IsDigit(n[i]);
  if (digits >= 300) return true;
  if (e == std::string_view::npos) return false;
  std::string_view exp = n.substr(e + 1);
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  return exp.size() >= 3;
}

// Counts at least the nodes the text needs (one for the root and one for each ',' ':' '['
// and '{' outside strings), so the node list is reserved once instead of doubling, and masks
// the numbers above.
size_t Prescan(std::string& s, std::vector<Masked>& masked) {
  size_t n = 1;
  bool inString = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ',' || c == ':' || c == '[' || c == '{') {
      ++n;
    } else if (c == '-' || IsDigit(c)) {
      size_t j = i;
      while (j < s.size() && (IsDigit(s[j]) || std::strchr("+-.eE", s[j]))) ++j;
      std::string_view num(s.data() + i, j - i);
      if (IsJsonNumber(num) && MayOverflow(num)) {
        masked.push_back({i, std::string(num)});
        size_t len = num.size();
        // The mask has the same length as the number, so no later offset moves. Lengths 1 and 2
        // give "0" and "-0"; "1e400" becomes "0.000".
        std::string mask = len == 1 ? "0" : len == 2 ? "-0" : "0." + std::string(len - 2, '0');
        s.replace(i, len, mask);
      }
      // Resumes after the scanned run, since the loop's ++i moves past j - 1.
      i = j - 1;
    }
  }
  return n;
}

}  // namespace

// Item offsets and counts are 32-bit, which gives the size limit. The parse builds a local
// Document, so `out` is changed only on success.
bool ParseInPlace(std::string&& text, Document& out, std::string* error) {
  if (text.size() >= 0xFFFFFFF0u) {
    if (error) *error = "text too large";
    return false;
  }
  constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag;
  Document doc;
  // Removes the default empty-array root that Document() creates, so the parsed root lands at
  // index 0.
  doc.items_.clear();
  doc.text_ = std::move(text);
  const size_t size = doc.text_.size();
  rapidjson::InsituStringStream stream(doc.text_.data());
  rapidjson::Reader reader;
  std::vector<Masked> masked;
  doc.items_.reserve(Prescan(doc.text_, masked));
  // Created after Prescan, so `base_` refers to the masked text the reader walks.
  DocumentBuilder builder(doc.text_.data(), doc.items_);
  rapidjson::ParseResult r = reader.Parse<kFlags>(stream, builder);
  // The reader takes a NUL byte for the end of the text.
  if (r && stream.Tell() != size) r.Set(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
  if (!r) {
    if (error) *error = ParseError(r, builder);
    return false;
  }
  // Nodes for masked numbers keep the same start and length, so they now read the original text,
  // such as "1e400".
  for (const auto& m : masked) doc.text_.replace(m.at, m.text.size(), m.text);
  out = std::move(doc);
  return true;
}

// Copies the text, then parses the copy in place.
bool Parse(std::string_view text, Document& out, std::string* error) {
  return ParseInPlace(std::string(text), out, error);
}

// `out` is assigned only after the whole parse has succeeded.
bool Parse(std::string_view text, Value& out, std::string* error) {
  Document d;
  if (!Parse(text, d, error)) return false;
  out = d.Root().ToValue();
  return true;
}

// ---- Document ----

Document::Document() : items_{{1, 0, 0, Kind::Array, false}} {}

Node Document::Root() const { return Node(this, 0); }
// The root's count when it is an array or object; 0 for a scalar root.
std::size_t Document::size() const { return Root().size(); }
Node Document::operator[](std::size_t i) const { return Root()[i]; }

// For strings the count is the decoded length, because decoding happened in place.
std::string_view Node::text() const {
  const auto& it = item();
  if (it.kind != Kind::String && it.kind != Kind::Number) return {};
  return std::string_view(doc_->text_.data() + it.start, it.count);
}

std::size_t Node::size() const {
  const auto& it = item();
  return it.kind == Kind::Array || it.kind == Kind::Object ? it.count : 0;
}

// Costs O(i): the first element is at i_ + 1 and each step jumps past a whole element. For
// [1,[2,3],4], index 2 goes 1 → 2 → 5.
Node Node::operator[](std::size_t i) const {
  if (!IsArray() || i >= size()) throw std::out_of_range("JSON array index out of range");
  std::uint32_t at = i_ + 1;
  while (i--) at = doc_->items_[at].next;
  return Node(doc_, at);
}

// Returns the first match, as Value::Find does.
std::optional<Node> Node::Find(std::string_view key) const {
  for (auto c = Members().begin(), e = Members().end(); c != e; ++c)
    if (c.key() == key) return c.value();
  return std::nullopt;
}

Node::Cursor& Node::Cursor::operator++() {
  // A member is its key's node then its value's.
  at_ = doc_->items_[members_ ? at_ + 1 : at_].next;
  // Iteration ends when `left_` reaches 0, because `!=` compares only the remaining counts.
  --left_;
  return *this;
}

std::string_view Node::Cursor::key() const { return Node(doc_, at_).text(); }
Node Node::Cursor::value() const { return Node(doc_, at_ + 1); }

Node::Range Node::Items() const {
  // A count of 0 makes begin equal to end for other kinds.
  std::size_t n = IsArray() ? size() : 0;
  return {Cursor(doc_, i_ + 1, n, false), Cursor(doc_, 0, 0, false)};
}

Node::Range Node::Members() const {
  std::size_t n = IsObject() ? size() : 0;
  return {Cursor(doc_, i_ + 1, n, true), Cursor(doc_, 0, 0, true)};
}

// A recursive deep copy. Number text skips the check because the reader already accepted it, and
// Written never occurs in a Document.
Value Node::ToValue() const {
  switch (kind()) {
    case Kind::Null:
      return Value();
    case Kind::Bool:
      return Value::Bool(AsBool());
    case Kind::Number:
      return Value(Kind::Number, std::string(text()), Value::Unchecked{});
    case Kind::String:
      return Value::String(std::string(text()));
    case Kind::Array: {
      Value a = Value::Array();
      a.Reserve(size());
      for (Node n : Items()) a.Push(n.ToValue());
      return a;
    }
    case Kind::Object: {
      Value o = Value::Object();
      o.Reserve(size());
      for (auto c = Members().begin(), e = Members().end(); c != e; ++c)
        o.Add(std::string(c.key()), c.value().ToValue());
      return o;
    }
    default:
      return Value();
  }
}

// Builds a full Value first, then formats that.
std::string TextForm(const Node& n) { return TextForm(n.ToValue()); }

// ---- Writing ----

std::string Write(const Value& v) {
  std::string out;
  // The 16 bytes above the estimate are slack for a slightly low guess.
  out.reserve(EstimateSize(v, 0) + 16);
  WriteValue(v, out);
  return out;
}

// Appends to `out` with no reservation.
void WriteTo(const Value& v, std::string& out) {
  WriteValue(v, out);
}

std::string TextForm(const Value& v) {
  std::string out;
  TextFormTo(v, out);
  return out;
}

// ---- Numbers ----

std::string FormatInt(std::int64_t n) {
  return FormataInteiro(n);
}

std::string FormatDouble(double d) {
  return FormataNumeroGeral(d, '.');
}

// ---- UTF-8 ----

std::string RepairUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  // ASCII runs are copied in bulk. Other bytes get the same maximal-part replacement as
  // WriteString: "a" C3 "(" gives "a", U+FFFD, "(".
  while (p < end) {
    const auto* run = p;
    while (p < end && *p < 0x80) ++p;
    out.append(reinterpret_cast<const char*>(run), p - run);
    if (p == end) break;
    size_t bad = 0;
    if (size_t len = Utf8Sequence(p, end, bad)) {
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
    } else {
      out.append(kReplacement);
      p += bad;
    }
  }
  return out;
}

// Escapes exactly as string values are escaped in Write.
void WriteStringTo(std::string_view s, std::string& out) {
  WriteString(s, out);
}

}  // namespace orv::json
