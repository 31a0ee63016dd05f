// The one place that sees the JSON parser. A document is first validated as a
// whole (the on-demand parser only checks what it visits), then its members
// are walked in order and matched to the caller's fields.
#include "json/decode.h"

#include <simdjson.h>

#include "json/writer.h"

namespace pavik::json {
namespace od = simdjson::ondemand;

namespace {

// Per-thread parser state reused across calls. Load fills buffer and runs the DOM parser, then
// Decode walks the same buffer with the on-demand parser, so the two steps must run back to back
// on one thread.
struct Parsers {
  simdjson::dom::parser dom;
  od::parser ondemand;
  std::string buffer;  // document copy with the parser's padding behind it
};

// Each thread gets its own Parsers, so concurrent decodes never share a buffer. The buffer's
// capacity is kept between calls.
Parsers& ThreadParsers() {
  thread_local Parsers p;
  return p;
}

// Plain-word names used in fault messages. The return after the switch covers a value outside the
// enumerators.
const char* TypeName(od::json_type t) {
  switch (t) {
    case od::json_type::array:
      return "a list";
    case od::json_type::object:
      return "an object";
    case od::json_type::number:
      return "a number";
    case od::json_type::string:
      return "text";
    case od::json_type::boolean:
      return "a boolean";
    case od::json_type::null:
      return "null";
  }
  return "an unknown value";
}

// Names the expected type for a fault message. Plain and optional variants share one wording.
const char* Expected(Fields::Type t) {
  switch (t) {
    case Fields::Type::kText:
    case Fields::Type::kOptText:
      return "text";
    case Fields::Type::kInt:
    case Fields::Type::kOptInt:
      return "an integer";
    case Fields::Type::kBool:
    case Fields::Type::kOptBool:
      return "a boolean";
    case Fields::Type::kTextList:
      return "a list of text";
    case Fields::Type::kRaw:
      return "any value";
  }
  return "";
}

Status TypeFault(std::string_view member, Fields::Type want, od::json_type got) {
  return Status::Error("member \"" + std::string(member) + "\" must be " + Expected(want) +
                       ", not " + TypeName(got));
}

// Compares byte by byte, folding only A–Z to lower case, so "LiMiT" equals "limit" while non-ASCII
// bytes must match exactly. Strings of different lengths never match.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Strips trailing JSON white space, which a raw token view can include up to the next token.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// EMPTY arises from empty or all-white-space text and gets its own message. Other codes carry the
// library's description after "invalid JSON: ".
Status ParserFault(simdjson::error_code e) {
  if (e == simdjson::EMPTY) return Status::Error("unexpected end of input");
  return Status::Error(std::string("invalid JSON: ") + simdjson::error_message(e));
}

// Reads four hex digits of either case starting at i. Returns -1 if fewer than four remain or one
// is not hex; "d83d" gives 0xD83D.
int HexValue(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Rewrites \u escapes of unpaired surrogates as \ufffd. Hosts written in
// languages with UTF-16 strings can send them (a text cut in the middle of a
// pair); they decode as the replacement character, like invalid UTF-8.
std::string RepairLoneSurrogates(std::string_view s) {
  std::string out;
  // Escapes are only ever replaced by ones of the same length, so the output never outgrows the
  // input.
  out.reserve(s.size());
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    // An escaped quote never reaches this line, because the escape branch below consumes the
    // character after each backslash.
    if (c == '"') in_string = false;
    if (c != '\\' || i + 1 >= s.size()) {
      out += c;
      continue;
    }
    int cp = s[i + 1] == 'u' ? HexValue(s, i + 2) : -1;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u') {
      int lo = HexValue(s, i + 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        out.append(s.substr(i, 12));
        i += 11;
        continue;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out += c;  // any other escape: copy it and the escaped character
    out += s[++i];
  }
  return out;
}

// Copies `json` into the padded buffer and validates it; text with invalid
// UTF-8 is repaired with U+FFFD first, so such bytes decode as replacements.
Status Load(Parsers& p, std::string_view json) {
  // Copies the text into the reused buffer with zeroed padding after it, so the DOM parser may
  // read past the end. The last argument false tells it not to make its own padded copy.
  auto parse = [&p](std::string_view text) {
    p.buffer.assign(text);
    p.buffer.append(simdjson::SIMDJSON_PADDING, '\0');
    return p.dom.parse(p.buffer.data(), text.size(), false).error();
  };
  // The first attempt uses the text as given. A UTF-8 fault retries with invalid bytes replaced,
  // and a string fault from either attempt retries with both repairs. The buffer keeps the last
  // attempt's text, which is what Decode walks.
  simdjson::error_code err = parse(json);
  if (err == simdjson::UTF8_ERROR) err = parse(SanitizeUtf8(json));
  if (err == simdjson::STRING_ERROR) err = parse(RepairLoneSurrogates(SanitizeUtf8(json)));
  if (err) return ParserFault(err);
  return Status::Ok();
}

// Objects and arrays take the span of the whole value; scalars take their single token. The result
// is trimmed at the end but keeps the source's inner spacing, so { "k" : [1, 2.50] } stays as
// written, and null yields "null".
Status ReadRaw(od::value& v, std::string* out) {
  od::json_type t;
  if (auto e = v.type().get(t)) return ParserFault(e);
  std::string_view raw;
  simdjson::error_code e;
  if (t == od::json_type::object) {
    od::object o;
    e = v.get_object().get(o);
    if (!e) e = o.raw_json().get(raw);
  } else if (t == od::json_type::array) {
    od::array a;
    e = v.get_array().get(a);
    if (!e) e = a.raw_json().get(raw);
  } else {
    raw = v.raw_json_token();
    e = simdjson::SUCCESS;
  }
  if (e) return ParserFault(e);
  out->assign(TrimRight(raw));
  return Status::Ok();
}

// Rejects any token containing '.', 'e' or 'E' before conversion, so 10.0 and 1e3 fault although
// their values are whole. Any conversion failure after that is reported as out of range, with the
// token in the message.
Status ReadInt(std::string_view member, od::value& v, int64_t* out) {
  std::string_view token;
  token = v.raw_json_token();
  token = TrimRight(token);
  if (token.find_first_of(".eE") != std::string_view::npos) {
    return Status::Error("member \"" + std::string(member) + "\" must be an integer, not " +
                         std::string(token));
  }
  if (v.get_int64().get(*out)) {
    return Status::Error("member \"" + std::string(member) +
                         "\" is outside the range of a 64-bit integer: " + std::string(token));
  }
  return Status::Ok();
}

Status ReadText(od::value& v, std::string* out) {
  std::string_view s;
  if (auto e = v.get_string().get(s)) return ParserFault(e);
  out->assign(s);
  return Status::Ok();
}

// The list is cleared first. A null element becomes an empty string, and any other non-text
// element ends the decode with a fault naming its type.
Status ReadTextList(std::string_view member, od::value& v, std::vector<std::string>* out) {
  od::array a;
  if (auto e = v.get_array().get(a)) return ParserFault(e);
  out->clear();
  for (auto item : a) {
    od::value iv;
    if (auto e = item.get(iv)) return ParserFault(e);
    od::json_type t;
    if (auto e = iv.type().get(t)) return ParserFault(e);
    if (t == od::json_type::null) {
      out->emplace_back();
      continue;
    }
    if (t != od::json_type::string) {
      return Status::Error("member \"" + std::string(member) + "\" must be a list of text, not " +
                           "a list holding " + TypeName(t));
    }
    std::string s;
    if (Status st = ReadText(iv, &s); !st.ok()) return st;
    out->push_back(std::move(s));
  }
  return Status::Ok();
}

// Raw fields come before the null check, so a null member still sets present and keeps the text
// "null". For every other type, null returns before anything is written, leaving the caller's
// value as it was, and a type mismatch faults before the value is read.
Status Assign(const Fields::Field& f, od::value& v, od::json_type t) {
  using T = Fields::Type;
  if (f.type == T::kRaw) {
    if (f.present) *f.present = true;
    return ReadRaw(v, static_cast<std::string*>(f.out));
  }
  if (t == od::json_type::null) return Status::Ok();
  switch (f.type) {
    case T::kText:
    case T::kOptText: {
      if (t != od::json_type::string) return TypeFault(f.name, f.type, t);
      std::string s;
      if (Status st = ReadText(v, &s); !st.ok()) return st;
      if (f.type == T::kText) {
        *static_cast<std::string*>(f.out) = std::move(s);
      } else {
        *static_cast<std::optional<std::string>*>(f.out) = std::move(s);
      }
      return Status::Ok();
    }
    case T::kInt:
    case T::kOptInt: {
      if (t != od::json_type::number) return TypeFault(f.name, f.type, t);
      int64_t i;
      if (Status st = ReadInt(f.name, v, &i); !st.ok()) return st;
      if (f.type == T::kInt) {
        *static_cast<int64_t*>(f.out) = i;
      } else {
        *static_cast<std::optional<int64_t>*>(f.out) = i;
      }
      return Status::Ok();
    }
    case T::kBool:
    case T::kOptBool: {
      if (t != od::json_type::boolean) return TypeFault(f.name, f.type, t);
      bool b;
      if (auto e = v.get_bool().get(b)) return ParserFault(e);
      if (f.type == T::kBool) {
        *static_cast<bool*>(f.out) = b;
      } else {
        *static_cast<std::optional<bool>*>(f.out) = b;
      }
      return Status::Ok();
    }
    // TextList is only registered with an optional vector target, so the cast below always uses
    // that type.
    case T::kTextList: {
      if (t != od::json_type::array) return TypeFault(f.name, f.type, t);
      std::vector<std::string> list;
      if (Status st = ReadTextList(f.name, v, &list); !st.ok()) return st;
      *static_cast<std::optional<std::vector<std::string>>*>(f.out) = std::move(list);
      return Status::Ok();
    }
    // kRaw returned above; this case only keeps the switch exhaustive.
    case T::kRaw:
      break;
  }
  return Status::Ok();
}

// Every field is tried for an exact match before any case-insensitive one, so an exact name wins
// even when a folded match is listed earlier. A member with no match returns nullptr and is
// ignored.
const Fields::Field* Match(const std::vector<Fields::Field>& fields, std::string_view key) {
  for (const auto& f : fields) {
    if (f.name == key) return &f;
  }
  for (const auto& f : fields) {
    if (EqualFoldAscii(f.name, key)) return &f;
  }
  return nullptr;
}

}  // namespace

// Stores the name view and the output pointer as given; both must stay valid until Decode. The
// real type behind the void pointer is fixed by type.
Fields& Fields::Add(std::string_view name, Type type, void* out, bool* present) {
  fields_.push_back(Field{name, type, out, present});
  return *this;
}
Fields& Fields::Text(std::string_view n, std::string* o) { return Add(n, Type::kText, o); }
Fields& Fields::Text(std::string_view n, std::optional<std::string>* o) {
  return Add(n, Type::kOptText, o);
}
Fields& Fields::Int(std::string_view n, int64_t* o) { return Add(n, Type::kInt, o); }
Fields& Fields::Int(std::string_view n, std::optional<int64_t>* o) {
  return Add(n, Type::kOptInt, o);
}
Fields& Fields::Bool(std::string_view n, bool* o) { return Add(n, Type::kBool, o); }
Fields& Fields::Bool(std::string_view n, std::optional<bool>* o) {
  return Add(n, Type::kOptBool, o);
}
Fields& Fields::TextList(std::string_view n, std::optional<std::vector<std::string>>* o) {
  return Add(n, Type::kTextList, o);
}
Fields& Fields::Raw(std::string_view n, std::string* o, bool* present) {
  return Add(n, Type::kRaw, o, present);
}

// Validates the whole text through Load, then walks the validated buffer on demand. The buffer
// size minus padding is the length of the text actually parsed, which may be the repaired copy
// rather than json itself. A null document succeeds without touching any field.
Status Fields::Decode(std::string_view json) const {
  Parsers& p = ThreadParsers();
  if (Status st = Load(p, json); !st.ok()) return st;
  size_t len = p.buffer.size() - simdjson::SIMDJSON_PADDING;
  od::document doc;
  if (auto e = p.ondemand.iterate(p.buffer.data(), len, p.buffer.size()).get(doc)) {
    return ParserFault(e);
  }
  od::json_type t;
  if (auto e = doc.type().get(t)) return ParserFault(e);
  if (t == od::json_type::null) return Status::Ok();
  if (t != od::json_type::object) {
    return Status::Error(std::string("expected an object, not ") + TypeName(t));
  }
  od::object obj;
  if (auto e = doc.get_object().get(obj)) return ParserFault(e);
  // Members are visited in document order, so a later occurrence of a matching name overwrites an
  // earlier one.
  for (auto field : obj) {
    std::string_view key;
    if (auto e = field.unescaped_key().get(key)) return ParserFault(e);
    const Field* f = Match(fields_, key);
    if (f == nullptr) continue;  // skipped by the iterator
    od::value v = field.value();
    od::json_type vt;
    if (auto e = v.type().get(vt)) return ParserFault(e);
    // The whole document was validated already, so the first fault ends it.
    if (Status st = Assign(*f, v, vt); !st.ok()) return st;
  }
  return Status::Ok();
}

// Runs only validation and the repairs; the thread's buffer is left holding the parsed text.
Status Validate(std::string_view json) {
  Parsers& p = ThreadParsers();
  return Load(p, json);
}

}  // namespace pavik::json
