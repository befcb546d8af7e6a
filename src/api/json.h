#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The JSON value of request bodies and answers.
//
// Objects keep their members in insertion order and may hold a key twice (a parsed body
// can); lookups take the first match. Numbers keep the text they were written with, so a
// body's 1.50 is read back and written as 1.50.
namespace orv::json {

// Written: JSON text this writer has already produced (an answer built straight from rows);
// it is copied as it stands and has no items or members to look at.
enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object, Written };

class Value;
using Member = std::pair<std::string, Value>;
using Items = std::vector<Value>;
using Members = std::vector<Member>;

class Value {
 public:
  Value() noexcept = default;  // null

  static Value Null() { return Value(); }
  static Value Bool(bool b);
  static Value Int(std::int64_t n);
  // Stored as FormatDouble's text; NaN and infinities become 0 so that the answer stays JSON.
  static Value Double(double d);
  // `text` must be a JSON number (std::invalid_argument otherwise); it is written as given.
  static Value RawNumber(std::string text);
  static Value String(std::string s);
  static Value Array();
  static Value Object();
  // `json` must be what Write or AppendValue produced.
  static Value Written(std::string json);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsBool() const { return kind_ == Kind::Bool; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsObject() const { return kind_ == Kind::Object; }
  bool IsWritten() const { return kind_ == Kind::Written; }

  // Boolean value; false for every other kind.
  bool AsBool() const;
  // String content, a number's text, or a written value's JSON; empty for every other kind.
  const std::string& text() const;
  // Content for a string, the written digits for a number, "true"/"false", "null";
  // arrays and objects as TextForm gives them.
  std::string AsText() const;

  // Elements of an array or members of an object; 0 for scalars.
  std::size_t size() const;

  // Arrays. items() gives an empty list for other kinds; mutating another kind throws
  // std::logic_error, indexing past the end std::out_of_range.
  const Items& items() const;
  Items& mutable_items();
  const Value& operator[](std::size_t i) const;
  Value& operator[](std::size_t i);
  Value& Push(Value v);
  // Room for n items (array) or members (object); other kinds ignore it.
  void Reserve(size_t n);

  // Objects, with the same rules for other kinds.
  const Members& members() const;
  Members& mutable_members();
  // Replaces the value of the first member named `key` in place, or appends a member.
  Value& Set(std::string_view key, Value v);
  // Appends without looking for the key: for building rows whose keys are known distinct.
  Value& Add(std::string key, Value v);
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // First member whose key equals `key` ignoring ASCII letter case.
  const Value* FindNoCase(std::string_view key) const;
  Value* FindNoCase(std::string_view key);

  friend bool operator==(const Value& a, const Value& b);

 private:

  friend class Node;
  struct Unchecked {};
  Value(Kind k, std::string text, Unchecked) : kind_(k), data_(std::move(text)) {}

  Kind kind_ = Kind::Null;
  // bool for Bool; string for String (content), Number (text) and Written (JSON); Items;
  // Members.
  std::variant<std::monostate, bool, std::string, Items, Members> data_;
};

// Parses one JSON value that must take the whole text (whitespace around it is allowed).
// The text must be valid UTF-8; string escapes may not name lone surrogates; nesting deeper
// than kMaxDepth is refused. On failure `out` is left unchanged and `error`, when given,
// receives a short reason with the byte offset.
inline constexpr int kMaxDepth = 512;
bool Parse(std::string_view text, Value& out, std::string* error = nullptr);

// A parsed request body: read-only and compact. The text is kept once, with its strings
// decoded in place, and each value is a 16-byte node over it; a body full of small values
// would otherwise cost many times its size. Lookups follow Value's rules (first match).
class Node;
class Document {
 public:
  Document();  // an empty array
  Node Root() const;
  // The root array's elements, as the operations read them.
  std::size_t size() const;
  Node operator[](std::size_t i) const;

