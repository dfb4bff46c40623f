// SPDX-License-Identifier: MIT
#include "recmgr/log_copy.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recmgr/backends.h"
#include "recmgr/keys.h"
#include "recmgr/recmgr.h"

namespace recmgr {

namespace {

constexpr long kProgressEvery = 4096;
// Rows go from the reading thread to the writing one in chunks of about
// this many bytes, a few chunks at most under way: the source and the
// target work at the same time, and memory stays flat.
constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr size_t kChunksAhead = 4;

Status failed(Res r, const std::string& why) {
  note_cause(r, why);
  return Status::of(r);
}

// A row packed into a chunk: id, the variable part's length, the record,
// each key's value (8 bytes, or its fixed length), each sequence number,
// the variable part.
void pack(const Layout& layout, int64_t id, const Row& row, std::vector<uint8_t>& out) {
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  const uint64_t var = row.variable_length;
  put(&id, 8);
  put(&var, 8);
  put(row.record, layout.record_length);
  for (int k = 0; k < layout.key_count; ++k) {
    if (layout.keys[k].kind == KeyKind::Int) put(&row.keys[k].i, 8);
    else put(row.keys[k].bytes, layout.keys[k].length);
  }
  put(row.seq, 8 * size_t(layout.key_count));
  if (var) put(row.variable, var);
}

// The next row of a chunk at at, into row (whose views point into the chunk).
const uint8_t* unpack(const Layout& layout, const uint8_t* at, int64_t& id, Row& row) {
  uint64_t var = 0;
  std::memcpy(&id, at, 8);
  std::memcpy(&var, at + 8, 8);
  at += 16;
  row.record = at;
  at += layout.record_length;
  for (int k = 0; k < layout.key_count; ++k) {
    KeyValue& v = row.keys[k];
    v.kind = layout.keys[k].kind;
    if (v.kind == KeyKind::Int) {
      std::memcpy(&v.i, at, 8);
      at += 8;
    } else {
      v.len = layout.keys[k].length;
      std::memcpy(v.bytes, at, v.len);
      at += v.len;
    }
  }
  std::memcpy(row.seq, at, 8 * size_t(layout.key_count));
  at += 8 * size_t(layout.key_count);
  row.variable = at;
  row.variable_length = size_t(var);
  return at + var;
}

// The chunks between the two threads.
struct Pipe {
  std::mutex m;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> full;
  bool ended = false;     // the reader is done (read holds its result)
  bool stopped = false;   // the writer gave up: the reader stops too
  Res read = Res::Ok;
  int64_t next_seq = 1;

  // Reader: false once the writer has stopped.
  bool put(std::vector<uint8_t>&& chunk) {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return stopped || full.size() < kChunksAhead; });
    if (stopped) return false;
    full.push_back(std::move(chunk));
    changed.notify_all();
    return true;
  }
  void end(Res r, int64_t next) {
    std::lock_guard<std::mutex> lock(m);
    ended = true;
    read = r;
    next_seq = next;
    changed.notify_all();
  }
  // Writer: false when nothing more comes.
  bool take(std::vector<uint8_t>& chunk) {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return ended || !full.empty(); });
    if (full.empty()) return false;
    chunk = std::move(full.front());
    full.pop_front();
    changed.notify_all();
    return true;
  }
  void stop() {
    std::lock_guard<std::mutex> lock(m);
    stopped = true;
    changed.notify_all();
  }
};

}  // namespace

Status copy_log(const Place& from, const Place& to, long* copied, CopyStage* stage,
                const std::function<void(long)>& progress) {
  clear_cause();
  *copied = 0;
  *stage = CopyStage::Opening;
  const Backend* source = backend_of(from);
  const Backend* target = backend_of(to);
  if (!source) return no_backend(from);
  if (!target) return no_backend(to);
  std::unique_ptr<Storage> src;
  if (Res r = source->open(from, src); r != Res::Ok) return Status::of(r);
  FileDef def;
  const std::vector<uint8_t>& spec = src->spec();
  if (parse_spec(spec.data(), int(spec.size()), def) != 0) return Status(S_NOT_LOG);
  const Layout& layout = def.layout;
  if (Res r = src->attach(layout); r != Res::Ok) return failed(r, src->cause(r == Res::Error));

  *stage = CopyStage::Creating;
  std::unique_ptr<LogBuilder> dst;
  if (Res r = target->build(to, spec, layout, dst); r != Res::Ok) return Status::of(r);
  *stage = CopyStage::Copying;

  // The source is read on a thread of its own (its storage used there
  // alone until the read ends) while this one writes the target.
  Pipe pipe;
  std::string read_cause;
  std::thread reader([&] {
    std::vector<uint8_t> chunk;
    chunk.reserve(kChunkBytes + 2 * kMaxRecordLength);
    int64_t next_seq = 1;
    bool writer_gone = false;
    Res r = src->read_all(
        [&](int64_t id, const Row& row) {
          pack(layout, id, row, chunk);
          if (chunk.size() < kChunkBytes) return Res::Ok;
          std::vector<uint8_t> sent;
          sent.reserve(kChunkBytes + 2 * kMaxRecordLength);
          std::swap(sent, chunk);
          if (pipe.put(std::move(sent))) return Res::Ok;
          writer_gone = true;
          return Res::Error;
        },
        &next_seq);
    if (r == Res::Ok && !chunk.empty() && !pipe.put(std::move(chunk))) writer_gone = true;
    if (r != Res::Ok && !writer_gone) read_cause = src->cause(r == Res::Error);
    pipe.end(writer_gone ? Res::Ok : r, next_seq);
  });
  auto row = std::make_unique<Row>();
  Res wrote = Res::Ok;
  std::vector<uint8_t> chunk;
  while (wrote == Res::Ok && pipe.take(chunk)) {
    for (const uint8_t* at = chunk.data(); wrote == Res::Ok && at < chunk.data() + chunk.size();) {
      int64_t id = 0;
      at = unpack(layout, at, id, *row);
      wrote = dst->add(id, *row);
      if (wrote == Res::Ok && ++*copied % kProgressEvery == 0 && progress) progress(*copied);
    }
  }
  if (wrote != Res::Ok) pipe.stop();
  reader.join();
  if (wrote != Res::Ok) return failed(wrote, dst->cause());
  if (pipe.read != Res::Ok) return failed(pipe.read, read_cause);
  src.reset();  // the source's snapshot ends before the target is put in place
  if (Res r = dst->finish(pipe.next_seq); r != Res::Ok) {
    if (r == Res::Exists) *stage = CopyStage::Creating;
    return failed(r, dst->cause());
  }
  return Status();
}

}  // namespace recmgr
