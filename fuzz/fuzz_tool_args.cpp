// The argument decoding of every tool's record, and of the params of the
// protocol's own records. The first input byte picks a record, the rest is
// the raw JSON arguments.
//
// Each record below mirrors the json::Fields declaration of its handler.
// Checks: decoding accepts only what the validator accepts; a decoded record
// encoded again decodes to the same values, also with its member names in
// upper case (the case-insensitive match); and for the tools that start no
// process the real handler, called with the same arguments, fails with
// exactly the decoder's message when the mirror does, so the mirror cannot
// drift from the handler unnoticed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/decode.h"
#include "json/value.h"
#include "json/writer.h"
#include "protocol/records.h"
#include "sandbox.h"
#include "tools/catalog/catalog.h"

namespace {
using pavik::fuzz::Require;
using pavik::json::Fields;
using T = Fields::Type;

struct FieldSpec {
  const char* name;
  T type;
};
struct RecordSpec {
  const char* tool;  // a tool whose handler may be called here, or nullptr
  std::vector<FieldSpec> fields;
};

// The handlers named here start no process; the others are mirrored only.
const std::vector<RecordSpec> kRecords = {
    {"file_read", {{"path", T::kText}, {"offset", T::kInt}, {"limit", T::kInt}}},
    {"directory_list", {{"path", T::kText}}},
    {"file_write", {{"path", T::kText}, {"content", T::kText}, {"overwrite", T::kOptBool}}},
    {"file_edit", {{"path", T::kText}, {"findText", T::kText}, {"replaceText", T::kText}}},
    {"file_move", {{"sourcePath", T::kText}, {"targetPath", T::kText}, {"overwrite", T::kOptBool}}},
    {"file_delete", {{"path", T::kText}, {"recursive", T::kOptBool}}},
    {"file_search_glob", {{"pattern", T::kText}}},
    {"file_search_grep",
     {{"pattern", T::kText},
      {"glob", T::kText},
      {"contextLines", T::kInt},
      {"mode", T::kText},
      {"caseSensitive", T::kOptBool}}},
    {"shell_classify", {{"command", T::kText}}},
    {nullptr, {{"command", T::kText}, {"timeoutMs", T::kOptInt}}},  // shell_execute
    {nullptr, {{"command", T::kText}, {"args", T::kTextList}}},     // build_command
    {nullptr, {{"url", T::kText}, {"filename", T::kText}, {"timeoutMs", T::kOptInt}}},
    {nullptr, {{"rootPath", T::kText}}},                      // project/scan
    {nullptr, {{"maxNodes", T::kOptInt}}},                    // project/scan
    {nullptr, {{"name", T::kText}, {"arguments", T::kRaw}}},  // tools/call
};

// Storage for one decoded value of any field type.
struct Slot {
  std::string text;
  std::optional<std::string> opt_text;
  int64_t integer = 0;
  std::optional<int64_t> opt_int;
  bool boolean = false;
  std::optional<bool> opt_bool;
  std::optional<std::vector<std::string>> list;
  bool present = false;  // Raw only