 private:
  friend class Node;
  friend class DocumentBuilder;
  friend bool Parse(std::string_view text, Document& out, std::string* error);
  friend bool ParseInPlace(std::string&& text, Document& out, std::string* error);
  struct Item {
    std::uint32_t next;   // index just past this value (past a container's members)
    std::uint32_t count;  // text length, or items or members of a container
    std::uint32_t start;  // text offset
    Kind kind;
    bool flag;            // a Bool's value
  };
  std::string text_;
  std::vector<Item> items_;
};

// One value of a Document; valid while the Document lives and is not replaced.
class Node {
 public:
  Kind kind() const { return item().kind; }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsBool() const { return kind() == Kind::Bool; }
  bool IsNumber() const { return kind() == Kind::Number; }
  bool IsString() const { return kind() == Kind::String; }
  bool IsArray() const { return kind() == Kind::Array; }
  bool IsObject() const { return kind() == Kind::Object; }
  bool AsBool() const { return IsBool() && item().flag; }
  // String content or a number's text; empty for other kinds.
  std::string_view text() const;
  std::size_t size() const;
  // Array element; std::out_of_range past the end or on other kinds.
  Node operator[](std::size_t i) const;
  std::optional<Node> Find(std::string_view key) const;

  // Walks an array's elements, or an object's members (key() and value()).
  class Cursor {
   public:
    bool operator!=(const Cursor& o) const { return left_ != o.left_; }
    Cursor& operator++();
    Node operator*() const { return Node(doc_, at_); }
    std::string_view key() const;    // members
    Node value() const;              // members
   private:
    friend class Node;
    Cursor(const Document* d, std::uint32_t at, std::size_t left, bool members)
        : doc_(d), at_(at), left_(left), members_(members) {}
    const Document* doc_;
    std::uint32_t at_;
    std::size_t left_;
    bool members_;
  };
  struct Range {
    Cursor b, e;
    Cursor begin() const { return b; }
    Cursor end() const { return e; }
  };
  Range Items() const;    // empty for other kinds
  Range Members() const;  // empty for other kinds

  // The same value as an owned Value (what Parse would have given).
  Value ToValue() const;

 private:
  friend class Document;
  Node(const Document* d, std::uint32_t i) : doc_(d), i_(i) {}
  const Document::Item& item() const { return doc_->items_[i_]; }
  const Document* doc_;
  std::uint32_t i_;
};

// As Parse, into a Document (texts longer than 4 GB are refused).
bool Parse(std::string_view text, Document& out, std::string* error = nullptr);
// The same without a copy: the text becomes the document's buffer.
bool ParseInPlace(std::string&& text, Document& out, std::string* error = nullptr);
// TextForm of a document's value.
std::string TextForm(const Node& n);

// Compact JSON in UTF-8. Strings escape '"', '\\' and control characters (\b \f \n \r \t,
// otherwise \u00XX); '/' and non-ASCII characters are written as they are, except that bytes
// which are not valid UTF-8 become U+FFFD. Numbers are written as their stored text.
std::string Write(const Value& v);
// Appends to `out`, for callers that reuse a buffer.
void WriteTo(const Value& v, std::string& out);
// `s` as a JSON string, appended to `out`.
void WriteStringTo(std::string_view s, std::string& out);

// The value's text as the platform's JSON classes give it, which the body-value conversion
// starts from: a string in double quotes with only its embedded double quotes escaped
// (\"), a number as written, true/false/null as words, arrays and objects in compact form
// built from those same pieces.
std::string TextForm(const Value& v);

// General number format with 15 significant digits: fixed notation while the integer part
// has at most 15 digits and the magnitude is at least 0.0001 (12.5, 3, 0.1, 0.0001),
// otherwise d.dddEn with no "+" and no leading zeros in the exponent (1E20, 1.5E-7, -2.5E-6).
// No trailing zeros or point; 0 gives "0" and negative zero "-0". NaN, +Inf and -Inf give "NAN",
// "INF" and "-INF", which are not JSON: Value::Double never stores them.
std::string FormatDouble(double d);
std::string FormatInt(std::int64_t n);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD (one for
// each maximal invalid part, as Unicode recommends).
std::string RepairUtf8(std::string_view s);

}  // namespace orv::json
