// Throughput of the request decoder and the response writer on a 10 MiB
// message, the largest the protocol allows.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "json/decode.h"
#include "json/writer.h"
#include "protocol/records.h"

namespace {

// Source-like text: mostly ASCII, some markup characters that need escapes,
// tabs, line feeds and a sprinkling of multi-byte characters.
std::string MixedText(size_t n) {
  static const char* kPieces[] = {"int main(int argc, char** argv) {",
                                  "  if (a < b && c > d) ",
                                  "return x;",
                                  "\t// caf\xC3\xA9 na\xC3\xAFve \xE2\x9C\x93",
                                  "\"quoted\"",
                                  "\n",
                                  "path\\to\\file",
                                  "    for (auto& v : xs)"};
  // A fixed seed makes every run benchmark the same text.
  std::mt19937 rng(42);
  std::string s;
  // The loop stops on the first piece that reaches n, and no piece is longer than 64 bytes, so
  // this one allocation covers the overshoot that resize then trims.
  s.reserve(n + 64);
  while (s.size() < n) s += kPieces[rng() % 8];
  s.resize(n);
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
  return s;
}

void BM_WriteString(benchmark::State& state) {
  std::string text = MixedText(10 << 20);
  std::string out;
  for (auto _ : state) {
    // clear keeps the capacity, so after the first iteration the timing covers escaping rather
    // than allocation.
    out.clear();
    pavik::json::AppendString(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts the unescaped input, not the longer escaped output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteString)->Unit(benchmark::kMillisecond);

void BM_DecodeRequest(benchmark::State& state) {
  std::string content;
  // content is already a quoted, escaped JSON string, spliced in as the value of "content".
  pavik::json::AppendString(content, MixedText(10 << 20));
  std::string line =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"file_write",)"
      R"("arguments":{"path":"a.txt","content":)" +
      content + "}}}";
  for (auto _ : state) {
    auto req = pavik::protocol::DecodeRequest(line);
    auto params = pavik::protocol::DecodeToolCallParams(req->params);
    std::string path, body;
    pavik::Status st =
        pavik::json::Fields().Text("path", &path).Text("content", &body).Decode(params->arguments);
    benchmark::DoNotOptimize(st.ok());
  }
  // Throughput counts the whole request line.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_DecodeRequest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