  bool operator==(const Slot&) const = default;
};

pavik::Status Decode(const RecordSpec& rec, std::string_view json, std::vector<Slot>* slots) {
  slots->assign(rec.fields.size(), Slot{});
  Fields f;
  for (size_t i = 0; i < rec.fields.size(); ++i) {
    Slot& s = (*slots)[i];
    std::string_view n = rec.fields[i].name;
    switch (rec.fields[i].type) {
      case T::kText:
        f.Text(n, &s.text);
        break;
      case T::kOptText:
        f.Text(n, &s.opt_text);
        break;
      case T::kInt:
        f.Int(n, &s.integer);
        break;
      case T::kOptInt:
        f.Int(n, &s.opt_int);
        break;
      case T::kBool:
        f.Bool(n, &s.boolean);
        break;
      case T::kOptBool:
        f.Bool(n, &s.opt_bool);
        break;
      case T::kTextList:
        f.TextList(n, &s.list);
        break;
      case T::kRaw:
        f.Raw(n, &s.text, &s.present);
        break;
    }
  }
  return f.Decode(json);
}

// The record as a JSON object, names upper-cased when `upper`.
std::string Encode(const RecordSpec& rec, const std::vector<Slot>& slots, bool upper) {
  pavik::json::Record out;
  for (size_t i = 0; i < rec.fields.size(); ++i) {
    const Slot& s = slots[i];
    std::string name = rec.fields[i].name;
    if (upper) {
      for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    switch (rec.fields[i].type) {
      case T::kText:
        out.emplace_back(name, s.text);
        break;
      case T::kOptText:
        if (s.opt_text) out.emplace_back(name, *s.opt_text);
        break;
      case T::kInt:
        out.emplace_back(name, s.integer);
        break;
      case T::kOptInt:
        if (s.opt_int) out.emplace_back(name, *s.opt_int);
        break;
      case T::kBool:
        out.emplace_back(name, s.boolean);
        break;
      case T::kOptBool:
        if (s.opt_bool) out.emplace_back(name, *s.opt_bool);
        break;
      case T::kTextList:
        if (s.list) {
          pavik::json::List items(s.list->begin(), s.list->end());
          out.emplace_back(name, std::move(items));
        }
        break;
      case T::kRaw:
        if (s.present) out.emplace_back(name, pavik::json::RawJson{s.text});
        break;
    }
  }
  return pavik::json::Encode(pavik::json::Value(std::move(out)));
}

// Raw members come back compacted once encoded: compare them that way.
std::vector<Slot> Normalized(const RecordSpec& rec, std::vector<Slot> slots) {
  for (size_t i = 0; i < rec.fields.size(); ++i) {
    if (rec.fields[i].type != T::kRaw || !slots[i].present) continue;
    std::string compact;
    pavik::json::AppendCompactRaw(compact, slots[i].text);
    slots[i].text = std::move(compact);
  }
  return slots;
}

// Handlers that change nothing, run even where the sandbox cannot confine.
const std::set<std::string_view> kReadOnly = {"file_read", "directory_list", "file_search_glob",
                                              "file_search_grep", "shell_classify"};

pavik::fuzz::Sandbox* g_box = nullptr;
std::unique_ptr<pavik::tools::Registry> g_registry;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  g_box = &pavik::fuzz::Sandbox::Init(*argc, *argv);
  g_registry = pavik::tools::NewRegistry(g_box->resolver());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const RecordSpec& rec = kRecords[data[0] % kRecords.size()];
  std::string_view json(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<Slot> slots;
  pavik::Status st = Decode(rec, json, &slots);
  if (st.ok()) Require(pavik::json::Validate(json).ok(), "decoded text the validator refuses");

  if (rec.tool != nullptr && (g_box->confined() || kReadOnly.count(rec.tool) > 0)) {
    if (kReadOnly.count(rec.tool) == 0) g_box->Reset();
    pavik::tools::ToolCallResult r = g_registry->Call(rec.tool, json);
    g_box->Check();
    if (!st.ok()) {
      Require(r.is_error && r.text == "Invalid arguments: " + st.message(),
              "the handler's decoding differs from its mirrored record");
    } else {
      Require(r.text.rfind("Invalid arguments: ", 0) != 0,
              "the handler refuses arguments its mirrored record accepts");
    }
  }
  if (!st.ok()) return 0;

  const std::vector<Slot> want = Normalized(rec, slots);
  for (bool upper : {false, true}) {
    std::vector<Slot> again;
    pavik::Status st2 = Decode(rec, Encode(rec, slots, upper), &again);
    Require(st2.ok(), "an encoded record does not decode");
    Require(Normalized(rec, std::move(again)) == want, "a record changed on its way round");
  }
  return 0;
}
